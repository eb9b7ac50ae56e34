#include "support/report_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kesp_support {
namespace {

bool StartsWith(std::string_view line, std::string_view head) {
  return line.substr(0, head.size()) == head;
}

bool AllOf(std::string_view line, char c) {
  return !line.empty() && line.find_first_not_of(c) == std::string_view::npos;
}

// "   95.00 11110000": the percentage in its field, one blank, the pattern.
bool ReadLineParts(std::string_view line, std::string_view* percent, double* value,
                   std::string_view* pattern) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  std::size_t blank = line.find(' ', first);
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
  *percent = line.substr(first, blank - first);
  // The fixed form the report writes ("95.00", "5.000"), read at once; any other by strtod.
  double number = 0, scale = 0;
  bool plain = !percent->empty();
  for (char c : *percent) {
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      scale *= 10;
    } else if (c == '.' && scale == 0) {
      scale = 1;
    } else {
      plain = false;
      break;
    }
  }
  if (plain) {
    *value = scale > 0 ? number / scale : number;
  } else {
    std::string text(*percent);
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    // kesp writes finite figures only; nan or inf has no place among the strongest lines.
    if (end != text.c_str() + text.size() || !std::isfinite(*value)) return false;
  }
  *pattern = line.substr(blank + 1);
  return true;
}

bool ReadLine(std::string_view line, ReportLine* out) {
  std::string_view percent, pattern;
  if (!ReadLineParts(line, &percent, &out->value, &pattern)) return false;
  out->percent = percent;
  out->pattern = pattern;
  return true;
}

}  // namespace

ReportParser::ReportParser(Report* report, BlockSink sink, ConflictLineSink lines)
    : report_(report), sink_(std::move(sink)), lines_(std::move(lines)) {}

bool ReportParser::Fail(std::size_t index, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(index + 1) + ": " + what;
  return false;
}

void ReportParser::HeaderLine(std::string_view line) {
  std::size_t at = line.find(" Trees input from ");
  if (report_->trees == 0 && at != std::string_view::npos && at > 0) {
    report_->trees = std::strtoul(std::string(line).c_str(), nullptr, 10);
  } else if (line.find(" bootstrap replicates") != std::string_view::npos ||
             line.find(" jackknife replicates") != std::string_view::npos) {
    report_->replicates = std::strtoul(std::string(line).c_str(), nullptr, 10);
    report_->jackknife = line.find(" jackknife ") != std::string_view::npos;
  } else if (line == "Trees and splits are rooted") {
    report_->rooted = true;
  } else if (StartsWith(line, "*** ") && line.size() > 8 &&
             line.compare(line.size() - 4, 4, " ***") == 0) {
    block_ = ReportBlock{};
    block_.number = std::atoi(std::string(line.substr(4)).c_str());
    state_ = State::ToFirstRule;
  }
}

// A block: its title "*** N ***", a blank line, '=', ruler rows, '=', the support line, '-',
// the conflicting lines, '='.
bool ReportParser::Line(std::string_view line, std::string* error) {
  std::size_t index = index_++;
  switch (state_) {
    case State::Header:
      HeaderLine(line);
      return true;
    case State::ToFirstRule:
      if (AllOf(line, '=')) state_ = State::ToSecondRule;
      return true;
    case State::ToSecondRule:
      if (AllOf(line, '=')) state_ = State::Support;
      return true;
    case State::Support:
      if (!ReadLine(line, &block_.support)) {
        return Fail(index, "a split block without its support line", error);
      }
      state_ = State::Rule;
      return true;
    case State::Rule:
      if (!AllOf(line, '-'))
        return Fail(index, "a support line without the '-' line after it", error);
      state_ = State::Conflicts;
      return true;
    case State::Conflicts: {
      if (AllOf(line, '=')) {
        state_ = State::Header;
        return sink_(std::move(block_), error);
      }
      if (lines_) {
        std::string_view percent, pattern;
        double value = 0;
        if (!ReadLineParts(line, &percent, &value, &pattern)) {
          return Fail(index, "not a conflicting line: " + std::string(line), error);
        }
        return lines_(block_, percent, value, pattern, error);
      }
      ReportLine conflict;
      if (!ReadLine(line, &conflict)) {
        return Fail(index, "not a conflicting line: " + std::string(line), error);
      }
      block_.conflicts.push_back(std::move(conflict));
      return true;
    }
  }
  return true;
}

