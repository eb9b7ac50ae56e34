/*
 * Builds the report's lines from the run record and sends them to ctx.reportFile. One group of
 * functions forms strings without touching the file; the Write functions pass those to
 * WriteReportLine, which adds the line end and checks for failed writes. For a split,
 * WriteSplitBlockOpening comes first and the conflicting lines follow it. Those go through
 * ConflictLineWriter, which remembers the last percentage text, since neighbouring lines often
 * share a sum.
 */
#include "report/report_writer.h"

#include <bit>
#include <cstring>
#include <ctime>

#include "text/environment.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp {
namespace {

// Free texts of the banner.
constexpr std::string_view SuiteTitle = "PHYLOGENETIC SUPPORT SUITE";
constexpr std::string_view Department = "Department of Tree Studies";
constexpr std::string_view Institution = "Institute of Replicate Analysis";
// May have at most 46 characters: it is set to end at ContactEndColumn, and a longer one would cut
// into the "     *" that opens its line.
constexpr std::string_view Contact = "kesp-support@example.org";

constexpr int ContactEndColumn = 52;  // the contact address ends here, a blank before the '*'
constexpr int RulerLeader = 9;        // blanks in front of a ruler row: the percentage and a blank
constexpr std::uint32_t LastRulerTaxon = 99;  // taxon 100 has no ruler character

// `start` (columns from 1) continued with `text`, blanks up to column 53 and the closing '*'.
std::string Framed(std::string_view start, std::string_view text) {
  std::string line(start);
  line += text;
  // The resize pads a short line and cuts a long one, so the result is BannerWidth characters
  // either way. The title line has 21 characters of start and 26 of text, so 6 blanks follow
  // before the '*' in column 54.
  line.resize(BannerWidth - 1, ' ');
  line += '*';
  return line;
}

// The percentage text of a conflicting split's line: "  10.000".
std::string ConflictNumber(double weightSum, std::uint32_t replicateCount, FixedFormMemo* memo) {
  const double percentage = Percentage(weightSum, replicateCount);
  // The memo is optional, and a null pointer selects the plain formatting.
  return memo ? FormatFixed(percentage, ConflictPercentWidth, ConflictPercentDecimals, *memo)
              : FormatFixed(percentage, ConflictPercentWidth, ConflictPercentDecimals);
}

// Tries to add the whole line, end included, to the text held back. When that is refused, the text
// and the line end are written separately, each with its own check, so that a failure stops the
// run at the write that caused it.
void WriteReportLine(RunContext& ctx, std::string_view text) {
  if (TryWriteHeldLine(ctx.reportFile, text)) return;
  if (!text.empty()) {
    WriteString(ctx.reportFile, text);
    CheckIo();
  }
  WriteLineEnd(ctx.reportFile);
  CheckIo();
}

}  // namespace

// The three lines given as plain literals do not pass through Framed, so their blanks and closing
// '*' must be counted by hand to 54 characters.
std::array<std::string, BannerLineCount> BannerLines() {
  const std::string full = "     " + std::string(BannerWidth - 5, '*');
  std::string contact = "     *";
  // The address has 24 characters, so the start is padded to 52 - 24 = 28 and the address fills
  // columns 29 to 52. Framed then adds the blank and the '*'.
  contact.resize(ContactEndColumn - Contact.size(), ' ');
  contact += Contact;
  return {
      full,
      Framed("     *  TAVLIN 3.0   ", SuiteTitle),
      "     *    KESP  - Determines Bootstrap Proportions   *",
      "     *                 for specified splits          *",
      "     *                and conflicting splits         *",
      Framed("     *", ""),
      Framed("     *   ", Department),
      Framed("     *   ", Institution),
      Framed(contact, ""),
      full,
  };
}

std::string RunDateLine(int day, int month, int year) {
  return "KESP analysis " + FormatInteger(day) + "/" + FormatInteger(month) + "/" +
         FormatInteger(year);
}

// The date comes in as arguments, which keeps the text independent of the clock. The empty strings
// are lines of their own and count towards RunHeaderLineCount.
std::array<std::string, RunHeaderLineCount> RunHeaderLines(const RunContext& ctx, int day,
                                                           int month, int year) {
  return {
      RunDateLine(day, month, year),
      "",
      FormatInteger(ctx.treeCount) + " Trees input from " + ctx.treeFileName,
      "",
      FormatInteger(ctx.replicateCount) +
          (ctx.jackknife ? " jackknife replicates" : " bootstrap replicates"),
      "",
      ctx.rooted ? "Trees and splits are rooted" : "Trees and splits are unrooted",
  };
}

std::string SeparatorLine(char c, std::uint32_t taxonCount) {
  return std::string(taxonCount + RulerLeader, c);
}

std::vector<std::string> ColumnRulerRows(std::uint32_t taxonCount) {
  // The tens digit must stay a single character: for taxon 100, '0' + 10 would give ':'.
  const std::uint32_t numbered = taxonCount < LastRulerTaxon ? taxonCount : LastRulerTaxon;
  std::string tens(RulerLeader, ' ');
  std::string units(RulerLeader, ' ');
  for (std::uint32_t c = 1; c <= numbered; ++c) {
    // Taxon 12 gives '1' here and '2' in the units row. Below 10 a blank holds the place, so that
    // both rows stay aligned.
    tens += c < 10 ? ' ' : static_cast<char>('0' + c / 10);
    units += static_cast<char>('0' + c % 10);
  }
  if (taxonCount > 9) return {tens, units};
  return {units};
}

double Percentage(double weightSum, std::uint32_t replicateCount) {
  // Without this, zero replicates would put a NaN or an infinity into the report.
  if (replicateCount == 0) return 0.0;
  return weightSum / static_cast<double>(replicateCount) * 100.0;
}

