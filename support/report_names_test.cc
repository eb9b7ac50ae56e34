/*
 * Checks how a report's two header lines are renamed, on texts held in memory. A table of cases
 * runs NamedStart with fixed names and compares the whole text, so a byte changed anywhere else
 * fails too. The other tests start from NamesOfJob; the last puts the names it picks for kesp into
 * a header and runs NamedStart over it, which shows whether the lengths reckoned beforehand are
 * those that come out.
 */
#include "support/report_names.h"

#include <gtest/gtest.h>

namespace kesp_support {
namespace {

// The first two are what NamedStart looks for and must match to the line's end; the last two are
// what it puts in their place.
const ReportNames kNames = {"trees.tre", "splits.txt", "run1.t, runs/run2.t", "best.con.tre"};

TEST(ReportNamesTest, TheHeadersLinesOfKespsFilesNameTheUsersFiles) {
  struct Case {
    const char* what;
    std::string start;
    std::string named;
  };
  const Case cases[] = {
      {"kesp's header",
       "KESP analysis 2/1/2027\r\n\r\n32 Trees input from trees.tre\r\n\r\n32 bootstrap "
       "replicates\r\n\r\nTrees and splits are unrooted\r\n\r\n5 splits from file "
       "splits.txt\r\n\r\n\r\n*** 1 ***\r\n",
       "KESP analysis 2/1/2027\r\n\r\n32 Trees input from run1.t, runs/run2.t\r\n\r\n32 "
       "bootstrap replicates\r\n\r\nTrees and splits are unrooted\r\n\r\n5 splits from the best "
       "tree best.con.tre\r\n\r\n\r\n*** 1 ***\r\n"},
      {"LF line ends", "7 Trees input from trees.tre\n2 splits from file splits.txt\n",
       "7 Trees input from run1.t, runs/run2.t\n2 splits from the best tree best.con.tre\n"},
      {"other files' names stay", "7 Trees input from other.tre\r\n2 splits from file s.txt\r\n",
       "7 Trees input from other.tre\r\n2 splits from file s.txt\r\n"},
      {"only the first of each", "7 Trees input from trees.tre\r\n7 Trees input from trees.tre\r\n",
       "7 Trees input from run1.t, runs/run2.t\r\n7 Trees input from trees.tre\r\n"},
      {"no count, or more after the name",
       "Trees input from trees.tre\r\n7 Trees input from trees.tre2\r\n",
       "Trees input from trees.tre\r\n7 Trees input from trees.tre2\r\n"},
      {"nothing after the first block", "*** 1 ***\r\n7 Trees input from trees.tre\r\n",
       "*** 1 ***\r\n7 Trees input from trees.tre\r\n"},
      {"a line without its line end stays", "7 Trees input from trees.tre",
       "7 Trees input from trees.tre"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(NamedStart(c.start, kNames), c.named);
  }
}

TEST(ReportNamesTest, ALineEndInAFileNameIsShownEscaped) {
  // Left as it is, the '\n' would break the header line in two; what is expected is a backslash
  // and a letter, two characters.
  ReportNames names = NamesOfJob({"a\nb.tre", "c\rd.tre"}, "be\nst.tre");
  EXPECT_EQ(names.trees, "a\\nb.tre, c\\rd.tre");
  EXPECT_EQ(names.best, "be\\nst.tre");
}

// kesp's two files are named so that the named lines take the room of kesp's own whenever
// kesp's prompts can take such names (40 characters each): two names of kesp's own, never
// one of kesp's scratch files, each a plain file name.
TEST(ReportNamesTest, KespsFilesAreNamedForTheNamedLinesToTakeTheirRoom) {
  const std::string kespHeader =
      "KESP analysis 2/1/2027\r\n\r\n20 Trees input from {T}\r\n\r\n20 bootstrap "
      "replicates\r\n\r\nTrees and splits are unrooted\r\n\r\n5 splits from file "
      "{S}\r\n\r\n\r\n*** 1 ***\r\n";
  struct Case {
    std::vector<std::string> trees;
    std::string best;
    bool inPlace;
  };
  // The splits line grows by 9 characters besides the names, and kesp's two names hold at most 2 *
  // 40 = 80. So 40 + 31 + 9 = 80 fits and 40 + 32 + 9 = 81 does not, while 70 + 1 + 9 = 80 fits
  // because the two share the room, 40 each. "x" and "y" need 11: "t" and "splits.txt".
  const Case cases[] = {
      {{"b.tre"}, "a.tre", true},
      {{"x"}, "y", true},
      {{"boot/primates.boottrees"}, "primates.treefile", true},
      {{"run1.t", "run2.t"}, "con.tre", true},
      {{std::string(40, 'b')}, std::string(31, 'a'), true},
      {{std::string(70, 'b')}, "a", true},
      {{std::string(40, 'b')}, std::string(32, 'a'), false},
      {{std::string(300, 'b')}, "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trees[0].size());
    const ReportNames names = NamesOfJob(c.trees, c.best);
    for (const std::string& name : {names.kespTrees, names.kespSplits}) {
      EXPECT_GE(name.size(), 1u);
      EXPECT_LE(name.size(), 40u);
      EXPECT_EQ(name.find('/'), std::string::npos);
      EXPECT_NE(name, "store.tmp");
      EXPECT_NE(name, "datafile.out");
      EXPECT_NE(name, "report.txt");
    }
    EXPECT_NE(names.kespTrees, names.kespSplits);
    std::string header = kespHeader;
    header.replace(header.find("{T}"), 3, names.kespTrees);
    header.replace(header.find("{S}"), 3, names.kespSplits);
    const std::string named = NamedStart(header, names);
    EXPECT_NE(named.find(" Trees input from " + names.trees + "\r\n"), std::string::npos);
    EXPECT_NE(named.find(" splits from the best tree " + names.best + "\r\n"), std::string::npos);
    // Equal sizes are what NameReport needs to write over the report where it stands. A job that
    // is too long keeps the default names: its lines are still named, but the text changes its
    // length.
    EXPECT_EQ(named.size() == header.size(), c.inPlace);
  }
}

}  // namespace
}  // namespace kesp_support
