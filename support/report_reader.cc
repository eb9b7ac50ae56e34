#include "support/report_reader.h"

#include <cerrno>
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
bool ReadLine(std::string_view line, ReportLine* out) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  std::size_t blank = line.find(' ', first);
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
  out->percent = line.substr(first, blank - first);
  // The fixed form the report writes ("95.00", "5.000"), read at once; any other by strtod.
  double value = 0, scale = 0;
  bool plain = !out->percent.empty();
  for (char c : out->percent) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      scale *= 10;
    } else if (c == '.' && scale == 0) {
      scale = 1;
    } else {
      plain = false;
      break;
    }
  }
  if (plain) {
    out->value = scale > 0 ? value / scale : value;
  } else {
    char* end = nullptr;
    out->value = std::strtod(out->percent.c_str(), &end);
    if (end != out->percent.c_str() + out->percent.size()) return false;
  }
  out->pattern = line.substr(blank + 1);
  return true;
}

}  // namespace

ReportParser::ReportParser(Report* report, BlockSink sink)
    : report_(report), sink_(std::move(sink)) {}

bool ReportParser::Fail(std::size_t index, const std::string& what, std::string* error) {
  *error = "line " + std::to_string(index + 1) + ": " + what;
  return false;
}

// A block: its title "*** N ***", a blank line, '=', ruler rows, '=', the support line, '-',
// the conflicting lines, '='.
bool ReportParser::Line(std::string_view line, std::string* error) {
  std::size_t index = index_++;
  switch (state_) {
    case State::Header: {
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
      return true;
    }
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

namespace {

// Hands every line of the text (CR LF or LF line ends) to the parser, but the last when it
// has no line end and `whole` is false; *used is where the lines handed over end.
bool ParseLines(std::string_view text, bool whole, ReportParser* parser, std::size_t* used,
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

}  // namespace

bool ReadReport(const std::string& text, Report* report, std::string* error) {
  *report = Report{};
  ReportParser parser(report, [report](ReportBlock&& block, std::string*) {
    report->blocks.push_back(std::move(block));
    return true;
  });
  std::size_t used = 0;
  return ParseLines(text, true, &parser, &used, error) && parser.End(error);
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
        sound = ParseLines(buffer, true, &parser, &used, error) && parser.End(error);
      }
      break;
    }
    std::size_t used = 0;
    sound = ParseLines(buffer, false, &parser, &used, error);
    buffer.erase(0, used);
  }
  std::fclose(file);
  return sound;
}

void KeepStrongest(ReportBlock* block, std::size_t keep) {
  std::vector<ReportLine>& lines = block->conflicts;
  // The strongest `keep`, strongest first, the earlier of two equal ones first.
  std::vector<std::size_t> strongest;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::size_t at = strongest.size();
    while (at > 0 && lines[k].value > lines[strongest[at - 1]].value) --at;
    if (at < keep) {
      strongest.insert(strongest.begin() + static_cast<long>(at), k);
      if (strongest.size() > keep) strongest.pop_back();
    }
  }
  std::vector<bool> strong(lines.size(), false);
  for (std::size_t k : strongest) strong[k] = true;
  // A new table of its own size: the block's full table is let go.
  std::vector<ReportLine> kept;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const double value = lines[k].value;
    if (strong[k] || !(value >= 0 && value <= 100)) kept.push_back(std::move(lines[k]));
  }
  block->unlisted += lines.size() - kept.size();
  lines.swap(kept);
}

}  // namespace kesp_support
