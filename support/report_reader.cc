#include "support/report_reader.h"

#include <cstdlib>

namespace kesp_support {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool StartsWith(const std::string& line, const std::string& head) {
  return line.compare(0, head.size(), head) == 0;
}

bool AllOf(const std::string& line, char c) {
  return !line.empty() && line.find_first_not_of(c) == std::string::npos;
}

// "   95.00 11110000": the percentage in its field, one blank, the pattern.
bool ReadLine(const std::string& line, ReportLine* out) {
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  std::size_t blank = line.find(' ', first);
  if (blank == std::string::npos || blank + 1 >= line.size()) return false;
  out->percent = line.substr(first, blank - first);
  char* end = nullptr;
  out->value = std::strtod(out->percent.c_str(), &end);
  if (end != out->percent.c_str() + out->percent.size()) return false;
  out->pattern = line.substr(blank + 1);
  return true;
}

}  // namespace

bool ReadReport(const std::string& text, Report* report, std::string* error) {
  *report = Report{};
  std::vector<std::string> lines = Lines(text);
  auto fail = [&](std::size_t k, const std::string& what) {
    *error = "line " + std::to_string(k + 1) + ": " + what;
    return false;
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    std::size_t at = line.find(" Trees input from ");
    if (report->trees == 0 && at != std::string::npos && at > 0) {
      report->trees = std::strtoul(line.c_str(), nullptr, 10);
    } else if (line.find(" bootstrap replicates") != std::string::npos ||
               line.find(" jackknife replicates") != std::string::npos) {
      report->replicates = std::strtoul(line.c_str(), nullptr, 10);
      report->jackknife = line.find(" jackknife ") != std::string::npos;
    } else if (line == "Trees and splits are rooted") {
      report->rooted = true;
    } else if (StartsWith(line, "*** ") && line.size() > 8 &&
               line.compare(line.size() - 4, 4, " ***") == 0) {
      ReportBlock block;
      block.number = std::atoi(line.c_str() + 4);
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
        if (!ReadLine(lines[j], &conflict)) return fail(j, "not a conflicting line: " + lines[j]);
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
