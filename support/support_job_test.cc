#include "support/support_job.h"

#include <gtest/gtest.h>

namespace kesp_support {
namespace {

TEST(SupportJobTest, ACellShowsANameSoThatTheNamesOfACellSplitOneWay) {
  struct Case {
    const char* what;
    std::string name;
    const char* cell;
  };
  const Case cases[] = {
      {"a plain name", "Homo sapiens", "Homo sapiens"},
      {"an underscore as written", "Pan_troglodytes", "Pan_troglodytes"},
      {"a quote inside", "O'Brien", "O'Brien"},
      {"a comma without a blank", "a,b", "a,b"},
      {"a comma and a blank", "a, b", "'a, b'"},
      {"a comma, a blank and a quote", "O'B, c", "'O''B, c'"},
      {"a quote first", "'q", "'''q'"},
      {"a double quote first", "\"q\"", "'\"q\"'"},
      {"a tab", "t\tab", "t\\tab"},
      {"line ends", "a\r\nb", "a\\r\\nb"},
      {"a backslash", "a\\b", "a\\\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cell(c.name), c.cell);
  }
}

TEST(SupportJobTest, TheSmallerSideJoinsItsCellsWithACommaAndABlank) {
  kesp_import::TaxonNumbering numbering;
  numbering.names = {"a, b", "Extra_taxon", "Cy", "Dee", "Eva"};
  char side = 0;
  EXPECT_EQ(SmallerSide(numbering, "11000", &side), "'a, b', Extra_taxon");
  EXPECT_EQ(side, '1');
  EXPECT_EQ(SmallerSide(numbering, "00111", &side), "'a, b', Extra_taxon");
  EXPECT_EQ(side, '0');
}

}  // namespace
}  // namespace kesp_support
