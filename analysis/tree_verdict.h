// The one decision of the analysis: for one split and one tree's clusters, whether the tree
// holds the split and which of its clusters conflict with it, in order; and what that verdict
// adds to the split's result. Every pass (over the tree file, on its scanners, over the kept
// trees, on threads) brings its trees here and shows or writes nothing itself.
//
// A cluster is compared over the taxa the split marks '0' or '1' (any other character leaves
// a taxon open), by the kinds of (cluster, split) character pairs that occur. Unrooted, a
// cluster conflicts when all four kinds occur, and is the split when exactly two occur and the
// cluster both holds and lacks some of these taxa: {0/0, 1/1} or {0/1, 1/0}, or, for a split
// without '1' or without '0' taxa, the one pair of kinds it can show. Rooted, it conflicts when
// 0/1, 1/0 and 1/1 occur, and is the split only with {0/0, 1/1}. A tree's clusters are looked
// at in order up to the first that is the split: the tree holds the split, and the conflicting
// clusters before it are its conflicts. A tree weighs 1 / groupSize; a tree whose groupSize is
// not above 0 counts nowhere.
#ifndef KESP_ANALYSIS_TREE_VERDICT_H_
#define KESP_ANALYSIS_TREE_VERDICT_H_

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "analysis/conflict_collation.h"
#include "analysis/holding_index.h"
#include "core/run_context.h"
#include "core/tree_verdict_record.h"
#include "text/io_status.h"