std::string SupportLine(double supportTotal, std::uint32_t replicateCount,
                        std::string_view pattern) {
  // The width of 8 equals ConflictPercentWidth, and with the blank it makes up RulerLeader. The
  // three must change together, or the patterns no longer stand under the ruler.
  return FormatFixed(Percentage(supportTotal, replicateCount), 8, 2) + " " + std::string(pattern);
}

// `out` needs room for number.size() + 1 + pattern.size() characters, and no terminating zero is
// written. The pattern's own size is the limit passed on, so the template's length check cannot
// fail here.
std::size_t FormConflictLine(char* out, std::string_view number, std::string_view pattern) {
  return FormConflictLine(out, number, pattern.size(), [pattern](char* at) {
    std::memcpy(at, pattern.data(), pattern.size());
    return pattern.size();
  });
}

std::string ConflictLine(double weightSum, std::uint32_t replicateCount, std::string_view pattern,
                         FixedFormMemo* memo) {
  const std::string number = ConflictNumber(weightSum, replicateCount, memo);
  std::string line(number.size() + 1 + pattern.size(), ' ');
  line.resize(FormConflictLine(line.data(), number, pattern));
  return line;
}

void WriteBanner(RunContext& ctx) {
  for (const std::string& line : BannerLines()) WriteReportLine(ctx, line);
  WriteReportLine(ctx, "");
  WriteReportLine(ctx, "");
}

void WriteRunHeader(RunContext& ctx) {
  std::time_t now = Now();  // the environment's clock
  std::tm today{};
  localtime_r(&now, &today);
  // tm_mon counts from 0 and tm_year from 1900, so 7 March 1996 arrives as 7, 2 and 96 and is
  // written 7/3/1996.
  for (const std::string& line :
       RunHeaderLines(ctx, today.tm_mday, today.tm_mon + 1, today.tm_year + 1900)) {
    WriteReportLine(ctx, line);
  }
}

void WriteKeyboardSectionHead(RunContext& ctx) {
  WriteReportLine(ctx, "Split input from keyboard");
  WriteReportLine(ctx, "");
}

void WriteFileSectionHead(RunContext& ctx) {
  WriteReportLine(ctx, FormatInteger(ctx.splitCount) + " splits from file " + ctx.splitFileName);
  WriteReportLine(ctx, "");
  WriteReportLine(ctx, "");
  WriteReportLine(ctx, "% support for selected and conflicting splits");
  WriteReportLine(ctx, "");
}

// Reads splitNumber, splitPattern and SupportTotal from the record, so all three must already be
// those of this split.
void WriteSplitBlockOpening(RunContext& ctx) {
  WriteReportLine(ctx, "");
  WriteReportLine(ctx, "*** " + FormatInteger(ctx.splitNumber) + " ***");
  WriteReportLine(ctx, "");
  WriteSeparator(ctx, '=');
  WriteColumnRuler(ctx);
  WriteSeparator(ctx, '=');
  WriteSupportLine(ctx);
  WriteSeparator(ctx, '-');
}

void WriteConflictLine(RunContext& ctx, double weightSum, std::string_view pattern) {
  // A new writer for each call remembers no earlier sum, though ctx.fixedForms is still shared.
  // Code that writes many lines in a row gains by keeping one ConflictLineWriter.
  ConflictLineWriter writer;
  writer.Write(ctx, weightSum, pattern);
}

// The view points into number_, so a later call with another sum, or the writer's end, makes it
// invalid.
std::string_view ConflictLineWriter::Number(RunContext& ctx, double weightSum) {
  // A split may have a million of these lines, most of them with the sum of the line before.
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(weightSum);
  // numbered_ is needed because sumBits_ starts as 0, which is also the bit pattern of 0.0: a
  // first line with that sum would otherwise get the empty number_. Comparing bits makes 0.0 and
  // -0.0 differ, at the cost of one more formatting.
  if (!numbered_ || bits != sumBits_) {
    number_ = ConflictNumber(weightSum, ctx.replicateCount, &ctx.fixedForms);
    sumBits_ = bits;
    numbered_ = true;
  }
  return number_;
}

void ConflictLineWriter::Write(RunContext& ctx, double weightSum, std::string_view pattern) {
  // ConflictLine put together where it is written.
  Number(ctx, weightSum);
  // Room on the stack for the percentage, the blank and a pattern of MaxTaxa characters, so that
  // the usual line needs no allocation. A longer one takes the path through ConflictLine, which
  // gives the same text.
  char line[32 + MaxTaxa];
  if (number_.size() + 1 + pattern.size() > sizeof line) {
    WriteReportLine(ctx, ConflictLine(weightSum, ctx.replicateCount, pattern, &ctx.fixedForms));
    return;
  }
  WriteReportLine(ctx, std::string_view(line, FormConflictLine(line, number_, pattern)));
}

void WriteSeparator(RunContext& ctx, char c) {
  WriteReportLine(ctx, SeparatorLine(c, ctx.taxonCount));
}

void WriteColumnRuler(RunContext& ctx) {
  for (const std::string& row : ColumnRulerRows(ctx.taxonCount)) WriteReportLine(ctx, row);
}

void WriteSupportLine(RunContext& ctx) {
  std::string pattern;
  pattern.reserve(ctx.taxonCount);
  // Taxa are numbered from 1, so the loop includes taxonCount itself and yields one pattern
  // character per ruler column.
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    pattern.push_back(ctx.splitPattern.At(t, "SplitPattern"));
  }
  WriteReportLine(ctx, SupportLine(ctx.SupportTotal, ctx.replicateCount, pattern));
}

}  // namespace kesp
