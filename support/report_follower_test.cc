#include "support/report_follower.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "import/import_test_util.h"

namespace kesp_support {
namespace {

using kesp_import::test::ReadFile;
using kesp_import::test::ScratchDir;
using kesp_import::test::WriteFile;

constexpr std::size_t kKept = 3;

kesp_import::Conversion EightTaxa() {
  kesp_import::Conversion conversion;
  conversion.numbering.names = {"Ana", "Bo", "Cy", "Dee", "Ed", "Fin", "Gus", "Hal"};
  return conversion;
}

// A report as kesp writes it (CR LF): a block of a few lines, one of 10,000 (more than one
// unit of rows and more than a read), one without conflicting lines, and one whose figures
// are not all percentages.
std::string GrownReport() {
  std::string text =
      "20 Trees input from trees.tre\r\n\r\n20 bootstrap replicates\r\n\r\n"
      "\r\n*** 1 ***\r\n\r\n=================\r\n         12345678\r\n=================\r\n"
      "   95.00 11110000\r\n-----------------\r\n   5.000 00110100\r\n 100.000 00111100\r\n"
      "=================\r\n"
      "\r\n*** 2 ***\r\n\r\n=================\r\n         12345678\r\n=================\r\n"
      "   40.00 11000000\r\n-----------------\r\n";
  for (int k = 0; k < 10000; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "%4d.%03d %d%d%d%d%d%d%d%d\r\n", k % 60, k % 1000, k & 1,
                  k >> 1 & 1, k >> 2 & 1, k >> 3 & 1, k >> 4 & 1, k >> 5 & 1, k >> 6 & 1,
                  k >> 7 & 1);
    text += line;
  }
  text +=
      "=================\r\n"
      "\r\n*** 3 ***\r\n\r\n=================\r\n         12345678\r\n=================\r\n"
      "  100.00 11000000\r\n-----------------\r\n=================\r\n"
      "\r\n*** 4 ***\r\n\r\n=================\r\n         12345678\r\n=================\r\n"
      "   60.00 00000011\r\n-----------------\r\n   -1.00 10100000\r\n   50.00 01010000\r\n"
      "  150.00 01100000\r\n=================\r\n";
  return text;
}

// The table and kept blocks that reading the finished report gives.
void ExpectAsTheFinishedReport(const std::string& text, const kesp_import::Conversion& conversion,
                               const Report& followed, const std::string& table) {
  Report whole;
  std::string error;
  ASSERT_TRUE(ReadReport(text, &whole, &error)) << error;
  SupportJob job;
  job.conversion = &conversion;
  job.report = &whole;
  EXPECT_TRUE(table == FormatConflictTable(job)) << "the tables differ";
  EXPECT_EQ(followed.trees, whole.trees);
  EXPECT_EQ(followed.replicates, whole.replicates);
  ASSERT_EQ(followed.blocks.size(), whole.blocks.size());
  for (std::size_t b = 0; b < whole.blocks.size(); ++b) {
    ReportBlock want = whole.blocks[b];
    KeepStrongest(&want, kKept);
    const ReportBlock& got = followed.blocks[b];
    EXPECT_EQ(got.number, want.number);
    EXPECT_EQ(got.support.percent + " " + got.support.pattern,
              want.support.percent + " " + want.support.pattern);
    EXPECT_EQ(got.unlisted, want.unlisted);
    ASSERT_EQ(got.conflicts.size(), want.conflicts.size());
    for (std::size_t k = 0; k < want.conflicts.size(); ++k) {
      EXPECT_EQ(got.conflicts[k].percent + " " + got.conflicts[k].pattern,
                want.conflicts[k].percent + " " + want.conflicts[k].pattern);
    }
  }
}

// The report grows while the follower reads it, in pieces that end inside a line, with
// pauses between; it is not there yet when the following starts. Whatever threads render the
// rows, the table and blocks are those of the finished report.
TEST(ReportFollowerTest, AReportReadAsItGrowsGivesTheTableOfTheFinishedOne) {
  const std::string text = GrownReport();
  const kesp_import::Conversion conversion = EightTaxa();
  for (std::size_t renderers : {0u, 3u}) {
    SCOPED_TRACE(renderers);
    ScratchDir dir;
    ReportFollower follower(conversion.numbering, "report.txt", "table.tsv", kKept, renderers);
    follower.Start();
    std::thread kesp([&text]() {
      std::ofstream report("report.txt", std::ios::binary);
      std::size_t step = 1;
      for (std::size_t at = 0; at < text.size(); at += step, step = step * 3 + 7) {
        report.write(text.data() + at,
                     static_cast<std::streamsize>(std::min(step, text.size() - at)));
        report.flush();
        usleep(2000);
      }
    });
    kesp.join();
    follower.KespEnded(true);
    Report followed;
    std::string error;
    ASSERT_EQ(follower.Finish(&followed, &error), FollowResult::Read) << error;
    ExpectAsTheFinishedReport(text, conversion, followed, ReadFile("table.tsv"));
  }
}

// A finished report that kesp left: what it ends in, a line end or none, and each failure is
// met as reading the finished report meets it.
TEST(ReportFollowerTest, EachEndAndFailureIsMetAsReadingTheFinishedReportMeetsIt) {
  struct Case {
    const char* what;
    const char* report;  // nullptr: no report
    const char* table;
    FollowResult result;
    const char* error;
  };
  // clang-format off
  const Case cases[] = {
      {"a last line without its line end", "*** 1 ***\n\n===\n 1\n===\n 50.00 1100\n---\n 5.00 1010\n===", "table.tsv", FollowResult::Read, ""},
      {"no report", nullptr, "table.tsv", FollowResult::ReportUnread, "cannot read: No such file or directory"},
      {"a report cut short", "*** 1 ***\r\n\r\n===\r\n", "table.tsv", FollowResult::ReportUnread, "line 5: a split block without its support line"},
      {"a report that ends inside a conflicting line", "*** 1 ***\n\n===\n 1\n===\n 50.00 1100\n---\n 5.00 10", "table.tsv", FollowResult::ReportUnread, "line 9: a split block without its closing '=' line"},
      {"a report that ends inside its support line", "*** 1 ***\n\n===\n 1\n===\n 50.0", "table.tsv", FollowResult::ReportUnread, "line 6: a split block without its support line"},
      {"a line that is none", "*** 1 ***\n\n===\n 1\n===\n 50.00 1100\n---\nbad\n===\n", "table.tsv", FollowResult::ReportUnread, "line 8: not a conflicting line: bad"},
      {"a table that cannot be made", "", "no/such/table.tsv", FollowResult::TableNotOpened, "No such file or directory"},
      {"a full disk", "*** 1 ***\n\n===\n 1\n===\n 50.00 1100\n---\n 5.00 1010\n===\n", "/dev/full", FollowResult::TableNotWritten, "No space left on device"},
  };
  // clang-format on
  const kesp_import::Conversion conversion = EightTaxa();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (c.report != nullptr) WriteFile("report.txt", c.report);
    ReportFollower follower(conversion.numbering, "report.txt", c.table, kKept, 2);
    follower.Start();
    follower.KespEnded(true);
    Report report;
    std::string error;
    ASSERT_EQ(follower.Finish(&report, &error), c.result) << error;
    EXPECT_EQ(error, c.error);
    if (c.result == FollowResult::Read) {
      ExpectAsTheFinishedReport(c.report, conversion, report, ReadFile(c.table));
    }
  }
}

// kesp stops while its report is under way, in the middle of a block and of a line, or before
// it made one: the following gives up at once (the report's end never comes) and says so,
// whether the rows are rendered by the writing thread or by threads of their own.
TEST(ReportFollowerTest, AKespThatStopsEndsTheFollowing) {
  const kesp_import::Conversion conversion = EightTaxa();
  const std::string text = GrownReport();
  // Inside block 2's conflicting lines, in the middle of a line.
  const std::size_t cut = text.find("*** 3 ***") / 2 + 3;
  ASSERT_NE(text[cut - 1], '\n');
  for (std::size_t renderers : {0u, 2u}) {
    for (bool reportThere : {false, true}) {
      SCOPED_TRACE(std::to_string(renderers) + (reportThere ? " a report" : " no report"));
      ScratchDir dir;
      if (reportThere) WriteFile("report.txt", text.substr(0, cut));
      ReportFollower follower(conversion.numbering, "report.txt", "table.tsv", kKept, renderers);
      follower.Start();
      usleep(20000);  // the report read up to where it ends
      follower.KespEnded(false);
      Report report;
      std::string error;
      EXPECT_EQ(follower.Finish(&report, &error), FollowResult::GivenUp);
    }
  }
}

}  // namespace
}  // namespace kesp_support
