#include "import/import_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "import/import_test_util.h"

namespace kesp_import {
namespace {

using test::FileExists;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

struct ImportRun {
  int status;
  std::string out;
  std::string err;
};

ImportRun Import(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = RunImport(args, out, err);
  return {status, out.str(), err.str()};
}

// The numbered names 1..n of a star tree over them: "(t1,t2,...)".
std::string StarTree(int taxa) {
  std::string tree = "(";
  for (int k = 1; k <= taxa; ++k) tree += (k > 1 ? ",t" : "t") + std::to_string(k);
  return tree + ");\n";
}

TEST(ImportCommandTest, AnswersHelpVersionAndBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* outStart;
    const char* err;
  };
  const char* kTry = "Try 'kesp-import --help' for more information.\n";
  const Case cases[] = {
      {{"--help"}, 0, "Usage: kesp-import [OPTION]... FILE...\n", ""},
      {{"a.tre", "-h"}, 0, "Usage: kesp-import", ""},
      {{"--version"}, 0, "kesp-import " KESP_IMPORT_VERSION "\n", ""},
      {{}, 1, "", "kesp-import: no tree file given\n"},
      {{"--bogus", "a.tre"}, 1, "", "kesp-import: unknown option --bogus\n"},
      {{"a.tre", "-o"}, 1, "", "kesp-import: option -o needs a value\n"},
      {{"--taxa"}, 1, "", "kesp-import: option --taxa needs a value\n"},
      {{"--explain", "taxa.tsv"},
       1,
       "",
       "kesp-import: option --explain needs a taxa table and a pattern\n"},
      {{"--explain", "taxa.tsv", "0101", "a.tre"},
       1,
       "",
       "kesp-import: --explain takes no tree files and no other options\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ImportRun run = Import(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
    EXPECT_EQ(run.err, c.status == 0 ? std::string() : std::string(c.err) + kTry);
  }
}

TEST(ImportCommandTest, MakesReplicatesOfTreesOrOfFiles) {
  ScratchDir dir;
  WriteFile("one.nwk", "((a:1,b:2)90:1,c,d);\n((a,c),b,d);\n");
  WriteFile("two.tre",
            "#NEXUS\nbegin trees;\n translate 1 d, 2 c, 3 b, 4 a;\n"
            " tree x = [&R] ((4,2),(3,1));\nend;\n");
  const std::string head =
      "#NEXUS\r\nbegin trees;\r\n[Taxa by number:\r\n  1  a\r\n  2  b\r\n  3  c\r\n  4  d\r\n]\r\n";
  ImportRun perTree = Import({"one.nwk", "two.tre"});
  EXPECT_EQ(perTree.status, 0) << perTree.err;
  EXPECT_EQ(perTree.err, "");
  EXPECT_EQ(perTree.out, head +
                             "[Trees from bootstrap replicate #1]\r\n"
                             "tree T_1 = [&U] ((1,2),3,4);\r\n"
                             "[Trees from bootstrap replicate #2]\r\n"
                             "tree T_2 = [&U] ((1,3),2,4);\r\n"
                             "[Trees from bootstrap replicate #3]\r\n"
                             "tree T_3 = [&U] ((1,3),(2,4));\r\n"
                             "end;\r\n");
  ImportRun perFile = Import({"--per-file", "--jackknife", "one.nwk", "two.tre"});
  EXPECT_EQ(perFile.status, 0) << perFile.err;
  EXPECT_EQ(perFile.out, head +
                             "[Trees from jackknife replicate #1]\r\n"
                             "tree T_1 = [&U] ((1,2),3,4);\r\n"
                             "tree T_2 = [&U] ((1,3),2,4);\r\n"
                             "[Trees from jackknife replicate #2]\r\n"
                             "tree T_3 = [&U] ((1,3),(2,4));\r\n"
                             "end;\r\n");
}

TEST(ImportCommandTest, WritesFilesOnlyWhenEverythingWasRead) {
  ScratchDir dir;
  WriteFile("good.nwk", "(('Homo sapiens',Pan),Gorilla,Pongo);\n");
  WriteFile("short.nwk", "((Pan,Gorilla),Pongo);\n");
  ImportRun done = Import({"-o", "out.tre", "--taxa-out", "taxa.tsv", "good.nwk"});
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(ReadFile("out.tre").rfind("#NEXUS\r\n", 0), 0u);
  EXPECT_EQ(ReadFile("taxa.tsv"), "1\tHomo sapiens\n2\tPan\n3\tGorilla\n4\tPongo\n");

  ImportRun failed = Import({"--output=fail.tre", "--taxa-out=fail.tsv", "good.nwk", "short.nwk"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "kesp-import: short.nwk: tree 1 lacks taxon Homo sapiens\n");
  EXPECT_FALSE(FileExists("fail.tre"));
  EXPECT_FALSE(FileExists("fail.tsv"));

  ImportRun dash = Import({"-o", "-", "good.nwk"});
  EXPECT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, ReadFile("out.tre"));
  EXPECT_FALSE(FileExists("-"));

  ImportRun unwritable = Import({"-o", "no/such/dir/out.tre", "good.nwk"});
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_EQ(unwritable.err,
            "kesp-import: no/such/dir/out.tre: cannot write: No such file or directory\n");
}

TEST(ImportCommandTest, FaultsNameTheFileTheTreeAndTheTaxon) {
  ScratchDir dir;
  WriteFile("first.nwk", "((a,b),c,d);\n");
  WriteFile("missing.nwk", "((a,b),c,d);\n((a,b),d);\n");
  WriteFile("extra.nwk", "((a,b),c,d);\n(a,b,c,(d,e));\n");
  WriteFile("broken.nwk", "((a,b),c,d);\n((a,b),c,d;\n");
  WriteFile("empty.nwk", "\n");
  WriteFile("upper.nwk", "((A,B),C,D);\n");
  WriteFile("taxa.txt", "d\nc\nb\na\nx\n");
  WriteFile("widest.nwk", StarTree(100));
  struct Case {
    std::vector<std::string> args;
    const char* err;  // empty when the conversion succeeds
  };
  const Case cases[] = {
      {{"missing.nwk"}, "kesp-import: missing.nwk: tree 2 lacks taxon c\n"},
      {{"first.nwk", "extra.nwk"},
       "kesp-import: extra.nwk: tree 2 has taxon e, which the first tree of first.nwk does not "
       "have\n"},
      {{"first.nwk", "absent.nwk"},
       "kesp-import: absent.nwk: cannot read: No such file or directory\n"},
      {{"."}, "kesp-import: .: cannot read: Is a directory\n"},
      {{"broken.nwk"}, "kesp-import: broken.nwk: tree 2: 1 '(' without their ')'\n"},
      {{"empty.nwk"}, "kesp-import: empty.nwk: no trees found\n"},
      {{"widest.nwk"}, ""},
      {{"first.nwk", "upper.nwk"}, ""},
      {{"--taxa", "taxa.txt", "first.nwk"}, "kesp-import: first.nwk: tree 1 lacks taxon x\n"},
      {{"--taxa", "absent.txt", "first.nwk"},
       "kesp-import: absent.txt: cannot read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ImportRun run = Import(c.args);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, std::string(c.err).empty() ? 0 : 1);
    if (run.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

// A caterpillar over the names prefix1..prefixn, ((((1,2),3),4)...,n), as one line.
std::string Caterpillar(int taxa, const std::string& prefix) {
  std::string tree;
  for (int k = 2; k < taxa; ++k) tree += '(';
  tree += "(" + prefix + "1," + prefix + "2)";
  for (int k = 3; k <= taxa; ++k) tree += "," + prefix + std::to_string(k) + ")";
  return tree;
}

// Trees of any number of taxa convert, by the Newick reader and by the library, numbers of
// many digits and all; a tree file or split file for kesp of more than it reads says so.
TEST(ImportCommandTest, ManyTaxaConvertWithAWordWhereKespCannotReadThem) {
  ScratchDir dir;
  const int taxa = 12345;
  const std::string tree = Caterpillar(taxa, "t") + ";\n";
  WriteFile("wide.nwk", tree + tree);
  WriteFile("best.nwk", tree);
  WriteFile("wide.nex", "#NEXUS\nbegin trees;\ntree one = " + tree + "end;\n");
  WriteFile("wide101.nwk", StarTree(101));
  const std::string warning =
      "kesp-import: warning: " + std::to_string(taxa) +
      " taxa: kesp reads at most 100 taxa (kesp-support takes any number)\n";
  // The caterpillar as written, in numbers: taxon k is tk.
  const std::string described = Caterpillar(taxa, "");
  // The split file (a line of a character per taxon for each of some n branches) once.
  for (const char* file : {"wide.nwk", "wide.nex"}) {
    SCOPED_TRACE(file);
    const bool splitsToo = std::string(file) == "wide.nwk";
    std::vector<std::string> args = {"--taxa-out", "wide.taxa", file};
    if (splitsToo) args.insert(args.begin(), {"--splits-of", "best.nwk", "--splits-out", "w.sp"});
    ImportRun run = Import(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warning);
    EXPECT_NE(run.out.find("tree T_1 = [&U] " + described + ";\r\n"), std::string::npos);
    const std::string taxaTable = ReadFile("wide.taxa");
    EXPECT_NE(taxaTable.find("\n12345\tt12345\n"), std::string::npos);
    if (!splitsToo) continue;
    // Inner branches of the caterpillar: the clades of 2 .. taxa - 2 taxa, innermost first.
    const std::string splits = ReadFile("w.sp");
    ASSERT_EQ(splits.substr(0, splits.find('\r')), std::to_string(taxa - 3));
    EXPECT_EQ(splits.substr(splits.find('\n') + 1, 4), "1100");
    EXPECT_EQ(splits.size(), std::to_string(taxa - 3).size() + 2 +
                                 static_cast<std::size_t>(taxa - 3) * (taxa + 2));
  }
  ImportRun star = Import({"wide101.nwk"});
  EXPECT_EQ(star.status, 0);
  EXPECT_EQ(star.err,
            "kesp-import: warning: 101 taxa: kesp reads at most 100 taxa (kesp-support takes "
            "any number)\n");
  // --explain reads a pattern of any length against the table.
  std::string pattern(static_cast<std::size_t>(taxa), '0');
  pattern[1] = pattern[12343] = '1';
  ImportRun explained = Import({"--explain", "wide.taxa", pattern});
  ASSERT_EQ(explained.status, 0) << explained.err;
  EXPECT_EQ(explained.err, "");
  EXPECT_NE(explained.out.find(
                "Inside (1), 2 taxa:\n  2\tt2\n  12344\tt12344\nOutside (0), 12343 taxa:\n"),
            std::string::npos);
}

TEST(ImportCommandTest, AGivenListFixesTheNumbering) {
  ScratchDir dir;
  WriteFile("trees.nwk",
            "((Homo_sapiens,Pan),Gorilla,Pongo);\n(Pongo,(Pan,Gorilla),'Homo sapiens');\n");
  WriteFile("taxa.txt", "Pongo\nGorilla\nPan\nHomo_sapiens\n");
  ImportRun run = Import({"--taxa", "taxa.txt", "--taxa-out", "taxa.tsv", "trees.nwk"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("tree T_1 = [&U] ((4,3),2,1);\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tree T_2 = [&U] (1,(3,2),4);\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(ReadFile("taxa.tsv"), "1\tPongo\n2\tGorilla\n3\tPan\n4\tHomo_sapiens\n");

  // The table written by --taxa-out serves as the list of the next run, and for --explain.
  ImportRun again = Import({"--taxa", "taxa.tsv", "trees.nwk"});
  EXPECT_EQ(again.out, run.out);
  ImportRun explained = Import({"--explain", "taxa.tsv", "0011"});
  EXPECT_EQ(explained.status, 0) << explained.err;
  EXPECT_EQ(explained.out,
            "Pattern 0011 over 4 taxa\n"
            "Inside (1), 2 taxa:\n  3\tPan\n  4\tHomo_sapiens\n"
            "Outside (0), 2 taxa:\n  1\tPongo\n  2\tGorilla\n");
  ImportRun wrong = Import({"--explain", "taxa.tsv", "00111"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "kesp-import: 00111: the pattern has 5 characters; the table holds 4 taxa\n");
}

// The built program as a user meets it: output on the standard output, messages on the
// standard error, exit status 0 or 1, the standard input read for "-".
TEST(ImportCommandTest, TheProgramBehavesAsAUnixCommand) {
  ScratchDir dir;
  test::ProcessResult help = test::RunProcess({KESP_IMPORT_BINARY, "--help"}, "");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("Usage: kesp-import", 0), 0u);
  EXPECT_EQ(help.err, "");

  test::ProcessResult piped = test::RunProcess({KESP_IMPORT_BINARY, "-"}, "((a,b),c,(d,e));\n");
  EXPECT_EQ(piped.exitStatus, 0) << piped.err;
  EXPECT_EQ(piped.err, "");
  EXPECT_NE(piped.out.find("tree T_1 = [&U] ((1,2),3,(4,5));\r\nend;\r\n"), std::string::npos);

  test::ProcessResult bad = test::RunProcess({KESP_IMPORT_BINARY, "absent.nwk"}, "");
  EXPECT_EQ(bad.exitStatus, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "kesp-import: absent.nwk: cannot read: No such file or directory\n");
}

// --splits-of: one line per inner branch, in the order the clades close, the clade as written
// on the '1' side, a bipartition once.
TEST(ImportCommandTest, SplitsOfTheBestTreeInTheConversionsNumbering) {
  ScratchDir dir;
  WriteFile("boot.nwk", "((Ana,Bo),(Cy,Dee),(Eva,Fin));\n");
  struct Case {
    const char* what;
    const char* best;
    const char* splits;  // the split file with LF for CR LF; empty when refused
    const char* err;
  };
  const Case cases[] = {
      {"unrooted, three at the base", "(Ana,Bo,((Cy,Dee),(Eva,Fin)));",
       "3\n001100\n000011\n001111\n", ""},
      {"a two-way root: its two sides are one split", "((Ana:1,Bo:1)90:1,((Cy,Dee),(Eva,Fin)));",
       "3\n110000\n001100\n000011\n", ""},
      {"rooted on one taxon: no split of a single taxon", "[&R] (Ana,(Bo,((Cy,Dee),(Eva,Fin))));",
       "3\n001100\n000011\n001111\n", ""},
      {"multifurcating, with a node of one child", "((Ana,Bo,Cy),((Dee,Eva,Fin)));", "1\n111000\n",
       ""},
      {"a star tree has no inner branch", "(Ana,Bo,Cy,Dee,Eva,Fin);", "0\n", ""},
      {"NEXUS with a TRANSLATE table",
       "#NEXUS\nbegin trees;\n translate 1 Fin, 2 Eva, 3 Dee, 4 Cy, 5 Bo, 6 Ana;\n"
       " tree best = [&U] ((1,2),(3,4),(5,6));\nend;\n",
       "3\n000011\n001100\n110000\n", ""},
      {"a taxon the trees lack", "((Ana,Bo),(Cy,Dee),(Eva,Gus));", "",
       "kesp-import: best.tre: the best tree has taxon Gus, which the first tree of boot.nwk "
       "does not have\n"},
      {"a taxon missing", "((Ana,Bo),(Cy,Dee),Eva);", "",
       "kesp-import: best.tre: the best tree lacks taxon Fin\n"},
      {"a taxon twice", "((Ana,Bo),(Cy,Dee),(Eva,Fin,Ana));", "",
       "kesp-import: best.tre: the best tree has taxon Ana twice\n"},
      {"a tree that does not parse", "((Ana,Bo),(Cy,Dee),(Eva,Fin)):;", "",
       "kesp-import: best.tre: tree 1: a branch length that is not a number\n"},
      {"a branch length that quotes a line end, shown on one line",
       "((Ana,Bo):'1\n2',(Cy,Dee),(Eva,Fin));", "",
       "kesp-import: best.tre: tree 1: a branch length that is not a number: '1\\n2'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("best.tre", c.best);
    std::remove("splits.txt");
    ImportRun run = Import(
        {"--splits-of", "best.tre", "--splits-out", "splits.txt", "-o", "out.tre", "boot.nwk"});
    EXPECT_EQ(run.err, c.err);
    std::string expected;
    for (const char* k = c.splits; *k != '\0'; ++k)
      expected += *k == '\n' ? "\r\n" : std::string(1, *k);
    EXPECT_EQ(ReadFile("splits.txt"), expected);
    EXPECT_EQ(run.status, expected.empty() ? 1 : 0);
  }
  // With --taxa, the best tree alone.
  WriteFile("taxa.txt", "Fin\nEva\nDee\nCy\nBo\nAna\n");
  WriteFile("best.tre", "((Ana,Bo),(Cy,Dee),(Eva,Fin));");
  ImportRun listed = Import({"--taxa", "taxa.txt", "--splits-of", "best.tre", "--splits-out", "s"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  EXPECT_EQ(ReadFile("s"), "3\r\n000011\r\n001100\r\n110000\r\n");
}

// What real programs write beside their trees: PHYLIP's weights of tied trees, burn-in
// samples, files that are not text at all.
TEST(ImportCommandTest, WeightsBurninAndFilesThatAreNoText) {
  ScratchDir dir;
  WriteFile("tied.outtree",
            "((a,b),c,d);\n((a,c),b,d)[0.5000];\n((a,d),b,c)[0.5000];\n"
            "((a,b),c,d)[0.3333];\n((a,c),b,d)[0.3333];\n((a,d),b,c)[0.3333];\n"
            "((a,b),c,d)[1.0000];\n");
  WriteFile("uneven.outtree", "((a,b),c,d)[0.7500];\n((a,c),b,d)[0.2500];\n");
  WriteFile("open.outtree", "((a,b),c,d)[0.5000];\n((a,c),b,d);\n");
  WriteFile("over.outtree", "((a,b),c,d)[0.5000];\n((a,c),b,d)[0.7500];\n");
  WriteFile("short.outtree", "((a,b),c,d)[0.5000];\n");
  WriteFile("samples.t", "((a,b),c,d);\n((a,c),b,d);\n((a,d),b,c);\n");
  WriteFile("trees.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  WriteFile("trees.bin", std::string("\x7f"
                                     "ELF\x02\x01\x01\x00\x00\x00",
                                     10));
  struct Case {
    std::vector<std::string> args;
    const char* outPart;  // a part of the tree file, or the error
    int status;
  };
  const Case cases[] = {
      {{"tied.outtree"},
       "[Trees from bootstrap replicate #2]\r\ntree T_2 = [&U] ((1,3),2,4);\r\n"
       "tree T_3 = [&U] ((1,4),2,3);\r\n[Trees from bootstrap replicate #3]\r\n"
       "tree T_4 = [&U] ((1,2),3,4);\r\ntree T_5 = [&U] ((1,3),2,4);\r\n"
       "tree T_6 = [&U] ((1,4),2,3);\r\n[Trees from bootstrap replicate #4]\r\n"
       "tree T_7 = [&U] ((1,2),3,4);\r\nend;\r\n",
       0},
      {{"uneven.outtree"},
       "kesp-import: uneven.outtree: tree 1: its weight 0.750000 is not 1/2, as in a replicate "
       "of 2 equally good trees\n",
       1},
      {{"open.outtree"},
       "kesp-import: open.outtree: tree 2 has no weight comment, but the trees from 1 weigh "
       "0.500000 together, not 1\n",
       1},
      {{"over.outtree"},
       "kesp-import: over.outtree: tree 2: its weight 0.750000 does not add up with those of the "
       "trees from 1 to 1\n",
       1},
      {{"short.outtree"},
       "kesp-import: short.outtree: tree 1: the weights of the trees from here to the end add up "
       "to 0.500000, not 1\n",
       1},
      {{"--burnin", "2", "samples.t"},
       "[Trees from bootstrap replicate #1]\r\ntree T_1 = [&U] ((1,2),3,4);\r\nend;\r\n",
       0},
      {{"--burnin=3", "samples.t"},
       "kesp-import: samples.t: 3 trees, none left after --burnin 3\n",
       1},
      {{"--burnin", "x", "samples.t"},
       "kesp-import: option --burnin needs a whole number of trees, not 'x'\n"
       "Try 'kesp-import --help' for more information.\n",
       1},
      {{"trees.gz"},
       "kesp-import: trees.gz: not a tree file: gzip-compressed data; decompress it first "
       "(gunzip)\n",
       1},
      {{"trees.bin"}, "kesp-import: trees.bin: not a tree file: binary data\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ImportRun run = Import(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.err, c.outPart);
    }
  }
}

// Two outputs that are the same file, or an output that is an input, are refused before
// anything is read or written.
TEST(ImportCommandTest, OutputsThatAreEachOtherOrAnInputAreRefused) {
  ScratchDir dir;
  WriteFile("trees.nwk", "((a,b),c,d);\n");
  WriteFile("best.nwk", "((a,b),c,d);\n");
  WriteFile("taxa.txt", "a\nb\nc\nd\n");
  mkdir("sub", 0755);
  symlink("trees.nwk", "link.nwk");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"-o", "x", "--taxa-out", "x", "trees.nwk"},
       "kesp-import: x: the taxa table output (--taxa-out) is also the tree file output (-o)\n"},
      {{"-o", "x", "--taxa-out", "./sub/../x", "trees.nwk"},
       "kesp-import: ./sub/../x: the taxa table output (--taxa-out) is also the tree file output "
       "(-o)\n"},
      {{"-o", "trees.nwk", "trees.nwk"},
       "kesp-import: trees.nwk: the tree file output (-o) is also a tree file\n"},
      {{"-o", "link.nwk", "trees.nwk"},
       "kesp-import: link.nwk: the tree file output (-o) is also a tree file\n"},
      {{"--taxa-out", "taxa.txt", "--taxa", "taxa.txt", "trees.nwk"},
       "kesp-import: taxa.txt: the taxa table output (--taxa-out) is also the taxa list "
       "(--taxa)\n"},
      {{"--splits-of", "best.nwk", "--splits-out", "best.nwk", "trees.nwk"},
       "kesp-import: best.nwk: the split file output (--splits-out) is also the best tree "
       "(--splits-of)\n"},
      {{"--splits-of", "best.nwk", "--splits-out", "s", "--taxa-out", "s", "trees.nwk"},
       "kesp-import: s: the split file output (--splits-out) is also the taxa table output "
       "(--taxa-out)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ImportRun run = Import(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(FileExists("x"));
    EXPECT_FALSE(FileExists("s"));
    EXPECT_EQ(ReadFile("trees.nwk"), "((a,b),c,d);\n");
    EXPECT_EQ(ReadFile("taxa.txt"), "a\nb\nc\nd\n");
  }
}

// KESP reads 1,000,000 trees: a conversion of exactly that many is written, one more is refused
// at the tree that is one too many, across files.
TEST(ImportCommandTest, AMillionTreesAreTakenAndNoMore) {
  ScratchDir dir;
  std::string trees;
  for (int k = 0; k < 500000; ++k) trees += "((a,b),c,d);\n";
  WriteFile("half.nwk", trees);
  WriteFile("one.nwk", "((a,c),b,d);\n");
  ImportRun million = Import({"-o", "million.tre", "half.nwk", "half.nwk"});
  EXPECT_EQ(million.status, 0) << million.err;
  std::string written = ReadFile("million.tre");
  EXPECT_NE(written.find("[Trees from bootstrap replicate #1000000]\r\n"
                         "tree T_1000000 = [&U] ((1,2),3,4);\r\nend;\r\n"),
            std::string::npos);
  ImportRun more = Import({"-o", "more.tre", "half.nwk", "one.nwk", "half.nwk"});
  EXPECT_EQ(more.status, 1);
  EXPECT_EQ(more.err,
            "kesp-import: half.nwk: tree 500000: more than 1000000 trees in all; KESP reads at "
            "most 1000000 trees\n");
  EXPECT_FALSE(FileExists("more.tre"));
}

}  // namespace
}  // namespace kesp_import
