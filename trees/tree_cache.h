// The tree cache: the clusters of every tree of the tree file, kept from the first pass of the
// run in one compact block of memory while they fit a fixed budget, so that the passes of later
// splits take each tree from memory instead of reading and scanning the file again.
//
// A pass over the trees is BeginTreePass, then NextTree once per tree in file order. A pass
// after which the split loop expects no other (cache.laterPassFollows false: the last split of
// a split file) keeps nothing. The first pass reads the file (ReadNextTree) and keeps every
// tree's clusterCount and clusterSets; once a pass has kept all treeCount trees, every later
// pass gives the same trees from memory and opens no file. A tree set that outgrows the budget is
// dropped at once (its memory freed), and every pass then reads the file as the first one did.
//
// While the cache holds the trees, a tree file changed or removed on disk during the run does
// not change the later passes: they give the trees the first pass read.
//
// NextTree sets clusterCount and clusterSets[1..clusterCount] only: no ClusterMatrix column is
// written (and treeText only when the tree is read from the file). ClusterPatternText gives the
// '0'/'1' column of a cluster of the current tree, written when it is wanted.
#ifndef KESP_TREES_TREE_CACHE_H_
#define KESP_TREES_TREE_CACHE_H_

#include <string_view>

#include "core/tree_cache_record.h"

namespace kesp {

struct RunContext;
struct TreeFilePass;

// Starts a pass over the trees: from memory once a pass has kept all treeCount trees (no file
// operation); else the tree file is opened again at its start (OpenRead, guarded, as a pass over
// the file always does), and, unless the trees were dropped, the pass keeps them anew.
void BeginTreePass(RunContext& ctx);
// The next tree of the pass, as ReadNextTree gives it: sets clusterCount and
// clusterSets[1..clusterCount] (from memory, or read from the file with the guarded reads of
// ReadNextTree, which also sets treeText). Beyond the trees kept: clusterCount 0.
// A tree that takes the kept trees over the budget drops them all at once.
void NextTree(RunContext& ctx);
// The same, a pass over the file taking its trees from `pass` (tree_batch.h), started with
// StartTreeFilePass right after BeginTreePass; from memory as NextTree does. The tree's sets
// stand at pass.takenSets[1..clusterCount], which for a tree with a note are the batch's own
// (TakeNextTree).
void NextTree(RunContext& ctx, TreeFilePass& pass);
// The pattern line of cluster `cluster` (1..clusterCount) of the current tree: rows
// 1..taxonCount of its ClusterMatrix column, written from clusterSets[cluster] ('1' for a
// member, else '0'). The index is checked.
std::string_view ClusterPatternText(RunContext& ctx, int cluster);

// Whether the pass under way gives its trees from memory (every tree kept).
bool PassFromMemory(const RunContext& ctx);
// The clusters of kept tree `tree` (1..treeCount) while every tree is kept: `count` sets of
// TreeCache::SetWords words each, in cluster order, where the pointer shows (a tree beyond
// those kept: none). They stay where they are until the cache next changes.
const std::uint64_t* KeptTreeSets(const RunContext& ctx, std::uint32_t tree, int& count);

}  // namespace kesp

#endif  // KESP_TREES_TREE_CACHE_H_
