// Other programs' bootstrap trees converted by kesp-import and analysed by KESP itself: the
// support on KESP's report must be the share of replicates whose trees hold the split,
// counted here straight from the Newick text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "import/import_test_util.h"

namespace kesp_import {
namespace {

using test::Entries;
using test::HoldsSplit;
using test::NameSet;
using test::NewickTrees;
using test::ParsedTree;

// The support line of KESP's form: the percentage in 8 characters with 2 decimals, a blank,
// the pattern.
std::string SupportLine(double percent, const std::string& pattern) {
  char field[32];
  std::snprintf(field, sizeof field, "%8.2f", percent);
  return field + (" " + pattern);
}

// The pattern of a split over the numbering that kesp-import wrote to its taxa table.
std::string PatternOf(const NameSet& inside, const std::string& table) {
  std::string pattern;
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t tab = table.find('\t', start);
    std::size_t end = table.find('\n', start);
    pattern += inside.count(table.substr(tab + 1, end - tab - 1)) ? '1' : '0';
    start = end + 1;
  }
  return pattern;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct Analysis {
  int exitStatus;
  std::vector<std::string> report;
};

// Runs KESP on boot.tre in plain mode for one split typed at the keyboard, unrooted.
Analysis RunKesp(const std::string& pattern) {
  test::ProcessResult run =
      test::RunProcess({KESP_BINARY}, "boot.tre\nreport.txt\nn\n" + pattern + "\ny\nn\n");
  return {run.exitStatus, Lines(test::ReadFile("report.txt"))};
}

// The line of the report's block that follows its second '=' separator: the support line.
std::string ReportedSupport(const std::vector<std::string>& report) {
  int separators = 0;
  for (const std::string& line : report) {
    if (separators == 2) return line;
    if (!line.empty() && line.find_first_not_of('=') == std::string::npos) ++separators;
  }
  return "";
}

struct Scenario {
  const char* what;
  std::vector<std::string> files;  // fixtures, or names of files written by the scenario
  bool perFile;
  bool jackknife;
  std::vector<NameSet> splits;
};

void CheckScenario(const Scenario& s) {
  SCOPED_TRACE(s.what);
  std::vector<std::string> args = {KESP_IMPORT_BINARY, "-o", "boot.tre", "--taxa-out", "taxa.tsv"};
  if (s.perFile) args.push_back("--per-file");
  if (s.jackknife) args.push_back("--jackknife");
  // Replicates as the count here sees them.
  std::vector<std::vector<ParsedTree>> replicates;
  for (const std::string& file : s.files) {
    std::string path = test::FileExists(file) ? file : test::FixturePath(file);
    args.push_back(path);
    std::vector<ParsedTree> trees = NewickTrees(test::ReadFile(path));
    if (s.perFile) {
      replicates.push_back(trees);
    } else {
      for (const auto& tree : trees) replicates.push_back({tree});
    }
  }
  test::ProcessResult converted = test::RunProcess(args, "");
  ASSERT_EQ(converted.exitStatus, 0) << converted.err;
  std::string table = test::ReadFile("taxa.tsv");
  std::size_t treeCount = 0;
  for (const auto& replicate : replicates) treeCount += replicate.size();

  for (const NameSet& inside : s.splits) {
    std::string pattern = PatternOf(inside, table);
    SCOPED_TRACE(pattern);
    double sum = 0;
    for (const auto& replicate : replicates) {
      int holding = 0;
      for (const ParsedTree& tree : replicate) holding += HoldsSplit(tree, inside);
      sum += static_cast<double>(holding) / static_cast<double>(replicate.size());
    }
    Analysis analysis = RunKesp(pattern);
    EXPECT_EQ(analysis.exitStatus, 0);
    ASSERT_GT(analysis.report.size(), 16u);
    EXPECT_EQ(analysis.report[14], std::to_string(treeCount) + " Trees input from boot.tre");
    EXPECT_EQ(analysis.report[16],
              std::to_string(replicates.size()) +
                  (s.jackknife ? " jackknife replicates" : " bootstrap replicates"));
    EXPECT_EQ(ReportedSupport(analysis.report),
              SupportLine(sum / static_cast<double>(replicates.size()) * 100, pattern));
  }
}

TEST(ImportEndToEndTest, KespFindsTheSupportCountedInTheNewickTrees) {
  const NameSet abcd = {"Ana", "Bo", "Cy", "Dee"}, ab = {"Ana", "Bo"}, cd = {"Cy", "Dee"},
                ef = {"Eva", "Fin"}, gh = {"Gus", "Hal"}, bcd = {"Bo", "Cy", "Dee"};
  const Scenario scenarios[] = {
      {"IQ-TREE bootstrap trees with branch lengths",
       {"iqtree_primates8.boottrees"},
       false,
       false,
       {abcd, ab, ef, gh, bcd}},
      {"RAxML bootstrap trees", {"raxml_primates8.bootstrap"}, false, false, {abcd, ab, cd, bcd}},
      {"each program's file one jackknife replicate of 20 equally good trees",
       {"iqtree_primates8.boottrees", "raxml_primates8.bootstrap"},
       true,
       true,
       {abcd, ab, bcd}},
  };
  for (const Scenario& s : scenarios) {
    test::ScratchDir dir;
    CheckScenario(s);
  }
}

// Names holding what KESP counts in a tree file (a lowercase f ends a replicate, '#' ends its
// comment, ';' ends a tree, 'j' marks jackknife, a CR ends a line, a character 26 the data) or
// beginning as its tree and replicate lines do stand in the taxa comment without changing KESP's
// counts.
TEST(ImportEndToEndTest, NamesThatKespWouldCountLeaveTheCountsAlone) {
  test::ScratchDir dir;
  test::WriteFile("odd.nwk",
                  "(('f;#j','tree frog'):0.1,'[Trees x]',(utrecht,'jack''s f')90,"
                  "'cr\rtree (1,2,3,4,5,6,7,8,9);\x1a');\n"
                  "('f;#j',('tree frog','[Trees x]')0.5,(utrecht,'jack''s f'),"
                  "'cr\rtree (1,2,3,4,5,6,7,8,9);\x1a');\n"
                  "(('f;#j','[Trees x]'),'tree frog',utrecht,'jack''s f',"
                  "'cr\rtree (1,2,3,4,5,6,7,8,9);\x1a');\n");
  CheckScenario({"odd names",
                 {"odd.nwk"},
                 false,
                 false,
                 {{"f;#j", "tree frog"}, {"utrecht", "jack's f"}, {"f;#j", "[Trees x]"}}});
}

// Names as the user's files write them: a taxa table that reads back whatever a quoted name
// holds, messages on one line, an unquoted '_' kept as written.
struct NameCase {
  const char* what;
  const char* written;  // the name as the Newick file writes it
  const char* shown;    // as the taxa table and the messages show it
};

TEST(ImportEndToEndTest, TaxaTablesOfOddNamesReadBackAndMessagesStayOnOneLine) {
  const NameCase cases[] = {
      {"a tab", "'a\tb'", "a\\tb"},
      {"a line feed", "'a\nb'", "a\\nb"},
      {"a carriage return", "'a\rb'", "a\\rb"},
      {"a backslash", "'a\\b'", "a\\\\b"},
      {"a backslash and t", "'a\\tb'", "a\\\\tb"},
      {"a quote", "'O''Brien'", "O'Brien"},
      {"a comma and a blank", "'a, b'", "a, b"},
      {"an unquoted underscore, kept as written", "Extra_taxon", "Extra_taxon"},
      {"a quoted underscore", "'Extra_taxon'", "Extra_taxon"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const std::string name = c.written;
    test::WriteFile("boot.nwk", "((" + name + ",Bo),Cy,Dee);\n(" + name + ",(Bo,Cy),Dee);\n");
    test::ProcessResult first = test::RunProcess(
        {KESP_IMPORT_BINARY, "--taxa-out", "taxa.tsv", "-o", "1.tre", "boot.nwk"}, "");
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(test::ReadFile("taxa.tsv"),
              "1\t" + std::string(c.shown) + "\n2\tBo\n3\tCy\n4\tDee\n");
    test::ProcessResult again =
        test::RunProcess({KESP_IMPORT_BINARY, "--taxa", "taxa.tsv", "-o", "2.tre", "boot.nwk"}, "");
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(test::ReadFile("2.tre"), test::ReadFile("1.tre"));
    test::WriteFile("short.nwk", "((Cy,Bo),Dee);\n");
    test::ProcessResult lacking =
        test::RunProcess({KESP_IMPORT_BINARY, "--taxa", "taxa.tsv", "short.nwk"}, "");
    EXPECT_EQ(lacking.exitStatus, 1);
    EXPECT_EQ(lacking.err,
              "kesp-import: short.nwk: tree 1 lacks taxon " + std::string(c.shown) + "\n");
    test::WriteFile("extra.nwk", "((" + name + ",Bo),Cy,Dee,Eva);\n");
    test::ProcessResult extra =
        test::RunProcess({KESP_IMPORT_BINARY, "-o", "3.tre", "extra.nwk", "boot.nwk"}, "");
    EXPECT_EQ(extra.exitStatus, 1);
    EXPECT_EQ(extra.err, "kesp-import: boot.nwk: tree 1 lacks taxon Eva\n");
    test::WriteFile("twice.nwk", "((" + name + ",Bo),Cy," + name + ");\n");
    test::ProcessResult twice =
        test::RunProcess({KESP_IMPORT_BINARY, "--taxa", "taxa.tsv", "twice.nwk"}, "");
    EXPECT_EQ(twice.exitStatus, 1);
    EXPECT_EQ(std::count(twice.err.begin(), twice.err.end(), '\n'), 1) << twice.err;
  }
}

// A name is shown as the file that fixes the numbering writes it; across files an unquoted '_'
// still matches a blank, and case does not count.
TEST(ImportEndToEndTest, NamesAreShownAsTheFirstFileWritesThem) {
  test::ScratchDir dir;
  test::WriteFile("a.nwk", "((Extra_taxon,Bo),Cy,Dee);\n");
  test::WriteFile("b.nex",
                  "#NEXUS\nbegin trees;\n  tree one = (('extra taxon',Bo),Cy,Dee);\nend;\n");
  test::WriteFile(
      "c.nex",
      "#NEXUS\nbegin taxa;\n  dimensions ntax=4;\n  taxlabels Bo Cy Dee_Dee Extra_taxon;\n"
      "end;\nbegin trees;\n  tree one = ((Extra_taxon,Bo),Cy,Dee_Dee);\nend;\n");
  test::ProcessResult run = test::RunProcess(
      {KESP_IMPORT_BINARY, "--taxa-out", "taxa.tsv", "-o", "t.tre", "a.nwk", "b.nex"}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::ReadFile("taxa.tsv"), "1\tExtra_taxon\n2\tBo\n3\tCy\n4\tDee\n");
  run = test::RunProcess(
      {KESP_IMPORT_BINARY, "--taxa-out", "taxa.tsv", "-o", "t.tre", "b.nex", "a.nwk"}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::ReadFile("taxa.tsv"), "1\textra taxon\n2\tBo\n3\tCy\n4\tDee\n");
  run =
      test::RunProcess({KESP_IMPORT_BINARY, "--taxa-out", "taxa.tsv", "-o", "t.tre", "c.nex"}, "");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(test::ReadFile("taxa.tsv"), "1\tExtra_taxon\n2\tBo\n3\tCy\n4\tDee_Dee\n");
  run = test::RunProcess({KESP_IMPORT_BINARY, "-o", "t.tre", "c.nex", "a.nwk"}, "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.err,
      "kesp-import: a.nwk: tree 1 has taxon Dee, which the first tree of c.nex does not have\n");
}

// A UTF-8 byte-order mark at the start of a file the companion reads is passed over: trees,
// the best tree, the taxa table.
TEST(ImportEndToEndTest, AByteOrderMarkAtTheStartOfAFileIsPassedOver) {
  const std::string mark = "\xef\xbb\xbf";
  struct Case {
    const char* what;
    const char* file;
    std::string text;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Newick trees", "boot.nwk", mark + "((Ana,Bo),Cy,Dee);\n", {"boot.nwk"}},
      {"NEXUS trees",
       "boot.nex",
       mark + "#NEXUS\nbegin trees;\n  tree one = ((Ana,Bo),Cy,Dee);\nend;\n",
       {"boot.nex"}},
      {"a taxa table",
       "taxa.tsv",
       mark + "1\tAna\n2\tBo\n3\tCy\n4\tDee\n",
       {"--taxa", "taxa.tsv", "plain.nwk"}},
      {"a best tree",
       "best.nex",
       mark + "#NEXUS\nbegin trees;\n  tree best = ((Ana,Bo),Cy,Dee);\nend;\n",
       {"--splits-of", "best.nex", "--splits-out", "splits.txt", "plain.nwk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    test::WriteFile("plain.nwk", "((Ana,Bo),Cy,Dee);\n");
    test::WriteFile(c.file, c.text);
    std::vector<std::string> args = {KESP_IMPORT_BINARY, "--taxa-out", "taxa.out", "-o", "t.tre"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    test::ProcessResult run = test::RunProcess(args, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::ReadFile("taxa.out"), "1\tAna\n2\tBo\n3\tCy\n4\tDee\n");
  }
}

// An alignment given where trees belong is named as such, on one line.
TEST(ImportEndToEndTest, AnAlignmentGivenAsTreesIsNamedAsSuch) {
  struct Case {
    const char* file;
    const char* text;
    const char* form;
  };
  const Case cases[] = {
      {"x.phy", " 4 6\nAna  ACGTAC\nBo   ACGTAA\nCy   ACGAAA\nDee  ACAAAA\n", "PHYLIP"},
      {"x.phy", "4 6 I\nAna ACG\nBo ACG\nCy ACG\nDee ACG\nTAC\nTAA\nAAA\nAAA\n", "PHYLIP"},
      {"x.fasta", ">Ana\nACGTAC\n>Bo\nACGTAA\n>Cy\nACGAAA\n>Dee\nACAAAA\n", "FASTA"},
      {"x.nex",
       "#NEXUS\nbegin data;\n  dimensions ntax=4 nchar=6;\n  format datatype=dna;\n  matrix\n"
       "  Ana ACGTAC\n  Bo ACGTAA\n  Cy ACGAAA\n  Dee ACAAAA\n  ;\nend;\n",
       "NEXUS"},
      {"x.nex",
       "#NEXUS\n[an alignment]\nBEGIN CHARACTERS;\n  DIMENSIONS NCHAR=2;\n  MATRIX\n  a AC\n  "
       ";\nEND;\n",
       "NEXUS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::ScratchDir dir;
    test::WriteFile(c.file, c.text);
    test::ProcessResult run = test::RunProcess({KESP_IMPORT_BINARY, "-o", "t.tre", c.file}, "");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "kesp-import: " + std::string(c.file) + ": looks like an alignment (" +
                           c.form + "), not a tree file\n");
    EXPECT_FALSE(test::FileExists("t.tre"));
  }
  // The fixture the worked example's trees were made from.
  test::ScratchDir dir;
  const std::string phylip = test::FixturePath("primates8.phy");
  test::ProcessResult run = test::RunProcess({KESP_IMPORT_BINARY, phylip}, "");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err,
            "kesp-import: " + phylip + ": looks like an alignment (PHYLIP), not a tree file\n");
}

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// An output that is not a regular file (a device, a FIFO, the standard output, a descriptor,
// or a link to one) is written in place, its write errors reported; a link to a regular file
// stays a link, its target replaced whole.
TEST(ImportEndToEndTest, OutputsThatAreNoRegularFilesAreWrittenInPlace) {
  test::ScratchDir dir;
  test::WriteFile("good.nwk", "((a,b),c,(d,e));\n");
  test::ProcessResult plain = test::RunProcess({KESP_IMPORT_BINARY, "good.nwk"}, "");
  ASSERT_EQ(plain.exitStatus, 0) << plain.err;
  const std::string tree = plain.out;
  ASSERT_NE(tree.find("end;\r\n"), std::string::npos);
  ASSERT_EQ(symlink("/dev/stdout", "stdout-link"), 0);
  ASSERT_EQ(symlink("/dev/full", "full-link"), 0);

  // Each name by a link of the test's own first, then as given: a program that replaces what
  // it is given stops the test at the link, before it meets the real /dev/stdout or /dev/full.
  // The standard output is a pipe here.
  for (const char* path : {"stdout-link", "/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(path);
    test::ProcessResult run = test::RunProcess({KESP_IMPORT_BINARY, "-o", path, "good.nwk"}, "");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_EQ(run.out, tree);
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(IsLink("stdout-link"));
  }
  for (const char* path : {"full-link", "/dev/full"}) {
    SCOPED_TRACE(path);
    test::ProcessResult run = test::RunProcess({KESP_IMPORT_BINARY, "-o", path, "good.nwk"}, "");
    ASSERT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              std::string("kesp-import: ") + path + ": cannot write: No space left on device\n");
    EXPECT_EQ(run.out, "");
    ASSERT_TRUE(IsLink("full-link"));
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    ASSERT_TRUE(S_ISCHR(info.st_mode));
  }

  // A device's error leaves the other outputs as they were: the device is written before any
  // file is renamed into place.
  test::WriteFile("out.tre", "older\n");
  test::ProcessResult full = test::RunProcess(
      {KESP_IMPORT_BINARY, "-o", "out.tre", "--taxa-out", "full-link", "good.nwk"}, "");
  EXPECT_EQ(full.exitStatus, 1);
  EXPECT_EQ(full.err, "kesp-import: full-link: cannot write: No space left on device\n");
  EXPECT_EQ(test::ReadFile("out.tre"), "older\n");

  // A FIFO gets the bytes in order; the taxa table beside it is a file as before.
  {
    test::FifoReader reader("fifo");
    test::ProcessResult run = test::RunProcess(
        {KESP_IMPORT_BINARY, "-o", "fifo", "--taxa-out", "taxa.tsv", "good.nwk"}, "");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(reader.Finish(), tree);
    struct stat info;
    ASSERT_EQ(lstat("fifo", &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(test::ReadFile("taxa.tsv"), "1\ta\n2\tb\n3\tc\n4\td\n5\te\n");
  }

  // A link to a regular file in another folder, and one to a file yet to be made: the links
  // stay links, their targets get the new text, no temporary stays in either folder.
  ASSERT_EQ(std::filesystem::create_directory("kept"), true);
  test::WriteFile("kept/out.tre", "older\n");
  ASSERT_EQ(symlink("kept/out.tre", "tree-link"), 0);
  ASSERT_EQ(symlink("../kept/taxa.tsv", "kept/taxa-link"), 0);
  std::vector<std::string> here = Entries(".");
  test::ProcessResult linked = test::RunProcess(
      {KESP_IMPORT_BINARY, "-o", "tree-link", "--taxa-out", "kept/taxa-link", "good.nwk"}, "");
  EXPECT_EQ(linked.exitStatus, 0) << linked.err;
  EXPECT_TRUE(IsLink("tree-link"));
  EXPECT_TRUE(IsLink("kept/taxa-link"));
  EXPECT_EQ(test::ReadFile("kept/out.tre"), tree);
  EXPECT_EQ(test::ReadFile("kept/taxa.tsv"), "1\ta\n2\tb\n3\tc\n4\td\n5\te\n");
  EXPECT_EQ(Entries("."), here);
  EXPECT_EQ(Entries("kept"), (std::vector<std::string>{"out.tre", "taxa-link", "taxa.tsv"}));
}

}  // namespace
}  // namespace kesp_import