namespace kesp {

// The split under test as taxon sets: the taxa 1..taxonCount it marks '0' and those it marks
// '1'. Built once per split.
struct SplitSets {
  TaxonSet zeros;
  TaxonSet ones;
};

// The sets of the split in ctx.splitPattern over taxa 1..taxonCount; no file is touched.
SplitSets MakeSplitSets(const RunContext& ctx);
// The sets of a split given as its characters for taxa 1, 2, ...
SplitSets MakeSplitSets(std::string_view pattern);

// The kinds of (cluster, split) pairs present, one bit each.
enum : unsigned { Kind00 = 1, Kind01 = 2, Kind10 = 4, Kind11 = 8 };

// `cluster`: the TaxonSet::Words words of a cluster's set.
inline unsigned KindsOf(const std::uint64_t* cluster, const SplitSets& split) {
  std::uint64_t in1 = 0, in0 = 0, out1 = 0, out0 = 0;
  for (int i = 0; i < TaxonSet::Words; ++i) {
    std::uint64_t ones = cluster[i] & split.ones.word[i];
    std::uint64_t zeros = cluster[i] & split.zeros.word[i];
    in1 |= ones;
    in0 |= zeros;
    out1 |= ones ^ split.ones.word[i];
    out0 |= zeros ^ split.zeros.word[i];
  }
  return (out0 != 0 ? Kind00 : 0u) | (out1 != 0 ? Kind01 : 0u) | (in0 != 0 ? Kind10 : 0u) |
         (in1 != 0 ? Kind11 : 0u);
}

inline unsigned KindsOf(const TaxonSet& cluster, const SplitSets& split) {
  return KindsOf(cluster.word, split);
}

constexpr bool Conflicting(unsigned kinds, bool rooted) {
  constexpr unsigned crossing = Kind01 | Kind10 | Kind11;
  return rooted ? (kinds & crossing) == crossing : kinds == (Kind00 | crossing);
}

// Two kinds, and the cluster both holds and lacks some of the split's defined taxa; rooted,
// only the cluster of exactly the split's '1' taxa.
constexpr bool Matching(unsigned kinds, bool rooted) {
  if (rooted) return kinds == (Kind00 | Kind11);
  return std::popcount(kinds) == 2 && (kinds & (Kind00 | Kind01)) != 0 &&
         (kinds & (Kind10 | Kind11)) != 0;
}

enum class Outcome : unsigned char { neither, match, conflict };

constexpr std::array<Outcome, 16> OutcomeTable(bool rooted) {
  std::array<Outcome, 16> table{};
  for (unsigned kinds = 0; kinds < 16; ++kinds) {
    table[kinds] = Conflicting(kinds, rooted) ? Outcome::conflict
                   : Matching(kinds, rooted)  ? Outcome::match
                                              : Outcome::neither;
  }
  return table;
}
constexpr std::array<Outcome, 16> UnrootedOutcome = OutcomeTable(false);
constexpr std::array<Outcome, 16> RootedOutcome = OutcomeTable(true);

// A split as the verdicts read it: its sets, the outcome of each set of kinds (rooted or
// unrooted), and its key for a holding index.
struct SplitRule {
  SplitSets split;
  const std::array<Outcome, 16>* outcome = &UnrootedOutcome;
  HoldingKey key;
};

// The rule of the split given as its characters for taxa 1, 2, ...; its key for `holding`
// when one is given (else a key no index answers).
SplitRule MakeSplitRule(std::string_view pattern, bool rooted,
                        const HoldingIndex* holding = nullptr);

// What the trees of one split add up to: the weight of those that hold it, whether a weighed
// tree had a conflicting cluster, and those clusters tallied into their patterns.
struct SplitResult {
  double support = 0.0;
  std::int32_t pending = 0;
  ConflictTally conflicts;
};

// Clears `result` for a split over taxa 1..taxonCount.
void StartSplitResult(SplitResult& result, std::uint32_t taxonCount);

// The verdict over the clusters 1..count (at most MaxClusters are looked at) whose sets
// `setAt(c)` gives (TaxonSet::Words words each).
template <typename SetAt>
inline TreeVerdict JudgeClusters(const SplitRule& rule, int count, SetAt setAt) {
  TreeVerdict verdict;
  const std::array<Outcome, 16>& outcome = *rule.outcome;
  const int last = count < MaxClusters ? count : MaxClusters;
  for (int c = 1; c <= last; ++c) {
    const Outcome o = outcome[KindsOf(setAt(c), rule.split)];
    if (o == Outcome::neither) continue;
    if (o == Outcome::match) {
      verdict.holds = true;
      break;
    }
    verdict.conflicts[c / 64] |= std::uint64_t{1} << (c % 64);
  }
  return verdict;
}

// The verdict of a tree whose clusters are sets[1..count].
inline TreeVerdict JudgeTree(const SplitRule& rule, const TaxonSet* sets, int count) {
  return JudgeClusters(rule, count, [sets](int c) { return sets[c].word; });
}

// The verdict of kept tree `tree` (1..treeCount), its `count` clusters in `sets`
// (TaxonSet::Words words each, cluster 1 first). Where `holding` answers the tree, it is asked
// instead of a scan: a tree whose clusters nest and hold the split has no conflict; one that
// does not hold it has only conflicts, each holding taxa of both sides as every cluster around
// it does, so the scan goes from the outermost clusters inwards (each cluster's subtree is the
// run of clusters just before it) and passes over the subtree of a cluster that misses a side.
inline TreeVerdict JudgeKeptTree(const SplitRule& rule, const HoldingIndex& holding,
                                 std::uint32_t tree, const std::uint64_t* sets, int count) {
  const auto setAt = [sets](int c) { return sets + std::size_t(c - 1) * TaxonSet::Words; };
  if (!rule.key.usable || !holding.Answers(tree)) return JudgeClusters(rule, count, setAt);
  TreeVerdict verdict;
  if (holding.Holds(tree, sets, rule.key)) {
    verdict.holds = true;
    return verdict;
  }
  const std::uint8_t* below = holding.Below(tree);
  const std::array<Outcome, 16>& outcome = *rule.outcome;
  for (int c = count < MaxClusters ? count : MaxClusters; c >= 1;) {
    const unsigned kinds = KindsOf(setAt(c), rule.split);
    if ((kinds & (Kind10 | Kind11)) != (Kind10 | Kind11)) {
      c -= 1 + below[c - 1];
      continue;
    }
    if (outcome[kinds] == Outcome::conflict)
      verdict.conflicts[c / 64] |= std::uint64_t{1} << (c % 64);
    --c;
  }
  return verdict;
}

// Adds the verdict of a tree of `groupSize` trees to `result`: its conflicting clusters (their
// sets from `setAt`, as the verdict was judged over) tallied together in order, then its
// weight when it holds the split. Nothing for a groupSize not above 0. Every cluster the
// verdict marks is checked against 1..count.
template <typename SetAt>
[[gnu::always_inline]] inline void AddVerdict(const TreeVerdict& verdict, std::int32_t groupSize,
                                              int count, SetAt setAt, SplitResult& result) {
  if (groupSize < 1) return;  // no weight: the tree counts nowhere
  const std::uint64_t low = verdict.conflicts[0], high = verdict.conflicts[1];
  if ((low | high) != 0) {
    // Clusters 1..last only: no mark at 0, none above last.
    const int last = count < 1 ? 0 : count < MaxClusters ? count : MaxClusters;
    const bool above =
        last < 64 ? (low >> last >> 1) != 0 || high != 0 : (high >> (last - 63)) != 0;
    if ((low & 1) != 0 || above) StopOnTableIndex("tree verdict");
    const std::uint64_t* conflicting[MaxClusters];
    int found = 0;
    for (std::uint64_t marks = low; marks != 0; marks &= marks - 1)
      conflicting[found++] = setAt(std::countr_zero(marks));
    for (std::uint64_t marks = high; marks != 0; marks &= marks - 1)
      conflicting[found++] = setAt(64 + std::countr_zero(marks));
    result.pending = 1;
    result.conflicts.AddAll(conflicting, found, groupSize);
  }
  if (verdict.holds) result.support += 1.0 / groupSize;
}

// AddVerdict for a tree whose clusters are sets[1..count], and for a kept tree's sets.
inline void AddTreeVerdict(const TreeVerdict& verdict, std::int32_t groupSize, const TaxonSet* sets,
                           int count, SplitResult& result) {
  AddVerdict(
      verdict, groupSize, count, [sets](int c) { return sets[c].word; }, result);
}
[[gnu::always_inline]] inline void AddKeptVerdict(const TreeVerdict& verdict,
                                                  std::int32_t groupSize, const std::uint64_t* sets,
                                                  int count, SplitResult& result) {
  AddVerdict(
      verdict, groupSize, count,
      [sets](int c) { return sets + std::size_t(c - 1) * TaxonSet::Words; }, result);
}

}  // namespace kesp

#endif  // KESP_ANALYSIS_TREE_VERDICT_H_