bool ReportParser::End(std::string* error) {
  // The line named is the one the block needed next, counted as if the text went on.
  switch (state_) {
    case State::Header:
      return true;
    case State::ToFirstRule:
      return Fail(index_ + 2, "a split block without its support line", error);
    case State::ToSecondRule:
      return Fail(index_ + 1, "a split block without its support line", error);
    case State::Support:
      return Fail(index_, "a split block without its support line", error);
    case State::Rule:
      return Fail(index_, "a support line without the '-' line after it", error);
    case State::Conflicts:
      return Fail(index_, "a split block without its closing '=' line", error);
  }
  return true;
}

bool ParseReportLines(std::string_view text, bool whole, ReportParser* parser, std::size_t* used,
                      std::string* error) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (!whole) break;
      end = text.size();
    }
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    if (!parser->Line(text.substr(start, stop - start), error)) return false;
    start = end + 1;
  }
  *used = start < text.size() ? start : text.size();
  return true;
}

bool ReadReport(const std::string& text, Report* report, std::string* error) {
  *report = Report{};
  ReportParser parser(report, [report](ReportBlock&& block, std::string*) {
    report->blocks.push_back(std::move(block));
    return true;
  });
  std::size_t used = 0;
  return ParseReportLines(text, true, &parser, &used, error) && parser.End(error);
}

bool ReadReportFile(const std::string& path, Report* report, const BlockSink& sink,
                    std::string* error) {
  *report = Report{};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  ReportParser parser(report, sink);
  constexpr std::size_t kChunk = 1 << 20;
  std::string buffer;  // the part of a line left over from the last chunk, then the chunk
  bool sound = true;
  while (sound) {
    std::size_t kept = buffer.size();
    buffer.resize(kept + kChunk);
    std::size_t got = std::fread(buffer.data() + kept, 1, kChunk, file);
    buffer.resize(kept + got);
    if (got == 0) {
      if (std::ferror(file)) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        sound = false;
      } else {
        std::size_t used = 0;
        sound = ParseReportLines(buffer, true, &parser, &used, error) && parser.End(error);
      }
      break;
    }
    std::size_t used = 0;
    sound = ParseReportLines(buffer, false, &parser, &used, error);
    buffer.erase(0, used);
  }
  std::fclose(file);
  return sound;
}

StrongestLines::StrongestLines(std::size_t keep) : keep_(keep) {}

void StrongestLines::Offer(std::string_view percent, double value, std::string_view pattern) {
  const std::size_t index = offered_++;
  // The strongest `keep`, strongest first, the earlier of two equal ones first.
  std::size_t at = strongest_.size();
  while (at > 0 && value > strongest_[at - 1].line.value) --at;
  if (at < keep_) {
    strongest_.insert(strongest_.begin() + static_cast<long>(at),
                      Kept{index, ReportLine{std::string(percent), value, std::string(pattern)}});
    if (strongest_.size() > keep_) strongest_.pop_back();
  }
  if (!(value >= 0 && value <= 100)) {
    others_.push_back({index, ReportLine{std::string(percent), value, std::string(pattern)}});
  }
}

std::vector<ReportLine> StrongestLines::Take(std::size_t* unlisted) {
  std::sort(strongest_.begin(), strongest_.end(),
            [](const Kept& a, const Kept& b) { return a.index < b.index; });
  std::vector<ReportLine> kept;
  std::size_t s = 0, o = 0;
  while (s < strongest_.size() || o < others_.size()) {
    bool fromOthers =
        s == strongest_.size() || (o < others_.size() && others_[o].index <= strongest_[s].index);
    if (fromOthers) {
      if (s < strongest_.size() && others_[o].index == strongest_[s].index) ++s;
      kept.push_back(std::move(others_[o++].line));
    } else {
      kept.push_back(std::move(strongest_[s++].line));
    }
  }
  *unlisted = offered_ - kept.size();
  strongest_.clear();
  others_.clear();
  offered_ = 0;
  return kept;
}

void KeepStrongest(ReportBlock* block, std::size_t keep) {
  StrongestLines strongest(keep);
  for (const ReportLine& line : block->conflicts) {
    strongest.Offer(line.percent, line.value, line.pattern);
  }
  std::size_t unlisted = 0;
  // A new table of its own size: the block's full table is let go.
  block->conflicts = strongest.Take(&unlisted);
  block->unlisted += unlisted;
}

}  // namespace kesp_support
