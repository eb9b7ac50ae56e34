// The storage record of the tree cache: what the run record holds for it. The procedures that
// fill it and give trees from it are the trees layer's (trees/tree_cache.h); the split loop
// says whether a later pass follows (laterPassFollows), and the cache keeps trees only then.
#ifndef KESP_CORE_TREE_CACHE_RECORD_H_
#define KESP_CORE_TREE_CACHE_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/limits.h"

namespace kesp {

// Bytes the kept clusters (and the index of trees) may take: 10,000 trees of 100 taxa take
// about 15.5 MB.
constexpr std::size_t TreeCacheBudget = 32u * 1024 * 1024;

struct TreeCache {
  enum class Phase : unsigned char { empty, filling, full, dropped };
  static constexpr int SetWords = (MaxTaxa + 63) / 64;  // words of one cluster's TaxonSet

  // Set by the split loop before each pass: false when no pass over the trees follows this
  // one (the last split of a split file), so that its trees are not kept.
  bool laterPassFollows = true;

  Phase phase = Phase::empty;
  bool fromMemory = false;               // the pass under way gives its trees from memory
  std::uint32_t nextTree = 0;            // trees given (from memory) or kept in this pass
  std::size_t budget = TreeCacheBudget;  // bytes of `firstSet` and `words` together
  std::vector<std::uint32_t> firstSet;   // kept tree k (from 0) owns sets firstSet[k]..[k+1]-1
  std::vector<std::uint64_t> words;      // the kept sets, SetWords words each
};

}  // namespace kesp

#endif  // KESP_CORE_TREE_CACHE_RECORD_H_
