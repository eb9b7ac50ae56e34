// Support of one split: every tree of the tree file read in order, each of its clusters
// compared with the split, the matching trees' weights summed and every conflicting cluster
// stored in "store.tmp".
#ifndef KESP_ANALYSIS_SPLIT_SUPPORT_H_
#define KESP_ANALYSIS_SPLIT_SUPPORT_H_

#include "run/run_context.h"

namespace kesp {

// Which (cluster, split) character pairs occur over the taxa the split defines.
struct ClusterVerdict {
  int kind00 = 0, kind01 = 0, kind10 = 0, kind11 = 0;
  bool rootedCompatible = true;
  bool unrootedCompatible = true;
};

// Analyses the split in splitPattern over all trees, shows the proportion on the console and
// writes the split's block to the report.
void AnalyseSplit(RunContext& ctx);
// The clusters of tree currentTree up to its first match.
void ScanTreeClusters(RunContext& ctx);
ClusterVerdict ClassifyCluster(const RunContext& ctx, int cluster);
// Match result for a compatible cluster; adds the tree's weight to SupportTotal when true.
bool TestMatch(RunContext& ctx, int cluster, const ClusterVerdict& verdict);

}  // namespace kesp

#endif  // KESP_ANALYSIS_SPLIT_SUPPORT_H_
