#include "support/report_reader.h"

#include <cstdlib>
#include <string_view>

namespace kesp_support {
namespace {

// The lines of a text as views into it, without their CR LF or LF.
std::vector<std::string_view> Lines(const std::string& text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t stop = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text.data() + start, stop - start);
    start = end + 1;
  }
  return lines;
}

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

bool ReadReport(const std::string& text, Report* report, std::string* error) {
  *report = Report{};
  std::vector<std::string_view> lines = Lines(text);
  auto fail = [&](std::size_t k, const std::string& what) {
    *error = "line " + std::to_string(k + 1) + ": " + what;
    return false;
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    std::size_t at = line.find(" Trees input from ");
    if (report->trees == 0 && at != std::string_view::npos && at > 0) {
      report->trees = std::strtoul(std::string(line).c_str(), nullptr, 10);
    } else if (line.find(" bootstrap replicates") != std::string_view::npos ||
               line.find(" jackknife replicates") != std::string_view::npos) {
      report->replicates = std::strtoul(std::string(line).c_str(), nullptr, 10);
      report->jackknife = line.find(" jackknife ") != std::string_view::npos;
    } else if (line == "Trees and splits are rooted") {
      report->rooted = true;
    } else if (StartsWith(line, "*** ") && line.size() > 8 &&
               line.compare(line.size() - 4, 4, " ***") == 0) {
      ReportBlock block;
      block.number = std::atoi(std::string(line.substr(4)).c_str());
      // Blank line, '=', ruler rows, '=', support line, '-', conflicts, '='.
      std::size_t j = k + 1;
      while (j < lines.size() && !AllOf(lines[j], '=')) ++j;
      ++j;
      while (j < lines.size() && !AllOf(lines[j], '=')) ++j;
      if (++j >= lines.size() || !ReadLine(lines[j], &block.support)) {
        return fail(j, "a split block without its support line");
      }
      if (++j >= lines.size() || !AllOf(lines[j], '-')) {
        return fail(j, "a support line without the '-' line after it");
      }
      for (++j; j < lines.size() && !AllOf(lines[j], '='); ++j) {
        ReportLine conflict;
        if (!ReadLine(lines[j], &conflict)) {
          return fail(j, "not a conflicting line: " + std::string(lines[j]));
        }
        block.conflicts.push_back(conflict);
      }
      if (j >= lines.size()) return fail(j, "a split block without its closing '=' line");
      report->blocks.push_back(std::move(block));
      k = j;
    }
  }
  return true;
}

}  // namespace kesp_support
