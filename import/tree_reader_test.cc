#include "import/tree_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "import/import_test_util.h"

namespace kesp_import {
namespace {

// A tree written back with its names: "((taxon a,b),c)".
std::string Shown(const SourceTree& tree) {
  std::string text;
  bool needComma = false;
  for (int item : tree.shape) {
    if (item == ShapeClose) {
      text += ")";
      needComma = true;
      continue;
    }
    if (needComma) text += ",";
    if (item == ShapeOpen) {
      text += "(";
      needComma = false;
    } else {
      text += tree.leafNames.at(static_cast<std::size_t>(item));
      needComma = true;
    }
  }
  return text;
}

std::vector<std::string> ReadShown(const std::string& text, std::string* error) {
  SourceFile file;
  file.path = "trees.txt";
  std::vector<std::string> shown;
  if (!ReadTreeText(text, &file, error)) return {"failed"};
  for (const SourceTree& tree : file.trees) shown.push_back(Shown(tree));
  return shown;
}

TEST(TreeReaderTest, ReadsNewickAsOtherProgramsWriteIt) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> trees;
  };
  const Case cases[] = {
      {"quotes, lengths and support labels",
       "(('taxon a':0.1,b:0.2)95:0.3,c:1e-3,(d,e)80);\n",
       {"((taxon a,b),c,(d,e))"}},
      {"line breaks, blanks and comments inside a tree",
       "(\n  (b , 'taxon a')[a comment]\n,\n c:2.5E-2 ,(e,d)1:1)\n;\n",
       {"((b,taxon a),c,(e,d))"}},
      {"branch lengths in every number form",
       "((a:1e-3,b:2.5E-02):1.0e+01,c:.5,d:7);",
       {"((a,b),c,d)"}},
      {"inner labels that are names, not taxa", "((a,b)left,(c,d)right)root;", {"((a,b),(c,d))"}},
      {"numbers as leaf names and as support values",
       "(1,2,(3,4)90);(2,(1,3)100,4);",
       {"(1,2,(3,4))", "(2,(1,3),4)"}},
      {"a quote inside a quoted name; an unquoted underscore kept as written",
       "('O''Brien x',b_c,('d_e',e));",
       {"(O'Brien x,b_c,(d_e,e))"}},
      // The library stopped the whole process on an empty comment inside a tree.
      {"empty and nested comments", "((a,b)[],c,[](d[[x]],e)[&&NHX:S=1]);", {"((a,b),c,(d,e))"}},
      {"nodes of one child, which would repeat a cluster",
       "(((a)),b,((c,d)),((e)));",
       {"(a,b,(c,d),e)"}},
      {"a single leaf", "(a);", {"a"}},
      {"one tree per line, as bootstrap files hold them",
       "((a,b),c,d);\r\n((a,c),b,d);\r\n((a,d),b,c);\r\n",
       {"((a,b),c,d)", "((a,c),b,d)", "((a,d),b,c)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(ReadShown(c.text, &error), c.trees);
    EXPECT_EQ(error, "");
  }
}

TEST(TreeReaderTest, ReadsNexusTreesBlocks) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> trees;
  };
  const Case cases[] = {
      {"a TRANSLATE table with quoted names, [&U] and [&R], comments",
       "#NEXUS\n[written by hand]\nbegin trees;\n"
       "  translate 1 'Homo sapiens', 2 Pan, 3 Gorilla [great ape], 4 Pongo, 5 Hylobates;\n"
       "  tree one = [&U] ((1:0.1,2:2e-2)0.95:0.1,3,(4,5));\n"
       "  tree two = [&R] (1,(2,(3,(4,5))));\n"
       "end;\n",
       {"((Homo sapiens,Pan),Gorilla,(Pongo,Hylobates))",
        "(Homo sapiens,(Pan,(Gorilla,(Pongo,Hylobates))))"}},
      {"an empty comment inside a tree, brackets inside a quoted name",
       "#NEXUS\nbegin trees;\n tree t = [] (('a [1]',b)[],c);\nend;\n",
       {"((a [1],b),c)"}},
      {"a TAXA block and trees that number its taxa",
       "#nexus\nbegin taxa; dimensions ntax=4; taxlabels Ana Bo Cy Dee; end;\n"
       "begin trees; tree a = (1,2,(3,4)); tree b = (Dee,(Cy,Bo),Ana); end;\n",
       {"(Ana,Bo,(Cy,Dee))", "(Dee,(Cy,Bo),Ana)"}},
      {"names without TAXA block or TRANSLATE, two TREES blocks",
       "#NEXUS\nbegin trees; tree x = ((a,b),c); end;\nbegin trees; tree y = (a,(b,c)); end;\n",
       {"((a,b),c)", "(a,(b,c))"}},
      {"quoted names and labels that hold punctuation among other characters",
       "#NEXUS\nbegin trees;\n tree t = ((a,'b (x)')'x(y)',('c, d','e''s'),f);\nend;\n",
       {"((a,b (x)),(c, d,e's),f)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(ReadShown(c.text, &error), c.trees);
    EXPECT_EQ(error, "");
  }
}

TEST(TreeReaderTest, FaultsNameTheTreeOrTheLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* errorStart;
  };
  const Case cases[] = {
      {"unbalanced parentheses in the second tree", "((a,b),c);\n((a,b),c;\n",
       "tree 2: 1 '(' without their ')'"},
      {"text that is no tree after the first", "((a,b),c);\ngarbage;\n", "tree 2: "},
      {"a last tree without its ';'", "((a,b),c);\n((a,b),c)\n", "tree 2: no ';' at its end"},
      {"a NEXUS tree without its ';' before the next",
       "#NEXUS\nbegin trees;\n tree a = ((a,b),c);\n tree b = ((a,c),b)\n tree c = "
       "((a,b),c);\nend;\n",
       "tree 2: no ';' at its end"},
      {"a NEXUS tree without its ';' before the block's end",
       "#NEXUS\nbegin trees;\n tree a = ((a,b),c);\n tree b = ((a,c),b)\nend;\n",
       "tree 2: no ';' at its end"},
      {"a NEXUS tree without its ';' at the end of the file",
       "#NEXUS\nbegin trees;\n tree a = [&U] ((a,b),c);\n tree 'b;c' = ((a,c),b)",
       "tree 2: no ';' at its end"},
      {"a ')' too many", "((a,b),c));\n", "tree 1: a ')' without its '('"},
      {"an unclosed quote", "((a,'b),c);\n", "tree 1: a quoted name without"},
      {"an unclosed comment", "((a,b),c)[;\n", "tree 1: a comment without its ']'"},
      {"a taxon twice in one tree", "((a,b),a);\n", "tree 1: Taxon number 1"},
      // The library's parse of these once left its nodes behind (a leak under the sanitizer).
      {"a branch length left empty", "((a,b),c);\n(a,b):;\n", "tree 2: "},
      // strtod passes over a vertical tab, which is no blank of Newick's (a fuzz finding).
      {"a branch length behind a vertical tab", "((a,b),c:\v2.5E-2);\n",
       "tree 1: Expecting a number as a branch length"},
      {"a branch length left empty in NEXUS", "#NEXUS\nbegin trees;\n tree t = ((a,b),c):;\nend;\n",
       "line 3, column "},
      {"an unknown taxon in a NEXUS tree",
       "#NEXUS\nbegin taxa; dimensions ntax=2; taxlabels a b;"
       " end;\nbegin trees;\n tree t = (a,(b,c));\nend;\n",
       "line 4, column "},
      // The library takes a quoted word of one of ( ) , ; : for that character; a label ')'
      // stopped the process inside it (a segmentation fault).
      {"a quoted ')' as a label", "#NEXUS\nbegin trees;\n tree t = ((a,b),(c,d)')',e);\nend;\n",
       "line 3, column 23: a quoted name or label of one punctuation character (')')"},
      {"a quoted '(' as a label", "#NEXUS\nbegin trees;\n tree t = ((a,b)'(',(c,d),e);\nend;\n",
       "line 3, column 17: a quoted name or label of one punctuation character ('(')"},
      {"a quoted ',' between names", "#NEXUS\nbegin trees;\n tree t = ((a ',' b),c,d);\nend;\n",
       "line 3, column 15: a quoted name or label of one punctuation character (',')"},
      {"a quoted ':' after a line in a quote",
       "#NEXUS\nbegin trees;\n tree 'two\nlines' = ((a,b)':',c,d);\nend;\n",
       "line 4, column 16: a quoted name or label of one punctuation character (':')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SourceFile file;
    file.path = "bad.tre";
    std::string error;
    EXPECT_FALSE(ReadTreeText(c.text, &file, &error));
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(TreeReaderTest, EmptyAndBlankFilesHoldNoTrees) {
  for (const char* text : {"", " \n\r\n\t", "[only a comment]\n"}) {
    SourceFile file;
    std::string error;
    EXPECT_TRUE(ReadTreeText(text, &file, &error)) << error;
    EXPECT_TRUE(file.trees.empty());
  }
}

TEST(TreeReaderTest, DetectsNexusByItsHeaderInAnyCase) {
  EXPECT_EQ(DetectTreeFileForm("#NEXUS\nbegin trees;"), TreeFileForm::Nexus);
  EXPECT_EQ(DetectTreeFileForm("\r\n  #Nexus"), TreeFileForm::Nexus);
  EXPECT_EQ(DetectTreeFileForm("#NEXU"), TreeFileForm::Newick);
  EXPECT_EQ(DetectTreeFileForm("[#NEXUS] ((a,b),c);"), TreeFileForm::Newick);
  EXPECT_EQ(DetectTreeFileForm(""), TreeFileForm::Newick);
}

// The library writes progress and warnings unless told not to; the converted file goes to
// the standard output, so nothing else may.
TEST(TreeReaderTest, WritesNothingToStandardOutputOrError) {
  test::ScratchDir dir;
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  std::FILE* sink = std::fopen("captured.txt", "w+");
  ASSERT_NE(sink, nullptr);
  dup2(fileno(sink), 1);
  dup2(fileno(sink), 2);
  SourceFile newick, nexus;
  std::string error;
  bool newickRead = ReadTreeText("((a,b),c,(d,e)90)node;\n((a,b),a);\n", &newick, &error);
  bool nexusRead = ReadTreeText(
      "#NEXUS\nbegin trees; translate 1 a, 2 b, 3 c; tree t = [&U] ((1,2),3); end;\n"
      "begin unknown; whatever; end;\n",
      &nexus, &error);
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::fclose(sink);
  EXPECT_FALSE(newickRead);
  EXPECT_TRUE(nexusRead) << error;
  EXPECT_EQ(test::ReadFile("captured.txt"), "");
}

TEST(TreeReaderTest, ReadsBootstrapFilesOfRealPrograms) {
  struct Case {
    const char* fixture;
    std::size_t trees;
  };
  for (const Case& c :
       {Case{"iqtree_primates8.boottrees", 20}, Case{"raxml_primates8.bootstrap", 20}}) {
    SCOPED_TRACE(c.fixture);
    SourceFile file;
    std::string error;
    ASSERT_TRUE(ReadTreeText(test::Fixture(c.fixture), &file, &error)) << error;
    ASSERT_EQ(file.trees.size(), c.trees);
    for (const SourceTree& tree : file.trees) {
      std::vector<std::string> names = tree.leafNames;
      std::sort(names.begin(), names.end());
      EXPECT_EQ(names,
                (std::vector<std::string>{"Ana", "Bo", "Cy", "Dee", "Eva", "Fin", "Gus", "Hal"}));
    }
  }
}

TEST(TreeReaderTest, UnreadableFilesGiveTheSystemsReason) {
  test::ScratchDir dir;
  std::string text, error;
  EXPECT_FALSE(ReadWholeFile("absent.tre", &text, &error));
  EXPECT_EQ(error, "No such file or directory");
  ASSERT_EQ(mkdir("folder", 0755), 0);
  EXPECT_FALSE(ReadWholeFile("folder", &text, &error));
  EXPECT_EQ(error, "Is a directory");
  test::WriteFile("ok.tre", "(a,b);\r\n");
  EXPECT_TRUE(ReadWholeFile("ok.tre", &text, &error));
  EXPECT_EQ(text, "(a,b);\r\n");
}

}  // namespace
}  // namespace kesp_import
