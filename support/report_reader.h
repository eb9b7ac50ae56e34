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
// Called, when given, with each conflicting line of the block under way (its number and
// support line read) instead of keeping the line in the block's conflicts; returning false
// stops the reading with the error the callback left.
using ConflictLineSink =
    std::function<bool(const ReportBlock& block, std::string_view percent, double value,
                       std::string_view pattern, std::string* error)>;

class ReportParser {
 public:
  ReportParser(Report* report, BlockSink sink, ConflictLineSink lines = nullptr);
  // One line, without its line end.
  bool Line(std::string_view line, std::string* error);
  // After the last line: false when a block is left open.
  bool End(std::string* error);

 private:
  enum class State { Header, ToFirstRule, ToSecondRule, Support, Rule, Conflicts };
  bool Fail(std::size_t index, const std::string& what, std::string* error);
  // A line before a block, or its title: the header's figures are taken from such lines.
  void HeaderLine(std::string_view line);

  Report* report_;
  BlockSink sink_;
  ConflictLineSink lines_;
  State state_ = State::Header;
  std::size_t index_ = 0;  // index of the next line, from 0
  ReportBlock block_;      // the block under way
};

// The report file at path read so, a megabyte at a time; false with "cannot read: REASON" or
// the parser's or the sink's error.
bool ReadReportFile(const std::string& path, Report* report, const BlockSink& sink,
                    std::string* error);

// Hands every line of the text (CR LF or LF line ends) to the parser, but the last when it
// has no line end and `whole` is false; *used is where the lines handed over end. False with
// the parser's error.
bool ParseReportLines(std::string_view text, bool whole, ReportParser* parser, std::size_t* used,
                      std::string* error);

// The lines KeepStrongest keeps of lines offered one at a time in the report's order: the
// `keep` strongest (equal ones by the report's order) and any whose figure is no percentage.
class StrongestLines {
 public:
  explicit StrongestLines(std::size_t keep);
  void Offer(std::string_view percent, double value, std::string_view pattern);
  // The lines kept, in the report's order, with *unlisted the number of the others; what is
  // offered after starts afresh.
  std::vector<ReportLine> Take(std::size_t* unlisted);

 private:
  struct Kept {
    std::size_t index;
    ReportLine line;
  };
  std::size_t keep_;
  std::size_t offered_ = 0;
  std::vector<Kept> strongest_;  // strongest first
  std::vector<Kept> others_;     // those whose figure is no percentage, in order
};

// Keeps in block->conflicts only the `keep` strongest lines (equal ones by the report's
// order), in the report's order, and any whose figure is no percentage; block->unlisted
// counts the others. The strongest line of the block, the first of the highest, is kept.
void KeepStrongest(ReportBlock* block, std::size_t keep);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_READER_H_
