// Support of one split: every tree of the tree file read in order, each of its clusters
// compared with the split, the matching trees' weights summed and every conflicting cluster
// tallied into its pattern (conflict_collation.h); the reference form of the scan stores it
// in "store.tmp" instead, as below.
//
// A cluster is compared over the taxa the split marks '0' or '1' (any other character leaves
// a taxon open). Unrooted, a cluster conflicts when all four kinds of (cluster, split) pairs
// occur, and matches when exactly two occur and the cluster both holds and lacks some of these
// taxa: {0/0, 1/1} or {0/1, 1/0}, or, for a split without '1' or without '0' taxa, the one pair
// of kinds it can show. Rooted, it conflicts when 0/1, 1/0 and 1/1 occur, and matches only with
// {0/0, 1/1}. A tree weighs 1 / groupSize; a tree whose groupSize is not above 0 counts nowhere.
//
// A conflicting cluster stored by the reference scan is two lines, its pattern and its weight,
// tree and cluster (cluster 4 of tree 3 in a replicate of two trees, six taxa):
//   001100
//    5.0000000000E-01 3 4
#ifndef KESP_ANALYSIS_SPLIT_SUPPORT_H_
#define KESP_ANALYSIS_SPLIT_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/conflict_collation.h"
#include "analysis/holding_index.h"
#include "core/run_context.h"
#include "text/thread.h"
#include "trees/tree_batch.h"

namespace kesp {

// Which (cluster, split) character pairs occur over the taxa the split defines.
struct ClusterVerdict {
  int kind00 = 0, kind01 = 0, kind10 = 0, kind11 = 0;
  bool rootedCompatible = true;
  bool unrootedCompatible = true;
};

// The split under test as taxon sets: the taxa 1..taxonCount it marks '0' and those it marks
// '1'. Built once per split.
struct SplitSets {
  TaxonSet zeros;
  TaxonSet ones;
};

// What the scans of one split keep from tree to tree: the split's sets and the weight texts of
// the groupSizes met (" 5.0000000000E-01" for 2), one per slot groupSize % WeightSlots.
struct SplitScan {
  static constexpr int WeightTextLength = 17;
  static constexpr int WeightSlots = 16;
  SplitSets split;
  ConflictTally* tally = nullptr;  // when set, conflicting clusters go here, not to the store
  std::int32_t weightGroupSize[WeightSlots] = {};  // groupSize whose text a slot holds; 0: none
  char weightText[WeightSlots][WeightTextLength] = {};
};

// One split worked on ahead of its turn: its pattern, support, conflict flag and conflicting
// clusters, as its own pass over the trees would leave them.
struct SplitAhead {
  std::string pattern;  // taxa 1..taxonCount
  SplitSets split;
  HoldingKey key;  // for the trees the run's HoldingIndex answers
  double support = 0.0;
  std::int32_t pending = 0;
  ConflictTally conflicts;
};

// A part of a pass over the kept trees made on a thread: results[first..last) for
// patterns[first..last); `kept` of them were worked on to the end.
struct PassPart {
  const RunContext* run = nullptr;
  const HoldingIndex* holding = nullptr;
  const std::vector<std::string>* patterns = nullptr;
  std::vector<SplitAhead>* results = nullptr;
  std::size_t first = 0, last = 0;
  std::size_t kept = 0;
  WorkerThread worker{};
};

// What the analyses of a run keep from split to split: the tally of a split worked on alone,
// and, while every tree is kept in memory, the splits of one pass over the kept trees, which
// takes the current split and the next ones of a split file (as far as its read buffer shows
// them) together, each tree once for all of them.
//
// A large pass (LargePass tree-splits and more) is shared by `parts` threads (the processors
// the run may use, up to MaxParts; none on one processor), PartSplits splits each, and the
// pass for the splits after those of `ahead` is made on such threads
// (`following`) while the console and the report show the splits of `ahead`; those threads
// read only what stays fixed while the trees are kept (the kept trees, the tree weights, the
// counts) and write only their own results. Nothing is shown or written ahead of its turn: a
// split's results wait until the split is read from the file, and a stop ends the process with
// the threads as they are (under a process end of a harness's own, no thread is started).
struct SplitWork {
  static constexpr std::size_t MaxParts = MaxPassParts;  // threads of a large pass at most
  static constexpr std::size_t PartSplits = 4;           // splits of one thread's part of a pass
  static constexpr std::size_t MostAhead = MaxParts * PartSplits;  // splits of one pass
  // Bytes the conflicting patterns of one pass may take before its later splits are given up
  // (each is worked on again at its turn, in a pass of its own that the console waits for);
  // the current split is never given up, nor the first split of a thread's part. A part gets
  // a MaxParts-th of it: the four splits of a part over 10,000 bootstrap trees of 100 taxa
  // take up to about 3.2 MB, so that none is given up there.
  static constexpr std::size_t AheadBudget = 16u * 1024 * 1024;
  // Trees times splits of a pass below which no thread is started.
  static constexpr std::size_t LargePass = 20000;

