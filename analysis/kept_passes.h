// The passes over the kept trees: while every tree is kept in memory, the splits of one pass
// (the current split and the next ones of a split file, as far as its read buffer shows them)
// are worked on together, each tree once for all of them, large passes on threads.
#ifndef KESP_ANALYSIS_KEPT_PASSES_H_
#define KESP_ANALYSIS_KEPT_PASSES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/conflict_collation.h"
#include "analysis/holding_index.h"
#include "analysis/tree_verdict.h"
#include "core/run_context.h"
#include "text/thread.h"

namespace kesp {

// One split worked on ahead of its turn: its pattern, support, conflict flag and conflicting
// clusters, as its own pass over the trees would leave them.
struct SplitAhead {
  std::string pattern;  // taxa 1..taxonCount
  SplitRule rule;       // its key for the run's HoldingIndex
  SplitResult result;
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

// What the passes over the kept trees keep from split to split: the splits of one pass over the
// kept trees, which takes the current split and the next ones of a split file (as far as its
// read buffer shows them) together, each tree once for all of them.
//
// A large pass (LargePass tree-splits and more) is shared by `parts` threads (the processors
// the run may use, up to MaxParts; none on one processor), PartSplits splits each, and the
// pass for the splits after those of `ahead` is made on such threads
// (`following`) while the console and the report show the splits of `ahead`; those threads
// read only what stays fixed while the trees are kept (the kept trees, the tree weights, the
// counts) and write only their own results. Nothing is shown or written ahead of its turn: a
// split's results wait until the split is read from the file, and a stop ends the process with
// the threads as they are (under a process end of a harness's own, no thread is started).
struct KeptPasses {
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

  KeptPasses();  // as many parts as the processors the run may use, up to MaxParts
  KeptPasses(const KeptPasses&) = delete;
  KeptPasses& operator=(const KeptPasses&) = delete;
  ~KeptPasses();  // waits for the threads' pass

  std::size_t parts = 1;  // threads of a large pass (1: none is started)
  std::size_t Ahead() const { return parts * PartSplits; }  // splits of one pass

  HoldingIndex holding;           // built at the first pass over the kept trees
  std::vector<SplitAhead> ahead;  // results of the last pass, in file order
  std::size_t aheadCount = 0;     // results held
  std::size_t aheadUsed = 0;      // results already taken
  std::vector<std::string> peeked;
  PassPart aheadParts[MaxParts];

  std::vector<SplitAhead> following;  // the threads' pass
  std::vector<std::string> followingPeeked;
  PassPart followingParts[MaxParts];
  bool followingStarted = false;
};

// The results of the split `pattern` (taxa 1..taxonCount) over the kept trees: from the last pass
// when that pass took this split next, else from a new pass (and the next pass may be started on
// threads). Shows and writes nothing.
SplitAhead& TakeKeptResult(const RunContext& ctx, const std::string& pattern, KeptPasses& work);
// Waits for the threads of a pass started for later splits, if one runs, and drops its results:
// afterwards no thread of `work` works.
void EndFollowingPass(KeptPasses& work);

}  // namespace kesp

#endif  // KESP_ANALYSIS_KEPT_PASSES_H_
