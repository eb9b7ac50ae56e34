#include "import/taxon_numbering.h"

#include <gtest/gtest.h>

namespace kesp_import {
namespace {

SourceTree Leaves(std::vector<std::string> names) {
  SourceTree tree;
  tree.shape.push_back(ShapeOpen);
  for (std::size_t k = 0; k < names.size(); ++k) tree.shape.push_back(static_cast<int>(k));
  tree.shape.push_back(ShapeClose);
  tree.leafNames = std::move(names);
  return tree;
}

TEST(TaxonNumberingTest, FirstTreeNumbersItsLeavesInOrder) {
  TaxonNumbering numbering;
  std::string error;
  ASSERT_TRUE(
      NumberFromTree(Leaves({"Gus", "Ana", "taxon b"}), "the first tree", &numbering, &error));
  EXPECT_EQ(numbering.names, (std::vector<std::string>{"Gus", "Ana", "taxon b"}));
  EXPECT_EQ(NumberOf(numbering, "Ana"), 2);
  EXPECT_EQ(NumberOf(numbering, "taxon b"), 3);
  EXPECT_EQ(NumberOf(numbering, "taxon_b"), 3);
  EXPECT_EQ(NumberOf(numbering, "ana"), 2);
  EXPECT_EQ(NumberOf(numbering, "Anna"), 0);
  EXPECT_FALSE(NumberFromTree(Leaves({"a", "b", "a"}), "x", &numbering, &error));
  EXPECT_EQ(error, "taxon a stands twice in the tree");
}

TEST(TaxonNumberingTest, ListsGiveOneNamePerLineOrATable) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"names, LF", "Ana\nBo\nCy\n", {"Ana", "Bo", "Cy"}},
      {"names, CR LF, no end at the last line", "Ana\r\nBo\r\nCy", {"Ana", "Bo", "Cy"}},
      {"blanks around names and empty lines skipped",
       "  Homo sapiens \n\n\tPan\n \n",
       {"Homo sapiens", "Pan"}},
      {"the table written by --taxa-out",
       "1\tHomo sapiens\n2\tPan\n3\tGorilla\n",
       {"Homo sapiens", "Pan", "Gorilla"}},
      {"a tab in a name that is no table line", "a\tb\nc\n", {"a\tb", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TaxonNumbering numbering;
    std::string error;
    ASSERT_TRUE(NumberFromList(c.text, "the list", &numbering, &error)) << error;
    EXPECT_EQ(numbering.names, c.names);
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(NumberOf(numbering, c.names[k]), static_cast<int>(k + 1));
    }
  }
}

TEST(TaxonNumberingTest, ListsWithoutNamesOrWithRepeatsAreRefused) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "no taxon names"},
      {" \n\r\n", "no taxon names"},
      {"Ana\nBo\n\nAna\n", "line 4: taxon Ana is listed twice"},
      {"Homo sapiens\nHOMO_SAPIENS\n", "line 2: taxon HOMO_SAPIENS is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TaxonNumbering numbering;
    std::string error;
    EXPECT_FALSE(NumberFromList(c.text, "the list", &numbering, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(TaxonNumberingTest, EveryTreeMustHoldExactlyTheNumberedTaxa) {
  TaxonNumbering numbering;
  std::string error;
  ASSERT_TRUE(NumberFromTree(Leaves({"a", "b", "c", "d"}), "the first tree of one.tre", &numbering,
                             &error));
  struct Case {
    std::vector<std::string> leaves;
    const char* error;  // empty when the tree passes
  };
  const Case cases[] = {
      {{"d", "c", "b", "a"}, ""},
      {{"a", "b", "d"}, "lacks taxon c"},
      {{"a", "b", "c", "d", "e"}, "has taxon e, which the first tree of one.tre does not have"},
      {{"A", "b", "C", "d"}, ""},
      {{"a", "b", "B", "c", "d"}, "has taxon B twice"},
      {{"a", "b", "c", "d", "b"}, "has taxon b twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.leaves));
    std::string fault;
    EXPECT_EQ(CheckTreeTaxa(numbering, Leaves(c.leaves), &fault), std::string(c.error).empty());
    EXPECT_EQ(fault, c.error);
  }
}

TEST(TaxonNumberingTest, TheTableShowsEveryNameOnOneLineAndReadsItBack) {
  struct Case {
    const char* what;
    std::string name;
    const char* shown;
  };
  const Case cases[] = {
      {"a tab", "a\tb", "a\\tb"},
      {"a line feed", "a\nb", "a\\nb"},
      {"a carriage return", "a\rb", "a\\rb"},
      {"a backslash", "a\\b", "a\\\\b"},
      {"a backslash before t", "a\\tb", "a\\\\tb"},
      {"a backslash at the end", "a\\", "a\\\\"},
      {"a quote", "O'Brien", "O'Brien"},
      {"a comma and a blank", "a, b", "a, b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ShownName(c.name), c.shown);
    EXPECT_EQ(UnescapedName(c.shown), c.name);
    TaxonNumbering numbering;
    std::string error;
    ASSERT_TRUE(NumberFromList("1\t" + std::string(c.shown) + "\n2\tBo\n", "t", &numbering, &error))
        << error;
    EXPECT_EQ(numbering.names, (std::vector<std::string>{c.name, "Bo"}));
  }
  // A table of before these escapes: a backslash before another character stands for itself,
  // and a name on a line of its own is taken as it stands.
  EXPECT_EQ(UnescapedName("C:\\x\\"), "C:\\x\\");
  TaxonNumbering numbering;
  std::string error;
  ASSERT_TRUE(NumberFromList("a\\tb\n", "t", &numbering, &error));
  EXPECT_EQ(numbering.names, (std::vector<std::string>{"a\\tb"}));
  EXPECT_FALSE(NumberFromList("1\ta\\nb\n2\ta\\nb\n", "t", &numbering, &error));
  EXPECT_EQ(error, "line 2: taxon a\\nb is listed twice");
}

}  // namespace
}  // namespace kesp_import
