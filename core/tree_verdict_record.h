// The verdict of one tree on one split, as a record: the analysis decides it
// (analysis/tree_verdict.h), the pass over the tree file carries it in its batches from the
// scanner that decided it to the thread that takes the tree (trees/tree_batch.h).
#ifndef KESP_CORE_TREE_VERDICT_RECORD_H_
#define KESP_CORE_TREE_VERDICT_RECORD_H_

#include <cstdint>

#include "text/limits.h"

namespace kesp {

// Whether one of the tree's clusters is the split, and which of its clusters conflict with the
// split before the first that is (cluster c, counted from 1: bit c % 64 of conflicts[c / 64]);
// in cluster order when read from the lowest bit up.
struct TreeVerdict {
  std::uint64_t conflicts[2] = {0, 0};
  bool holds = false;
};
static_assert(MaxClusters < 128, "a tree's clusters fit the marks of a verdict");

}  // namespace kesp

#endif  // KESP_CORE_TREE_VERDICT_RECORD_H_
