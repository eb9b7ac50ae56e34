// The taxa a finished count names: the smaller side of a branch or of a conflicting cluster,
// a cluster as a pattern, and the fewest taxa that turn a branch into a cluster.
#ifndef KESP_SUPPORT_BRANCH_SIDES_H_
#define KESP_SUPPORT_BRANCH_SIDES_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/branch_counts.h"

namespace kesp_support {

// The taxa (numbers, ascending) of the smaller side of branch b, and in *side which side of its
// pattern that is ('1' for the clade as written, also on a tie).
std::vector<int> SmallerSideOfBranch(const BranchCounts& counts, std::size_t b, char* side);
// The same for cluster c as the tree that first held it wrote it ('1' for the cluster).
std::vector<int> SmallerSideOfCluster(const BranchCounts& counts, std::size_t c, char* side);
// Cluster c as written as a pattern: a character per taxon, '1' for its taxa.
std::string ClusterPattern(const BranchCounts& counts, std::size_t c);

// The fewest taxa that must move from one side of branch b to the other to make it cluster c
// (unrooted, either side of c; rooted, c itself), as ascending numbers.
std::vector<int> MovedTaxa(const BranchCounts& counts, std::size_t b, std::size_t c);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_BRANCH_SIDES_H_
