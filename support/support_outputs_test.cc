#include "support/support_outputs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kesp_support {
namespace {

// The row as its columns spell it, the side and names taken from SmallerSide.
std::string PlainRow(const kesp_import::TaxonNumbering& numbering, const std::string& number,
                     const std::string& kind, const std::string& percent,
                     const std::string& pattern) {
  char side = 0;
  std::string names = SmallerSide(numbering, pattern, &side);
  return number + "\t" + kind + "\t" + percent + "\t" + pattern + "\t" + side + "\t" + names + "\n";
}

std::vector<std::string> Named(std::size_t count, const std::string& stem) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < count; ++k) names.push_back(stem + std::to_string(k));
  return names;
}

// Patterns over `taxa` taxa: none on a side, all on one, one taxon alone at each end and at
// the edges of 8 and 64 characters, sides as large as each other, random ones, random ones with
// characters that are neither side, and ones shorter and longer than the numbering.
std::vector<std::string> PatternsOver(std::size_t taxa) {
  std::vector<std::string> patterns = {"", std::string(taxa, '0'), std::string(taxa, '1')};
  for (std::size_t alone : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{63},
                            std::size_t{64}, taxa - 1}) {
    if (alone >= taxa) continue;
    std::string pattern(taxa, '0');
    pattern[alone] = '1';
    patterns.push_back(pattern);
    for (char& c : pattern) c = c == '0' ? '1' : '0';
    patterns.push_back(pattern);
  }
  const std::string half(taxa / 2, '1'), rest(taxa - taxa / 2, '0');
  patterns.push_back(half + rest);
  patterns.push_back(rest + half);
  std::uint64_t state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  for (std::size_t length : {taxa, taxa, taxa, taxa ? taxa - 1 : 0, taxa + 1, taxa + 9}) {
    for (int mixed = 0; mixed < 2; ++mixed) {
      std::string pattern;
      for (std::size_t k = 0; k < length; ++k) {
        const std::uint64_t draw = next() % 16;
        pattern += mixed && draw == 0 ? '?' : mixed && draw == 1 ? '2' : draw % 2 ? '1' : '0';
      }
      patterns.push_back(pattern);
    }
  }
  return patterns;
}

// Each row of the conflicts table holds the smaller side ('1' on a tie) and its taxa in
// numbering order, over numberings whose names fit a slot and ones with a longer name, small
// ones and ones of more than 64 and 128 taxa.
TEST(ConflictRowsTest, EachRowNamesTheTaxaOfItsSmallerSide) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  std::vector<std::string> edge = Named(70, "abcdefghijkl");  // up to 14 characters
  std::vector<std::string> longer = edge;
  longer[69] = "abcdefghijklmno";  // 15 characters: longer than a slot takes
  std::vector<std::string> tabbed = Named(9, "t");
  tabbed[3] = "a\tb";
  tabbed[5] = "line\r\nend";
  const Case cases[] = {
      {"eight short names", {"Ana", "Bo", "Cy", "Dee", "Ed", "Fin", "Gus", "Hal"}},
      {"one taxon", {"Ana"}},
      {"100 taxa", Named(100, "t")},
      {"130 taxa", Named(130, "taxon")},
      {"names as long as a slot takes", edge},
      {"one name longer than a slot", longer},
      {"names with tabs and line ends", tabbed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kesp_import::TaxonNumbering numbering;
    numbering.names = c.names;
    ConflictRows rows(numbering);
    std::string table = "before\n", want = table;
    for (const std::string& pattern : PatternsOver(c.names.size())) {
      rows.Row("12", "conflict", "5.000", pattern, &table);
      want += PlainRow(numbering, "12", "conflict", "5.000", pattern);
    }
    EXPECT_EQ(table, want);
  }
}

}  // namespace
}  // namespace kesp_support
