// The rule of one cluster against one split: which kinds of (cluster, split) character pairs
// occur over the taxa the split defines, and whether those kinds make the cluster the split,
// a cluster that conflicts with it, or neither.
#ifndef KESP_ANALYSIS_TREE_VERDICT_H_
#define KESP_ANALYSIS_TREE_VERDICT_H_

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "core/run_context.h"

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

}  // namespace kesp

#endif  // KESP_ANALYSIS_TREE_VERDICT_H_
