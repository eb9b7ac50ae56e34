// Layer report/: every line of the report, written from the run record. Includes text/, core/
// and report/ only. Its unit:
//   report_writer    the banner, the run header, the section heads and each split's block
//
// The report: banner, run header, section heads and one block per split with its column
// ruler, support line and conflicting lines. Every write goes to ctx.reportFile, guarded: a
// failed write ends the run with the ErrorStop. Every line ends with CR LF.
//
// The block of a keyboard split over 12 taxa (between the lines of "*** 0 ***" and the end):
//   =====================
//                     111
//            123456789012
//   =====================
//      87.50 111100000000
//   ---------------------
//     10.000 001110000000
//   =====================
#ifndef KESP_REPORT_REPORT_WRITER_H_
#define KESP_REPORT_REPORT_WRITER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {

constexpr int BannerLineCount = 10;  // framed lines of the banner, before its two blank lines
constexpr int BannerWidth = 54;      // characters of every banner line, '*' in columns 6 and 54
constexpr int RunHeaderLineCount = 7;

// The ten banner lines and two blank lines.
void WriteBanner(RunContext& ctx);
// "KESP analysis d/m/yyyy" with today's date, then tree count and name, replicates and kind,
// rooted or unrooted, with blank lines between: seven lines.
void WriteRunHeader(RunContext& ctx);
// "Split input from keyboard" and a blank line.
void WriteKeyboardSectionHead(RunContext& ctx);
// "N splits from file NAME", two blank lines, the column caption and a blank line.
void WriteFileSectionHead(RunContext& ctx);
// The block of a split up to its '-' separator: blank, "*** N ***", blank, '=', ruler, '=',
// support line, '-'. The analysis writes the rest (analysis/conflict_collation.h).
void WriteSplitBlockOpening(RunContext& ctx);
// One conflicting split: its percentage of replicateCount in 8 characters with 3 decimals, a
// blank and the pattern as given: "  10.000 001110000000".
void WriteConflictLine(RunContext& ctx, double weightSum, std::string_view pattern);
// The percentage field of a conflicting split's line.
constexpr int ConflictPercentWidth = 8;
constexpr int ConflictPercentDecimals = 3;
// The one form of a conflicting split's line, without its line end, made at `out`: the
// percentage text `number`, a blank, then the pattern that formPattern(at) writes at `at`
// (giving its length, at most `mostPattern`, checked). Gives the line's length: number, blank
// and pattern "  10.000 001110000000" are 21 characters. Allocates nothing.
template <class FormPattern>
std::size_t FormConflictLine(char* out, std::string_view number, std::size_t mostPattern,
                             FormPattern&& formPattern);
// The same for a pattern given as text.
std::size_t FormConflictLine(char* out, std::string_view number, std::string_view pattern);
// WriteConflictLine for the lines of one split in turn: the percentage text of the last sum
// is kept for the next line with the same sum (the replicate count stays the same).
class ConflictLineWriter {
 public:
  void Write(RunContext& ctx, double weightSum, std::string_view pattern);
  // The line Write writes, formed (FormConflictLine) in the report's text held back when it
  // surely fits there whatever its pattern's length (HeldLineRoom, text_file.h), with its
  // line end: formPattern(at) writes the pattern at `at`, at most mostPattern characters, and
  // gives its length, so that the pattern's text is made where it stays. True when written;
  // false with nothing written, near the held-back text's end or when the report cannot take
  // it so (Write then writes the line the ordinary way, with the same bytes).
  template <class FormPattern>
  bool WriteHeld(RunContext& ctx, double weightSum, std::size_t mostPattern,
                 FormPattern&& formPattern);
  // The percentage text of a line with `weightSum`, as Write puts it first (kept until the
  // next call or Write).
  std::string_view Number(RunContext& ctx, double weightSum);

 private:
  bool numbered_ = false;
  std::uint64_t sumBits_ = 0;
  std::string number_;
};
// taxonCount + 9 copies of c.
void WriteSeparator(RunContext& ctx, char c);
// The tens row (only above 9 taxa) and the units row of the taxon numbers.
void WriteColumnRuler(RunContext& ctx);
// SupportTotal as a percentage of replicateCount in 8 characters with 2 decimals, a blank and
// the taxonCount characters of splitPattern: "   87.50 111100000000".
void WriteSupportLine(RunContext& ctx);

// The lines themselves, without line ends.
std::array<std::string, BannerLineCount> BannerLines();
// Day, month and year of a date written with no leading zeros: "KESP analysis 7/3/1996".
std::string RunDateLine(int day, int month, int year);
std::array<std::string, RunHeaderLineCount> RunHeaderLines(const RunContext& ctx, int day,
                                                           int month, int year);
std::string SeparatorLine(char c, std::uint32_t taxonCount);
// Taxon c stands in column 9 + c; taxon 100 has no character in either row.
std::vector<std::string> ColumnRulerRows(std::uint32_t taxonCount);
// weightSum / replicateCount * 100, the division first (0 when there are no replicates).
double Percentage(double weightSum, std::uint32_t replicateCount);
std::string SupportLine(double supportTotal, std::uint32_t replicateCount,
                        std::string_view pattern);
// `memo`, when given, keeps the texts of the percentages formed (number_format.h).
std::string ConflictLine(double weightSum, std::uint32_t replicateCount, std::string_view pattern,
                         FixedFormMemo* memo = nullptr);

template <class FormPattern>
std::size_t FormConflictLine(char* out, std::string_view number, std::size_t mostPattern,
                             FormPattern&& formPattern) {
  std::memcpy(out, number.data(), number.size());
  out[number.size()] = ' ';
  const std::size_t patternLength = formPattern(out + number.size() + 1);
  if (patternLength > mostPattern) StopOnTableIndex("ConflictLine");
  return number.size() + 1 + patternLength;
}

template <class FormPattern>
bool ConflictLineWriter::WriteHeld(RunContext& ctx, double weightSum, std::size_t mostPattern,
                                   FormPattern&& formPattern) {
  const std::string_view number = Number(ctx, weightSum);
  char* out = HeldLineRoom(ctx.reportFile, number.size() + 1 + mostPattern + 2);
  if (out == nullptr) return false;
  const std::size_t length = FormConflictLine(out, number, mostPattern, formPattern);
  out[length] = '\r';
  out[length + 1] = '\n';
  KeepHeldLine(ctx.reportFile, length + 2);
  return true;
}

}  // namespace kesp

#endif  // KESP_REPORT_REPORT_WRITER_H_
