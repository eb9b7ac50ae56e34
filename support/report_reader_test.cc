#include "support/report_reader.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kesp_support
