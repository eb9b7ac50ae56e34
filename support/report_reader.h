// KESP's report read back as records: per split block its number, its support line and its
// conflicting lines, each with the percentage as printed and the pattern.
//
// The block
//   *** 2 ***
//
//   =================
//            12345678
//   =================
//      95.00 11110000
//   -----------------
//       5.000 00110100
//   =================
// reads as {number 2, support {"95.00", 95.0, "11110000"}, conflicts {{"5.000", 5.0,
// "00110100"}}}.
#ifndef KESP_SUPPORT_REPORT_READER_H_
#define KESP_SUPPORT_REPORT_READER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace kesp_support {

struct ReportLine {
  std::string percent;  // as printed, without the blanks before it: "95.00", "5.000"
  double value = 0;     // the same as a number
  std::string pattern;  // one character per taxon
};

struct ReportBlock {
  int number = 0;  // 1, 2, ... for the splits of a split file; 0 for a typed split
  ReportLine support;
  std::vector<ReportLine> conflicts;  // in the report's order (first met first)
};

struct Report {
  std::size_t trees = 0;       // "137 Trees input from ..."
  std::size_t replicates = 0;  // "100 bootstrap replicates"
  bool jackknife = false;
  bool rooted = false;
  std::vector<ReportBlock> blocks;
};

// Reads the report's text (CR LF or LF line ends). Returns false with "line L: ..." in *error
// when a block does not have the form above.
bool ReadReport(const std::string& text, Report* report, std::string* error);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_READER_H_
