#include "support/report_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kesp_support {
namespace {

// A report of two split blocks as kesp writes it (banner left out), CR LF line ends.
const char kReport[] =
    "KESP analysis 24/12/2026\r\n\r\n"
    "20 Trees input from trees.tre\r\n\r\n"
    "20 jackknife replicates\r\n\r\n"
    "Trees and splits are rooted\r\n\r\n"
    "2 splits from file splits.txt\r\n\r\n\r\n"
    "% support for selected and conflicting splits\r\n\r\n"
    "\r\n*** 1 ***\r\n\r\n"
    "=================\r\n"
    "         12345678\r\n"
    "=================\r\n"
    "   95.00 11110000\r\n"
    "-----------------\r\n"
    "   5.000 00110100\r\n"
    " 100.000 00111100\r\n"
    "=================\r\n"
    "\r\n*** 2 ***\r\n\r\n"
    "===================\r\n"
    "                  1\r\n"
    "         1234567890\r\n"
    "===================\r\n"
    "  100.00 1100000000\r\n"
    "-------------------\r\n"
    "===================\r\n";

TEST(ReportReaderTest, ReadsTheHeaderAndEveryBlock) {
  Report report;
  std::string error;
  ASSERT_TRUE(ReadReport(kReport, &report, &error)) << error;
  EXPECT_EQ(report.trees, 20u);
  EXPECT_EQ(report.replicates, 20u);
  EXPECT_TRUE(report.jackknife);
  EXPECT_TRUE(report.rooted);
  ASSERT_EQ(report.blocks.size(), 2u);
  const ReportBlock& first = report.blocks[0];
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.support.percent, "95.00");
  EXPECT_DOUBLE_EQ(first.support.value, 95.0);
  EXPECT_EQ(first.support.pattern, "11110000");
  ASSERT_EQ(first.conflicts.size(), 2u);
  EXPECT_EQ(first.conflicts[0].percent, "5.000");
  EXPECT_EQ(first.conflicts[0].pattern, "00110100");
  EXPECT_EQ(first.conflicts[1].percent, "100.000");
  const ReportBlock& second = report.blocks[1];
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.support.percent, "100.00");
  EXPECT_EQ(second.support.pattern, "1100000000");
  EXPECT_TRUE(second.conflicts.empty());
}

