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
#include <functional>
#include <string>
#include <string_view>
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
  // Conflicting lines of the block left out of conflicts by KeepStrongest (each weaker than
  // or as strong as, and written after, those kept); 0 when conflicts holds every line.
  std::size_t unlisted = 0;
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

// Called with each block as soon as its closing line is read; returning false stops the
// reading with the error the callback left.
using BlockSink = std::function<bool(ReportBlock&& block, std::string* error)>;

// The report read line by line: the header into *report, each block handed to the sink
// rather than kept, so that a report of a million lines is read in the room of its largest
// block. Lines are those of ReadReport, and so are its errors.
class ReportParser {
 public:
  ReportParser(Report* report, BlockSink sink);
  // One line, without its line end.
  bool Line(std::string_view line, std::string* error);
  // After the last line: false when a block is left open.
  bool End(std::string* error);

 private:
  enum class State { Header, ToFirstRule, ToSecondRule, Support, Rule, Conflicts };
  bool Fail(std::size_t index, const std::string& what, std::string* error);

  Report* report_;
  BlockSink sink_;
  State state_ = State::Header;
  std::size_t index_ = 0;  // index of the next line, from 0
  ReportBlock block_;      // the block under way
};

// The report file at path read so, a megabyte at a time; false with "cannot read: REASON" or
// the parser's or the sink's error.
bool ReadReportFile(const std::string& path, Report* report, const BlockSink& sink,
                    std::string* error);

// Keeps in block->conflicts only the `keep` strongest lines (equal ones by the report's
// order), in the report's order, and any whose figure is no percentage; block->unlisted
// counts the others. The strongest line of the block, the first of the highest, is kept.
void KeepStrongest(ReportBlock* block, std::size_t keep);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_READER_H_
