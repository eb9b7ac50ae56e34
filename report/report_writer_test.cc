/*
 * Compares the text of the run report with fixed expected bytes, from the banner and run header
 * down to the split blocks. The plain tests call the functions that return lines as strings, while
 * the ReportTest fixture sends lines through the writing functions into a real file and reads it
 * back. In the fixture tests the run context is filled first, the writers are called in report
 * order, and Report() then closes the file and gives its bytes. Tests of fatal faults check the
 * exit status of the process instead of any text.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "text/environment.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp {
namespace {

using test::JoinLines;
using test::ReadFile;
using test::ScratchDir;

// A run context whose report goes to "report.txt" in a scratch directory.
class ReportTest : public testing::Test {
 protected:
  // The first TakeIoStatus discards a status still pending from earlier work, so the assertion
  // judges only Bind and OpenWrite here. The assertion is fatal because no test body can do
  // anything useful without an open report.
  void SetUp() override {
    TakeIoStatus();
    Bind(ctx_->reportFile, "report.txt");
    OpenWrite(ctx_->reportFile);
    ASSERT_EQ(TakeIoStatus(), 0);
  }

  // Taxa are numbered from 1, so character t - 1 of the string goes to At(t): "10?" sets
  // taxonCount to 3 and At(3) to '?'. Positions beyond the new length are left as they were. The
  // count matters as much as the characters, since the ruler and the separators take their width
  // from it.
  void SetPattern(std::string_view pattern) {
    ctx_->taxonCount = static_cast<std::uint32_t>(pattern.size());
    for (std::size_t t = 1; t <= pattern.size(); ++t) ctx_->splitPattern.At(t) = pattern[t - 1];
  }

  // Closes the report and gives its bytes.
  std::string Report() {
    // The file must be closed before it is read, so that text still held back reaches it. Call
    // this once, after the last write of a test.
    Close(ctx_->reportFile);
    EXPECT_EQ(TakeIoStatus(), 0);
    return ReadFile("report.txt");
  }

  // Declared before ctx_, so the directory exists before the context is made and is destroyed
  // after it.
  ScratchDir dir_;
  std::unique_ptr<RunContext> ctx_ = std::make_unique<RunContext>();
};

// struct tm counts months from 0 and years from 1900, while RunDateLine takes calendar numbers: 7
// March 1996 is held as tm_mon 2 and tm_year 96 and passed as 3 and 1996.
std::string TodayLine() {
  std::time_t now = std::time(nullptr);
  std::tm today{};
  localtime_r(&now, &today);
  return RunDateLine(today.tm_mday, today.tm_mon + 1, today.tm_year + 1900);
}

TEST_F(ReportTest, WorkedExampleByteForByte) {
  RunContext& ctx = *ctx_;
  ctx.treeFileName = "boot.tre";
  ctx.treeCount = 137;
  ctx.replicateCount = 100;
  SetPattern("111100000000");
  ctx.SupportTotal = 87.5;

  // Taken before the header is written and compared again afterwards, so a run that crosses
  // midnight still matches one of the two dates.
  const std::string dayBefore = TodayLine();
  WriteBanner(ctx);
  WriteRunHeader(ctx);
  WriteLineEnd(ctx.reportFile);  // the blank line the run driver adds after the header
  WriteKeyboardSectionHead(ctx);
  // splitNumber is not set in this test, so the block is headed by its initial value, "*** 0 ***".
  WriteSplitBlockOpening(ctx);
  WriteConflictLine(ctx, 10.0, "001110000000");
  WriteConflictLine(ctx, 2.5, "000110000000");
  WriteSeparator(ctx, '=');
  std::string report = Report();

  const auto bannerLines = BannerLines();
  std::vector<std::string> banner(bannerLines.begin(), bannerLines.end());
  banner.push_back("");
  banner.push_back("");
  const std::string bannerText = JoinLines(banner);
  // Fatal on a mismatch, because the erase below is only right when the report really begins with
  // the banner.
  ASSERT_EQ(report.substr(0, bannerText.size()), bannerText);
  report.erase(0, bannerText.size());

  // The date line carries today's date; the rest is the example of a 7 March 1996 run.
  const std::size_t dateEnd = report.find("\r\n");
  // With no line end found, dateEnd would be npos and the replace below would swallow the whole
  // report.
  ASSERT_NE(dateEnd, std::string::npos);
  const std::string dateLine = report.substr(0, dateEnd);
  EXPECT_TRUE(dateLine == dayBefore || dateLine == TodayLine()) << dateLine;
  report.replace(0, dateEnd, "KESP analysis 7/3/1996");

  EXPECT_EQ(report, JoinLines({
                        "KESP analysis 7/3/1996",
                        "",
                        "137 Trees input from boot.tre",
                        "",
                        "100 bootstrap replicates",
                        "",
                        "Trees and splits are unrooted",
                        "",
                        "Split input from keyboard",
                        "",
                        "",
                        "*** 0 ***",
                        "",
                        "=====================",
                        "                  111",
                        "         123456789012",
                        "=====================",
                        "   87.50 111100000000",
                        "---------------------",
                        "  10.000 001110000000",
                        "   2.500 000110000000",
                        "=====================",
                    }));
}

TEST(ReportBanner, TenFramedLinesOfFiftyFourColumns) {
  const auto lines = BannerLines();
  for (int i = 0; i < BannerLineCount; ++i) {
    SCOPED_TRACE("banner line " + std::to_string(i + 1));
    const std::string& line = lines[i];
    // Fatal, since the checks below index up to position 53. Column n of a line is index n - 1
    // throughout this test.
    ASSERT_EQ(line.size(), 54u);
    EXPECT_EQ(line.substr(0, 5), "     ");
    EXPECT_EQ(line[5], '*');   // column 6
    EXPECT_EQ(line[53], '*');  // column 54
    // The first and last lines are solid: 5 blanks and 49 asterisks make the 54 columns.
    if (i == 0 || i == 9) {
      EXPECT_EQ(line.substr(5), std::string(49, '*'));
    }
  }
  EXPECT_EQ(lines[2], "     *    KESP  - Determines Bootstrap Proportions   *");
  EXPECT_EQ(lines[3], "     *                 for specified splits          *");
  EXPECT_EQ(lines[4], "     *                and conflicting splits         *");
  EXPECT_EQ(lines[5], "     *" + std::string(47, ' ') + "*");

  // Line 2: the suite's title in capitals from column 22.
  EXPECT_EQ(lines[1].substr(0, 21), "     *  TAVLIN 3.0   ");
  EXPECT_NE(lines[1][21], ' ');
  // Only lower-case letters are ruled out; digits, blanks and punctuation pass.
  for (char c : lines[1]) EXPECT_FALSE(c >= 'a' && c <= 'z') << lines[1];
  // Lines 7 and 8: department and institution from column 10.
  for (int i : {6, 7}) {
    EXPECT_EQ(lines[i].substr(0, 9), "     *   ");
    EXPECT_NE(lines[i][9], ' ');
    EXPECT_EQ(lines[i][52], ' ');
  }
  // Line 9: the contact address ends in column 52, a blank in column 53.
  EXPECT_NE(lines[8][51], ' ');
  EXPECT_EQ(lines[8][52], ' ');
  EXPECT_NE(lines[8][6], '*');
}

TEST_F(ReportTest, BannerIsItsTenLinesAndTwoBlankLines) {
  WriteBanner(*ctx_);
  const std::string report = Report();
  // Each banner line is 54 characters and CR LF, 56 bytes, and the two blank lines add 4, which
  // gives 564.
  ASSERT_EQ(report.size(), 10u * 56 + 4);
  // The last 60 bytes are the 54 of the closing frame line, its own line end and the two blank
  // lines.
  EXPECT_EQ(report.substr(report.size() - 60), BannerLines()[9] + "\r\n\r\n\r\n");
}

// The date of the run header is the environment's clock's.
TEST_F(ReportTest, RunHeaderDateComesFromTheEnvironmentsClock) {
  // The replacement clock gives noon local time on 7 March 1996, so the conversion back to a local
  // date gives the same day in the zone the test runs in. tm_isdst of -1 leaves it to mktime to
  // find out whether daylight saving applies.
  Env().clock = [] {
    std::tm day{};
    day.tm_year = 1996 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 7;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    return std::mktime(&day);
  };
  ctx_->treeFileName = "boot.tre";
  WriteRunHeader(*ctx_);
  // The date line has 22 characters, and CR LF makes 24.
  EXPECT_EQ(Report().substr(0, 24), "KESP analysis 7/3/1996\r\n");
}

TEST(ReportRunHeader, DateWithoutLeadingZeros) {
  const struct {
    int day, month, year;
    const char* line;
  } cases[] = {
      {5, 3, 1996, "KESP analysis 5/3/1996"},
      {7, 3, 1996, "KESP analysis 7/3/1996"},
      {1, 10, 2000, "KESP analysis 1/10/2000"},
      {31, 12, 2026, "KESP analysis 31/12/2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(RunDateLine(c.day, c.month, c.year), c.line);
  }
}

// The date is passed in and the lines are returned, so neither a clock nor a file is involved. The
// list ends at the rooted wording: the blank line after it and the section head are written
// separately.
TEST(ReportRunHeader, JackknifeAndRootedWording) {
  auto owned = std::make_unique<RunContext>();
  RunContext& ctx = *owned;
  ctx.treeFileName = "jack.tre";
  ctx.treeCount = 40;
  ctx.replicateCount = 25;
  ctx.jackknife = true;
  ctx.rooted = true;
  const auto lines = RunHeaderLines(ctx, 9, 11, 2001);
  const std::vector<std::string> expected = {
      "KESP analysis 9/11/2001", "", "40 Trees input from jack.tre", "",
      "25 jackknife replicates", "", "Trees and splits are rooted"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()), expected);
}

// A total of 4.0 over 4 replicates is 100.00 percent, and 3 taxa give separators of 3 + 9 = 12
// characters. With no conflicting line written, the dashes that end the block opening are followed
// directly by the closing separator.
TEST_F(ReportTest, FileSectionHeadAndNumberedBlock) {
  ctx_->splitCount = 3;
  ctx_->splitFileName = "splits.txt";
  ctx_->splitNumber = 2;
  ctx_->replicateCount = 4;
  ctx_->SupportTotal = 4.0;
  SetPattern("10?");
  WriteFileSectionHead(*ctx_);
  WriteSplitBlockOpening(*ctx_);
  WriteSeparator(*ctx_, '=');
  EXPECT_EQ(Report(), JoinLines({
                          "3 splits from file splits.txt",
                          "",
                          "",
                          "% support for selected and conflicting splits",
                          "",
                          "",
                          "*** 2 ***",
                          "",
                          "============",
                          "         123",
                          "============",
                          "  100.00 10?",
                          "------------",
                          "============",
                      }));
}

TEST(ReportRuler, RowsAndSeparatorWidths) {
  // The indent matches the support and conflict lines, whose number takes 8 columns and is
  // followed by a blank, so that each digit stands above its taxon. The tens row appears from 10
  // taxa on and is blank over taxa 1 to 9.
  const std::string nine(9, ' ');
  const struct {
    std::uint32_t taxa;
    std::vector<std::string> rows;
  } cases[] = {
      {1, {nine + "1"}},
      {5, {nine + "12345"}},
      {9, {nine + "123456789"}},
      {10, {nine + nine + "1", nine + "1234567890"}},
      {12, {nine + nine + "111", nine + "123456789012"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.taxa);
    EXPECT_EQ(ColumnRulerRows(c.taxa), c.rows);
    EXPECT_EQ(SeparatorLine('=', c.taxa), std::string(c.taxa + 9, '='));
  }
  EXPECT_EQ(SeparatorLine('-', 5), "--------------");
}

// Taxon t stands in column t + 9, index t + 8, so 99 taxa fill 108 columns. At 100 taxa the ruler
// stays as it was, but the separator still follows the full count: 100 + 9 = 109.
TEST(ReportRuler, NinetyNineAndOneHundredTaxaStopAfterTaxon99) {
  const auto rows99 = ColumnRulerRows(99);
  ASSERT_EQ(rows99.size(), 2u);
  for (const std::string& row : rows99) EXPECT_EQ(row.size(), 108u);
  // Taxa 89 to 99 in columns 98 to 108.
  EXPECT_EQ(rows99[0].substr(97), "89999999999");
  EXPECT_EQ(rows99[1].substr(97), "90123456789");
  // Taxa 10, 19, 20 and 55 in columns 19, 28, 29, 64.
  EXPECT_EQ(std::string({rows99[0][18], rows99[0][27], rows99[0][28], rows99[0][63]}), "1125");
  EXPECT_EQ(std::string({rows99[1][18], rows99[1][27], rows99[1][28], rows99[1][63]}), "0905");

  EXPECT_EQ(ColumnRulerRows(100), rows99);
  EXPECT_EQ(SeparatorLine('=', 100).size(), 109u);
}

// Both percentages are 100 * weight / replicates in 8 columns, with two decimals for support and
// three for a conflict. One in 800 is exactly 0.125, which shows as 0.13 where rounding halves to
// even would give 0.12; one in 1600 is 0.0625, a half only at three decimals.
TEST(ReportLines, SupportAndConflictPercentages) {
  const std::string pattern = "1100?";
  const struct {
    double weight;
    std::uint32_t replicates;
    const char* support;
    const char* conflict;
  } cases[] = {
      {87.5, 100, "   87.50 1100?", "  87.500 1100?"},
      {100.0, 100, "  100.00 1100?", " 100.000 1100?"},
      {0.0, 100, "    0.00 1100?", "   0.000 1100?"},
      {12.5, 100, "   12.50 1100?", "  12.500 1100?"},
      {1.0, 800, "    0.13 1100?", "   0.125 1100?"},  // halves go up
      {1.0, 1600, "    0.06 1100?", "   0.063 1100?"},
      {2.0, 3, "   66.67 1100?", "  66.667 1100?"},
      {7.0, 7, "  100.00 1100?", " 100.000 1100?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.support);
    EXPECT_EQ(SupportLine(c.weight, c.replicates, pattern), c.support);
    EXPECT_EQ(ConflictLine(c.weight, c.replicates, pattern), c.conflict);
  }
}

// The conflicting line formed at a caller's place, its pattern written there, is ConflictLine's
// text; a pattern longer than the room asked for is a fault of a table's index.
TEST(ReportLines, AConflictLineFormedInPlaceIsConflictLine) {
  const struct {
    double weight;
    std::uint32_t replicates;
    std::string pattern;
    std::string line;
  } cases[] = {
      {10.0, 100, "001110000000", "  10.000 001110000000"},
      {2.0, 3, std::string(100, '1'), "  66.667 " + std::string(100, '1')},
      {1.0, 0, "01", "   0.000 01"},
      {100.0, 1, "1?0", "10000.000 1?0"},  // a percentage wider than its field
      {3.0, 8, "", "  37.500 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string number = FormatFixed(Percentage(c.weight, c.replicates), ConflictPercentWidth,
                                           ConflictPercentDecimals);
    char out[200];
    // The room asked for is 5 more than the pattern needs, which shows that the length returned
    // follows the count the callback gives and not the room. No terminating zero is copied, so the
    // text is built from out and length.
    const std::size_t length = FormConflictLine(out, number, c.pattern.size() + 5, [&c](char* at) {
      std::memcpy(at, c.pattern.data(), c.pattern.size());
      return c.pattern.size();
    });
    EXPECT_EQ(std::string(out, length), c.line);
    EXPECT_EQ(ConflictLine(c.weight, c.replicates, c.pattern), c.line);
  }
  char out[32];
  const auto fourCharacters = [](char* at) {
    std::memcpy(at, "0101", 4);
    return std::size_t{4};
  };
  // The room is exactly the pattern's 4 characters, which is still accepted: 8 for the number, 1
  // blank and 4 make 13.
  EXPECT_EQ(FormConflictLine(out, "  50.000", 4, fourCharacters), 13u);
  // EXPECT_EXIT runs the call in a child process, so ending the run there leaves this test going.
  // The callback's 4 characters exceed the room of 3 but still fit in out.
  EXPECT_EXIT(FormConflictLine(out, "  50.000", 3, fourCharacters),
              testing::ExitedWithCode(TableIndexFault), "");
}

TEST_F(ReportTest, LinesCarryEveryCharacterOfTheirPatterns) {
  // A split from a split file keeps its characters; a conflicting pattern of 60 taxa is whole.
  SetPattern("1 x?\t0");
  ctx_->replicateCount = 2;
  ctx_->SupportTotal = 1.0;
  // 54 + 1 + 5 = 60 characters, although the context's taxonCount is 6 here: the conflicting line
  // takes its length from its argument, while the support line takes its pattern from the context.
  const std::string conflict = std::string(54, '0') + "1" + std::string(5, '0');
  WriteSupportLine(*ctx_);
  WriteConflictLine(*ctx_, 0.5, conflict);
  EXPECT_EQ(Report(), JoinLines({"   50.00 1 x?\t0", "  25.000 " + conflict}));
}

// Uses its own context because the fixture would already have opened the report; here the file is
// bound to a name but never opened. Each writer runs in its own child process, so the second
// starts without a status left by the first.
TEST(ReportFailure, WriteToAReportThatIsNotOpenEndsTheRun) {
  auto owned = std::make_unique<RunContext>();
  RunContext& ctx = *owned;
  Bind(ctx.reportFile, "never-opened.txt");
  EXPECT_EXIT(WriteBanner(ctx), testing::ExitedWithCode(IoNotOpenForWriting), "");
  EXPECT_EXIT(WriteConflictLine(ctx, 1.0, "01"), testing::ExitedWithCode(IoNotOpenForWriting), "");
}

}  // namespace
}  // namespace kesp
