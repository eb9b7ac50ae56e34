// Which kept trees hold a split, one probe a tree instead of a scan of its clusters.
//
// A tree whose kept clusters nest (any two of them either one inside the other or apart, as
// the clusters of a tree that names every taxon once do) has no cluster that conflicts with a
// split it holds: so its scan for that split finds the match and nothing else, and the pass
// may take the match from a probe alone. For each such tree the index keeps a small hash table
// of its clusters over taxa 1..taxonCount (unrooted, a cluster and its complement are one
// key). A tree whose clusters do not nest, and a split that leaves a taxon open or puts every
// taxon on one side, are scanned as before.
#ifndef KESP_ANALYSIS_HOLDING_INDEX_H_
#define KESP_ANALYSIS_HOLDING_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/run_context.h"

namespace kesp {

// A split's key: its '1' taxa (unrooted: the side without taxon 1), and whether the index can
// answer for it at all.
struct HoldingKey {
  std::uint64_t word[2] = {};
  std::uint32_t hash = 0;
  bool usable = false;
};

class HoldingIndex {
 public:
  static constexpr std::size_t SlotsPerTree = 128;  // a power of two above MaxClusters
  // Trees the index takes at most (SlotsPerTree * 2 bytes each); a larger kept set goes
  // without it.
  static constexpr std::uint32_t MaxTrees = 65536;

  // Builds the index over the kept trees of `ctx` (every tree kept); forgets any before.
  // Without kept trees, or above MaxTrees, the index answers for no tree. With `threads`
  // above 1 the trees are shared with threads of their own (which read the kept trees and
  // write only the index), waited for before it returns.
  void Build(const RunContext& ctx, std::size_t threads = 1);
  void Release();
  bool Built() const { return built_; }

  // The key of the split with '0'/'1' sets `zeros` and `ones` over taxa 1..taxonCount.
  HoldingKey KeyOf(const TaxonSet& zeros, const TaxonSet& ones) const;
  // Whether tree `tree` (1..treeCount) is answered by the index: its clusters nest.
  bool Answers(std::uint32_t tree) const {
    return tree >= 1 && tree <= nested_.size() && nested_[tree - 1] != 0;
  }
  // Whether tree `tree` is one the index answers and one of its clusters is the split of `key`
  // (false for any other tree and an unusable key). `sets` are the tree's kept sets
  // (TaxonSet::Words words each).
  // For a tree the index answers: entry c is the number of its clusters inside cluster c,
  // the clusters just before it (SetsNest). nullptr for any other tree.
  const std::uint8_t* Below(std::uint32_t tree) const {
    return Answers(tree) ? &below_[std::size_t{tree - 1} * MaxClusters] : nullptr;
  }
  // Asks the processor for the memory that Holds, and a scan from the outermost cluster in,
  // read first for tree `tree` (its `count` kept sets at `sets`); changes nothing.
  void Prefetch(std::uint32_t tree, const std::uint64_t* sets, int count,
                const HoldingKey& key) const {
    if (!key.usable || !Answers(tree)) return;
    __builtin_prefetch(
        &slots_[std::size_t{tree - 1} * SlotsPerTree + (key.hash & (SlotsPerTree - 1))]);
    if (count > 0) __builtin_prefetch(sets + std::size_t(count - 1) * TaxonSet::Words);
  }
  bool Holds(std::uint32_t tree, const std::uint64_t* sets, const HoldingKey& key) const {
    if (!key.usable || !Answers(tree)) return false;
    const std::uint16_t* table = &slots_[std::size_t{tree - 1} * SlotsPerTree];
    const std::uint16_t tag = TagOf(key.hash);
    for (std::size_t slot = key.hash & (SlotsPerTree - 1);;
         slot = (slot + 1) & (SlotsPerTree - 1)) {
      const std::uint16_t entry = table[slot];
      if (entry == 0) return false;
      if ((entry & ~NumberMask) != tag) continue;
      std::uint64_t k[2];
      Key(sets + std::size_t((entry & NumberMask) - 1) * TaxonSet::Words, k);
      if (k[0] == key.word[0] && k[1] == key.word[1]) return true;
    }
  }

 private:
  static constexpr std::uint16_t NumberMask = 0x7f;
  static constexpr int TagShift = 7;
  static std::uint16_t TagOf(std::uint32_t hash) {
    return static_cast<std::uint16_t>((hash >> 23) << TagShift);  // the top 9 bits
  }
  // A set's key: its taxa 1..taxonCount; unrooted, the complement of a set holding taxon 1.
  void Key(const std::uint64_t* set, std::uint64_t out[2]) const {
    out[0] = set[0] & all_[0];
    out[1] = set[1] & all_[1];
    if (!rooted_ && (out[0] & 1) != 0) {
      out[0] ^= all_[0];
      out[1] ^= all_[1];
    }
  }
  static std::uint32_t HashOf(const std::uint64_t key[2]);
  // The tables of trees first..last.
  void Fill(const RunContext& ctx, std::uint32_t first, std::uint32_t last);

  bool built_ = false;
  bool rooted_ = false;
  std::uint64_t all_[2] = {};  // taxa 1..taxonCount
  std::vector<std::uint8_t> nested_;
  std::vector<std::uint8_t> below_;  // MaxClusters entries per tree (Below)
  // Per answered tree: SlotsPerTree slots, 0 empty, else the hash's top bits above the
  // cluster's number (from 1) in the low 7 bits.
  std::vector<std::uint16_t> slots_;
};

// Whether the `count` sets (TaxonSet::Words words each, in the order their pairs closed) nest:
// true only when every set is inside, or apart from, each set before it, and always for the
// clusters of a description that names no taxon twice. A family that nests but could not have
// closed in that order (a set over an older one yet apart from one closed between) gets false.
// When they nest and `below` is given (room for `count`), below[c] is the number of sets
// inside set c: they are the sets just before it, c - below[c] .. c - 1.
bool SetsNest(const std::uint64_t* sets, int count, std::uint8_t* below = nullptr);

}  // namespace kesp

#endif  // KESP_ANALYSIS_HOLDING_INDEX_H_
