#include "analysis/pattern_tally.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesp {
namespace {

std::string TextOf(const PatternTally& tally, std::size_t i) {
  char text[PatternTally::MaxLength];
  return std::string(tally.Pattern(i, text));
}

// Patterns that differ in one character, in their length only, or in holding characters other
// than '0' and '1' are all distinct, and each keeps its own text and sum.
TEST(PatternTally, KeepsNearPatternsApart) {
  std::string ones(100, '1'), at55(100, '1'), at64(100, '1'), at65(100, '1'), at100(100, '1');
  at55[54] = '0';
  at64[63] = '0';
  at65[64] = '0';
  at100[99] = '0';
  const std::vector<std::string> patterns = {"",
                                             "0",
                                             "00",
                                             "000",
                                             "1",
                                             "01",
                                             "010",
                                             "0100",
                                             "01?0",
                                             "01x0",
                                             "01 0",
                                             "?",
                                             ones,
                                             at55,
                                             at64,
                                             at65,
                                             at100,
                                             ones.substr(0, 99),
                                             ones.substr(0, 64),
                                             ones.substr(0, 65)};
  PatternTally tally;
  for (int round = 1; round <= 3; ++round) {
    for (std::size_t i = 0; i < patterns.size(); ++i) tally.Add(patterns[i], 1.0 + i);
  }
  ASSERT_EQ(tally.Count(), patterns.size());
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    SCOPED_TRACE("'" + patterns[i] + "'");
    EXPECT_EQ(TextOf(tally, i), patterns[i]);
    EXPECT_EQ(tally.Sum(i), 3.0 * (1.0 + i));
  }
}

// Many patterns, forcing the table to grow and the entries over several blocks, against a
// plain map: the same order of first appearance and the same sums, and again after Clear.
TEST(PatternTally, ManyPatternsInOrderOfFirstAppearance) {
  std::mt19937_64 random(97);
  PatternTally tally;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    tally.Clear();
    std::vector<std::string> order;
    std::unordered_map<std::string, double> sums;
    for (int r = 0; r < 120000; ++r) {
      // One of 120,000 patterns, so that over a third of the records repeat one.
      std::uint64_t k = random() % 120000;
      std::uint64_t bits[2] = {k * 0x9E3779B97F4A7C15ull, k % 64};
      std::string pattern(100, '0');
      for (int t = 0; t < 100; ++t) {
        if ((bits[t / 64] >> (t % 64)) & 1) pattern[t] = '1';
      }
      if (r % 1000 == 0) pattern[r % 100] = '?';
      double weight = 1.0 / (1 + r % 7);
      auto [it, fresh] = sums.try_emplace(pattern, weight);
      if (fresh) {
        order.push_back(pattern);
      } else {
        it->second += weight;
      }
      tally.Add(pattern, weight);
    }
    ASSERT_EQ(tally.Count(), order.size());
    EXPECT_GT(order.size(), 65536u);  // two blocks of entries
    EXPECT_LT(order.size(), 90000u);
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (TextOf(tally, i) != order[i] || tally.Sum(i) != sums[order[i]]) {
        FAIL() << "entry " << i << ": " << TextOf(tally, i) << " " << tally.Sum(i);
      }
    }
  }
}

// A million distinct patterns of 100 taxa, the most a split over 10,000 random trees stores,
// fit in well under the run's 64 MB.
TEST(PatternTally, MillionPatternsTakeAboutThirtyTwoMegabytes) {
  PatternTally tally;
  std::string pattern(100, '0');
  for (std::uint32_t r = 0; r < 1000000; ++r) {
    for (int t = 0; t < 20; ++t) pattern[t * 5] = ((r >> t) & 1) ? '1' : '0';
    tally.Add(pattern, 1.0);
  }
  EXPECT_EQ(tally.Count(), 1000000u);
  EXPECT_LT(tally.MemoryBytes(), 34u << 20);
}

TEST(PatternTally, PatternLongerThanAllTaxaStops) {
  PatternTally tally;
  EXPECT_EXIT(tally.Add(std::string(PatternTally::MaxLength + 1, '0'), 1.0),
              ::testing::ExitedWithCode(201), "");
}

}  // namespace
}  // namespace kesp