TEST(ReportReaderTest, BrokenBlocksNameTheirLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a block cut after its ruler", "*** 1 ***\n\n=====\n  1234\n=====\n", "line 6: "},
      {"no '-' line after the support line",
       "*** 1 ***\n\n=============\n     1234\n=============\n   50.00 1100\n", "line 7: "},
      {"a conflicting line that is not one",
       "*** 1 ***\n\n=============\n     1234\n=============\n   50.00 1100\n-------------\n"
       "garbage\n=============\n",
       "line 8: not a conflicting line: garbage"},
      // kesp writes every figure as a finite number; a line whose figure is none would have
      // no place among the strongest (it compares as neither larger nor smaller).
      {"a conflicting line whose figure is not a number",
       "*** 1 ***\n\n=============\n     1234\n=============\n   50.00 1100\n-------------\n"
       "     nan 1010\n  40.000 0110\n=============\n",
       "line 8: not a conflicting line:      nan 1010"},
      {"a conflicting line whose figure is infinite",
       "*** 1 ***\n\n=============\n     1234\n=============\n   50.00 1100\n-------------\n"
       "     inf 1010\n=============\n",
       "line 8: not a conflicting line:      inf 1010"},
      {"no closing line",
       "*** 1 ***\n\n=============\n     1234\n=============\n   50.00 1100\n-------------\n"
       "  50.000 1010\n",
       "line 9: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Report report;
    std::string error;
    EXPECT_FALSE(ReadReport(c.text, &report, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// The report as a file, read a megabyte at a time: a block of 40,000 conflicting lines
// (1.6 MB) has lines that straddle the reads, and the last line has no line end.
TEST(ReportReaderTest, AFileReadInPiecesGivesTheBlocksOfTheWholeText) {
  std::string text = kReport;
  text +=
      "\r\n*** 3 ***\r\n\r\n=============================\r\n"
      "         12345678901234567890\r\n=============================\r\n"
      "   40.00 11000000000000000000\r\n-----------------------------\r\n";
  for (int k = 0; k < 40000; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%8d.%03d 0011%016d\r\n", k % 60, k % 1000, k);
    text += line;
  }
  text += "=============================";
  char path[] = "/tmp/report-reader-test-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::FILE* file = fdopen(fd, "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  std::fclose(file);

  Report whole, streamed;
  std::string error;
  ASSERT_TRUE(ReadReport(text, &whole, &error)) << error;
  std::vector<ReportBlock> blocks;
  bool read = ReadReportFile(
      path, &streamed,
      [&](ReportBlock&& block, std::string*) {
        blocks.push_back(std::move(block));
        return true;
      },
      &error);
  std::remove(path);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(streamed.trees, whole.trees);
  EXPECT_EQ(streamed.replicates, whole.replicates);
  EXPECT_EQ(streamed.jackknife, whole.jackknife);
  EXPECT_EQ(streamed.rooted, whole.rooted);
  ASSERT_EQ(whole.blocks.size(), 3u);
  ASSERT_EQ(blocks.size(), whole.blocks.size());
  ASSERT_EQ(whole.blocks[2].conflicts.size(), 40000u);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    EXPECT_EQ(blocks[b].number, whole.blocks[b].number);
    EXPECT_EQ(blocks[b].support.pattern, whole.blocks[b].support.pattern);
    ASSERT_EQ(blocks[b].conflicts.size(), whole.blocks[b].conflicts.size());
    for (std::size_t k = 0; k < blocks[b].conflicts.size(); ++k) {
      const ReportLine& got = blocks[b].conflicts[k];
      const ReportLine& want = whole.blocks[b].conflicts[k];
      ASSERT_EQ(got.percent + " " + got.pattern, want.percent + " " + want.pattern) << k;
    }
  }

  // A sink that stops the reading passes its error on; a file that is not there is named.
  EXPECT_FALSE(ReadReportFile(
      "/no/such/report.txt", &streamed, [](ReportBlock&&, std::string*) { return true; }, &error));
  EXPECT_EQ(error, "cannot read: No such file or directory");
}

TEST(ReportReaderTest, KeepStrongestKeepsWhatTheFigureAndSummaryShow) {
  struct Case {
    const char* what;
    std::vector<double> values;  // the block's conflicting lines, in the report's order
    std::vector<int> kept;       // the indices kept, in the report's order
  };
  // clang-format off
  const Case cases[] = {
      {"no lines", {}, {}},
      {"fewer than three", {5, 7}, {0, 1}},
      {"the three strongest, in the report's order", {1, 9, 2, 8, 3, 7}, {1, 3, 5}},
      {"equal ones: the earlier first", {4, 4, 4, 4, 4}, {0, 1, 2}},
      {"a tie at the third place", {9, 1, 5, 5, 2, 5}, {0, 2, 3}},
      {"a figure that is no percentage stays", {-1, 1, 2, 3, 4}, {0, 2, 3, 4}},
      {"a figure above 100 among the strongest is kept once", {150, 1, 2, 3}, {0, 2, 3}},
      {"a figure that is not a number stays", {NAN, 5, 6, 7}, {0, 2, 3}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReportBlock block;
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      block.conflicts.push_back({std::to_string(k), c.values[k], "0011"});
    }
    KeepStrongest(&block, 3);
    std::vector<int> kept;
    for (const ReportLine& line : block.conflicts) kept.push_back(std::atoi(line.percent.c_str()));
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(block.unlisted, c.values.size() - c.kept.size());
  }
}

}  // namespace
}  // namespace kesp_support
