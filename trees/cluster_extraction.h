// The clusters of one tree: every pair of parentheses of its description but the outermost,
// numbered in the order in which they close, written as cluster lines in their text form and
// read back into the columns of the ClusterMatrix.
#ifndef KESP_TREES_CLUSTER_EXTRACTION_H_
#define KESP_TREES_CLUSTER_EXTRACTION_H_

#include "run/run_context.h"

namespace kesp {

// Reads the next tree line of the tree file: sets treeText, clusterCount and columns
// 1..clusterCount of the ClusterMatrix. No tree left: clusterCount 0.
void ReadNextTree(RunContext& ctx);
// Writes the cluster line of the first cluster to close in treeText ("1 2 :") to
// ctx.clusterLines and turns its parentheses into commas; false when no cluster is left.
bool PeelInnermostCluster(RunContext& ctx);
// Reads the next cluster line of ctx.clusterLines into column `cluster`.
void ReadClusterLine(RunContext& ctx, int cluster);

}  // namespace kesp

#endif  // KESP_TREES_CLUSTER_EXTRACTION_H_
