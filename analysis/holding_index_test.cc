#include "analysis/holding_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analysis/split_support.h"
#include "trees/tree_cache.h"

namespace kesp {
namespace {

std::vector<std::uint64_t> Words(const std::vector<std::vector<int>>& sets) {
  std::vector<std::uint64_t> words;
  for (const std::vector<int>& s : sets) {
    TaxonSet t;
    for (int taxon : s) t.Add(taxon);
    words.insert(words.end(), t.word, t.word + TaxonSet::Words);
  }
  return words;
}

TEST(SetsNest, NestedOrApartAgainstCrossing) {
  struct Row {
    const char* name;
    std::vector<std::vector<int>> sets;  // in the order they close
    bool nest;
    std::vector<int> below;  // when they nest: the sets inside each
  };
  // clang-format off
  const Row rows[] = {
      {"none",                                {},                                   true, {}},
      {"a caterpillar",                       {{1, 2}, {1, 2, 3}, {1, 2, 3, 4}},     true, {0, 1, 2}},
      {"two cherries and their parent",       {{1, 2}, {3, 4}, {1, 2, 3, 4}},        true, {0, 0, 2}},
      {"a cherry beside a parent",            {{1, 2}, {3, 4}, {3, 4, 5}, {1, 2, 3, 4, 5}},
                                                                                     true, {0, 0, 1, 3}},
      {"a set twice",                         {{1, 2}, {1, 2}},                      true, {0, 1}},
      {"an empty set",                        {{}, {1, 2}, {3}},                     true, {0, 1, 0}},
      // Nested as sets, but in an order no tree closes its pairs in: a no is safe.
      {"over an older one, apart from newer", {{1, 2}, {3, 4}, {1, 2, 5}},          false, {}},
      {"crossing",                            {{1, 2}, {2, 3}},                      false, {}},
      {"a taxon in two cherries",             {{1, 2}, {2, 3}, {1, 2, 3}},           false, {}},
      {"inside an older, not the newest",     {{1, 2, 3}, {4, 5}, {1, 2}},           false, {}},
      {"crossing below the top",              {{1, 2}, {3, 4}, {1, 3}},              false, {}},
      {"high taxa cross",                     {{70, 99}, {99, 100}},                 false, {}},
      {"high taxa nest",                      {{70, 99}, {65, 70, 99, 100}},         true, {0, 1}},
  };
  // clang-format on
  for (const Row& row : rows) {
    std::vector<std::uint64_t> words = Words(row.sets);
    const int count = static_cast<int>(row.sets.size());
    EXPECT_EQ(SetsNest(words.data(), count), row.nest) << row.name;
    std::vector<std::uint8_t> below(row.sets.size(), 0xFF);
    EXPECT_EQ(SetsNest(words.data(), count, below.data()), row.nest) << row.name;
    if (!row.nest) continue;
    EXPECT_EQ(std::vector<int>(below.begin(), below.end()), row.below) << row.name;
  }
}

// A run record whose tree cache holds `trees` as kept trees.
std::unique_ptr<RunContext> KeptTrees(const std::vector<std::vector<std::vector<int>>>& trees,
                                      std::uint32_t taxa, bool rooted) {
  auto ctx = std::make_unique<RunContext>();
  ctx->taxonCount = taxa;
  ctx->rooted = rooted;
  ctx->treeCount = static_cast<std::uint32_t>(trees.size());
  TreeCache& cache = ctx->treeCache;
  cache.phase = TreeCache::Phase::full;
  cache.fromMemory = true;
  cache.firstSet = {0};
  for (const auto& tree : trees) {
    std::vector<std::uint64_t> words = Words(tree);
    cache.words.insert(cache.words.end(), words.begin(), words.end());
    cache.firstSet.push_back(static_cast<std::uint32_t>(cache.words.size() / TaxonSet::Words));
  }
  return ctx;
}

// What a scan of the tree's clusters in order gives for the split: a match, or conflicts.
struct Scanned {
  bool match = false;
  bool conflict = false;
};
Scanned ScanByDefinition(const std::uint64_t* sets, int count, const SplitSets& split,
                         bool rooted) {
  Scanned s;
  for (int c = 0; c < count; ++c) {
    TaxonSet cluster;
    cluster.word[0] = sets[2 * c];
    cluster.word[1] = sets[2 * c + 1];
    ClusterVerdict v = ClassifyCluster(cluster, split);
    const bool compatible = rooted ? v.rootedCompatible : v.unrootedCompatible;
    if (!compatible) {
      s.conflict = true;
      continue;
    }
    const int kinds = (v.kind00 != 0) + (v.kind01 != 0) + (v.kind10 != 0) + (v.kind11 != 0);
    const bool match = rooted ? (v.kind00 && v.kind11 && kinds == 2)
                              : (kinds == 2 && (v.kind00 || v.kind01) && (v.kind10 || v.kind11));
    if (match) {
      s.match = true;
      return s;
    }
  }
  return s;
}

// On random trees (some naming a taxon twice or leaving taxa out) and random splits (some
// leaving taxa open, some all on one side): where the index says a tree holds the split, the
// scan meets no conflict before its match; where it answers and says no, the scan meets no
// match. Trees come from halving the taxa at random, which nests, and some are then spoilt.
TEST(HoldingIndex, AgreesWithTheScanOfEveryCluster) {
  std::mt19937 random(7);
  for (bool rooted : {false, true}) {
    for (std::uint32_t taxa : {4u, 9u, 64u, 65u, 100u}) {
      std::vector<std::vector<std::vector<int>>> trees;
      for (int t = 0; t < 60; ++t) {
        std::vector<int> all;
        for (int x = 1; x <= static_cast<int>(taxa); ++x) all.push_back(x);
        std::shuffle(all.begin(), all.end(), random);
        // Halve sets down to single taxa; every set of two or more below the whole is a
        // cluster, written in the order its pair would close (halves before the set).
        std::vector<std::vector<int>> order;
        std::function<void(const std::vector<int>&, bool)> halve = [&](const std::vector<int>& s,
                                                                       bool whole) {
          if (s.size() < 2) return;
          const std::size_t cut = 1 + random() % (s.size() - 1);
          halve(std::vector<int>(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut)), false);
          halve(std::vector<int>(s.begin() + static_cast<std::ptrdiff_t>(cut), s.end()), false);
          if (!whole) order.push_back(s);
        };
        halve(all, true);
        if (order.size() > MaxClusters) order.resize(MaxClusters);
        if (t % 5 == 1 && !order.empty()) order[0].push_back(1 + static_cast<int>(random() % taxa));
        if (t % 5 == 2 && order.size() > 2) order[1] = order[2];
        trees.push_back(order);
      }
      auto ctx = KeptTrees(trees, taxa, rooted);
      HoldingIndex index, shared;
      index.Build(*ctx);
      shared.Build(*ctx, 7);  // the trees shared with as many threads as may run: the same tables
      ASSERT_TRUE(index.Built());
      int held = 0, answered = 0;
      for (int s = 0; s < 300; ++s) {
        // A cluster of some tree (or its complement), or a random split.
        std::string pattern(taxa, '0');
        const auto& tree = trees[random() % trees.size()];
        if (random() % 3 != 0 && !tree.empty()) {
          for (int x : tree[random() % tree.size()]) pattern[static_cast<std::size_t>(x - 1)] = '1';
          if (random() % 2)
            for (char& ch : pattern) ch = ch == '1' ? '0' : '1';
        } else {
          for (char& ch : pattern) ch = random() % 2 ? '1' : '0';
        }
        if (random() % 10 == 0) pattern[random() % taxa] = '?';
        if (random() % 20 == 0) pattern.assign(taxa, '1');
        const SplitSets split = MakeSplitSets(pattern);
        const HoldingKey key = index.KeyOf(split.zeros, split.ones);
        const SplitRule rule = MakeSplitRule(pattern, rooted, &index);
        for (std::uint32_t t = 1; t <= ctx->treeCount; ++t) {
          int count = 0;
          const std::uint64_t* sets = KeptTreeSets(*ctx, t, count);
          const Scanned scanned = ScanByDefinition(sets, count, split, rooted);
          // The kept tree's verdict through the index is the verdict of its plain scan.
          const TreeVerdict probed = JudgeKeptTree(rule, index, t, sets, count);
          const TreeVerdict plain = JudgeClusters(
              rule, count, [sets](int c) { return sets + std::size_t(c - 1) * TaxonSet::Words; });
          EXPECT_EQ(probed.holds, plain.holds) << pattern << " tree " << t;
          EXPECT_EQ(probed.conflicts[0], plain.conflicts[0]) << pattern << " tree " << t;
          EXPECT_EQ(probed.conflicts[1], plain.conflicts[1]) << pattern << " tree " << t;
          EXPECT_EQ(shared.Answers(t), index.Answers(t));
          EXPECT_EQ(shared.Holds(t, sets, key), index.Holds(t, sets, key));
          if (index.Holds(t, sets, key)) {
            ++held;
            EXPECT_TRUE(scanned.match) << pattern << " tree " << t;
            EXPECT_FALSE(scanned.conflict) << pattern << " tree " << t;
          } else if (key.usable && index.Answers(t)) {
            ++answered;
            EXPECT_FALSE(scanned.match) << pattern << " tree " << t;
          }
        }
      }
      EXPECT_GT(held, 0);
      EXPECT_GT(answered, 0);
    }
  }
}

TEST(HoldingIndex, AnswersNoTreeWithoutKeptTrees) {
  auto ctx = KeptTrees({{{1, 2}}}, 4, false);
  ctx->treeCache.fromMemory = false;
  HoldingIndex index;
  index.Build(*ctx);
  EXPECT_FALSE(index.Answers(1));
  const SplitSets split = MakeSplitSets("1100");
  EXPECT_FALSE(index.KeyOf(split.zeros, split.ones).usable);
}

}  // namespace
}  // namespace kesp
