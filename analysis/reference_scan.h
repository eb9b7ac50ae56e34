// The reference scan of a split over a tree: the verdict of each cluster decided one at a time
// and every conflicting cluster stored in "store.tmp", as the analysis is defined; the
// analysis of every run is held to it by the tests.
//
// A conflicting cluster stored by the reference scan is two lines, its pattern and its weight,
// tree and cluster (cluster 4 of tree 3 in a replicate of two trees, six taxa):
//   001100
//    5.0000000000E-01 3 4
#ifndef KESP_ANALYSIS_REFERENCE_SCAN_H_
#define KESP_ANALYSIS_REFERENCE_SCAN_H_

#include <cstdint>

#include "analysis/tree_verdict.h"
#include "core/run_context.h"

namespace kesp {

// Which (cluster, split) character pairs occur over the taxa the split defines.
struct ClusterVerdict {
  int kind00 = 0, kind01 = 0, kind10 = 0, kind11 = 0;
  bool rootedCompatible = true;
  bool unrootedCompatible = true;
};

// What the scans of one split keep from tree to tree: the split's sets and the weight texts of
// the groupSizes met (" 5.0000000000E-01" for 2), one per slot groupSize % WeightSlots.
struct SplitScan {
  static constexpr int WeightTextLength = 17;
  static constexpr int WeightSlots = 16;
  SplitSets split;
  std::int32_t weightGroupSize[WeightSlots] = {};  // groupSize whose text a slot holds; 0: none
  char weightText[WeightSlots][WeightTextLength] = {};
};

// Readies `scan` for the split in ctx.splitPattern: its sets, no weight texts held yet.
void StartSplitScan(const RunContext& ctx, SplitScan& scan);

// The clusters of tree currentTree (ctx.clusterSets and the ClusterMatrix columns 1 to
// clusterCount) up to its first match: adds the tree's weight to SupportTotal at a match, and
// appends every conflicting cluster before it to ctx.conflictStore (each record one guarded
// write) and sets pendingConflicts to 1. The first form builds the split's scan itself.
void ScanTreeClusters(RunContext& ctx);
void ScanTreeClusters(RunContext& ctx, SplitScan& scan);

// The verdict and the match, decided one cluster at a time: the definition that the verdicts
// of tree_verdict.h are tested against (tree_verdict_test.cc).
//
// The verdict for cluster `cluster` (1..MaxClusters) of the current tree and the split in
// ctx.splitPattern; the second form for a cluster as a set and the split's sets.
ClusterVerdict ClassifyCluster(const RunContext& ctx, int cluster);
ClusterVerdict ClassifyCluster(const TaxonSet& cluster, const SplitSets& split);

// Match result for a compatible cluster; adds the weight of tree currentTree to SupportTotal
// when true (nothing for a groupSize not above 0).
bool TestMatch(RunContext& ctx, int cluster, const ClusterVerdict& verdict);

}  // namespace kesp

#endif  // KESP_ANALYSIS_REFERENCE_SCAN_H_
