#include "import/pattern_explain.h"

#include <gtest/gtest.h>

namespace kesp_import {
namespace {

TaxonNumbering Table(const char* text) {
  TaxonNumbering numbering;
  std::string error;
  EXPECT_TRUE(NumberFromList(text, "table", &numbering, &error)) << error;
  return numbering;
}

TEST(PatternExplainTest, NamesEachSideOfAPattern) {
  TaxonNumbering numbering = Table("1\tAna\n2\tBo\n3\tCy\n4\tDee\n");
  struct Case {
    const char* pattern;
    const char* text;
  };
  const Case cases[] = {
      {"0110",
       "Pattern 0110 over 4 taxa\n"
       "Inside (1), 2 taxa:\n  2\tBo\n  3\tCy\n"
       "Outside (0), 2 taxa:\n  1\tAna\n  4\tDee\n"},
      {"1000",
       "Pattern 1000 over 4 taxa\n"
       "Inside (1), 1 taxon:\n  1\tAna\n"
       "Outside (0), 3 taxa:\n  2\tBo\n  3\tCy\n  4\tDee\n"},
      {"11?x",
       "Pattern 11?x over 4 taxa\n"
       "Inside (1), 2 taxa:\n  1\tAna\n  2\tBo\n"
       "Left open (other characters), 2 taxa:\n  3\tCy\n  4\tDee\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    std::string text, error;
    ASSERT_TRUE(ExplainPattern(numbering, c.pattern, &text, &error)) << error;
    EXPECT_EQ(text, c.text);
  }
}

TEST(PatternExplainTest, APatternOfAnotherLengthIsRefused) {
  TaxonNumbering numbering = Table("Ana\nBo\nCy\n");
  for (const char* pattern : {"01", "0110", ""}) {
    SCOPED_TRACE(pattern);
    std::string text, error;
    EXPECT_FALSE(ExplainPattern(numbering, pattern, &text, &error));
    EXPECT_EQ(error, "the pattern has " + std::to_string(std::string(pattern).size()) +
                         " characters; the table holds 3 taxa");
  }
}

}  // namespace
}  // namespace kesp_import
