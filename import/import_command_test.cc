#include "import/import_command.h"

#include <gtest/gtest.h>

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
  WriteFile("wide.nwk", StarTree(101));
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
      {{"wide.nwk"}, "kesp-import: wide.nwk: 101 taxa; KESP reads at most 100 taxa\n"},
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

}  // namespace
}  // namespace kesp_import