  SplitWork();  // as many parts as the processors the run may use, up to MaxParts
  SplitWork(const SplitWork&) = delete;
  SplitWork& operator=(const SplitWork&) = delete;
  ~SplitWork();  // waits for the threads' pass

  std::size_t parts = 1;  // threads of a large pass (1: none is started)
  std::size_t Ahead() const { return parts * PartSplits; }  // splits of one pass

  ConflictTally tally;
  HoldingIndex holding;           // built at the first pass over the kept trees
  std::vector<SplitAhead> ahead;  // results of the last pass, in file order
  std::size_t aheadCount = 0;     // results held
  std::size_t aheadUsed = 0;      // results already taken
  std::vector<std::string> peeked;
  PassPart aheadParts[MaxParts];

  TreeFilePass filePass;  // a pass over the tree file, its trees read ahead and scanned on threads

  std::vector<SplitAhead> following;  // the threads' pass
  std::vector<std::string> followingPeeked;
  PassPart followingParts[MaxParts];
  bool followingStarted = false;
};

// Analyses the split in splitPattern over all trees: clears SupportTotal and pendingConflicts,
// reopens the tree file at its start (guarded), shows each tree's progress, reads and scans it;
// then shows the split's proportion (bootstrap or jackknife, 7 characters with 3 decimals) in
// the cleared PromptArea, and writes the split's block to the report. Every console write is
// guarded.
//
// The conflicting clusters go straight into their patterns: "store.tmp" is not written, and
// the lines and sums are those the stored records would give. While every tree is kept, the
// split's results may come from a pass made for an earlier split (when its pattern is the one
// that pass took for it), or a pass is made for it and the next splits of the file: the
// console and the report get the same text at the same points either way. The progress line
// of every tree is still shown (and the break key looked at) in turn.
void AnalyseSplit(RunContext& ctx, SplitWork& work);
void AnalyseSplit(RunContext& ctx);
// Waits for the threads of a pass started for later splits, if one runs, and drops its results:
// afterwards no thread of `work` works (those of its file pass wait for a next pass).
void EndFollowingPass(SplitWork& work);

// The sets of the split in ctx.splitPattern over taxa 1..taxonCount; no file is touched.
SplitSets MakeSplitSets(const RunContext& ctx);
// The sets of a split given as its characters for taxa 1, 2, ...
SplitSets MakeSplitSets(std::string_view pattern);
// Readies `scan` for the split in ctx.splitPattern: its sets, no weight texts held yet.
void StartSplitScan(const RunContext& ctx, SplitScan& scan);

// The clusters of tree currentTree (ctx.clusterSets and the ClusterMatrix columns 1 to
// clusterCount) up to its first match: adds the tree's weight to SupportTotal at a match, and
// appends every conflicting cluster before it to ctx.conflictStore (each record one guarded
// write), or to scan.tally when that is set, and sets pendingConflicts to 1. The first form
// builds the split's scan itself and writes the store.
void ScanTreeClusters(RunContext& ctx);
void ScanTreeClusters(RunContext& ctx, SplitScan& scan);

// --- The reference: no run calls these. ---
// The verdict and the match, decided one cluster at a time: the definition that the table of
// ScanTreeClusters is tested against (split_support_test.cc).
//
// The verdict for cluster `cluster` (1..MaxClusters) of the current tree and the split in
// ctx.splitPattern; the second form for a cluster as a set and the split's sets.
ClusterVerdict ClassifyCluster(const RunContext& ctx, int cluster);
ClusterVerdict ClassifyCluster(const TaxonSet& cluster, const SplitSets& split);

// Match result for a compatible cluster; adds the weight of tree currentTree to SupportTotal
// when true (nothing for a groupSize not above 0).
bool TestMatch(RunContext& ctx, int cluster, const ClusterVerdict& verdict);

}  // namespace kesp

#endif  // KESP_ANALYSIS_SPLIT_SUPPORT_H_
