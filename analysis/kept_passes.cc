#include "analysis/kept_passes.h"

#include <algorithm>
#include <array>
#include <string>

#include "splits/split_entry.h"
#include "text/io_status.h"
#include "text/processors.h"
#include "trees/tree_cache.h"

namespace kesp {
namespace {

// One pass over the kept trees for patterns[first..last) into results[first..last) (`results`
// holds MostAhead entries): gives how many of them, from `first` on, were worked on to the end;
// the last ones are given up while their conflicting patterns take more than `budget` bytes.
// Reads only what stays fixed while every tree is kept, and writes only those results.
std::size_t PassOverKeptTrees(const RunContext& ctx, const HoldingIndex& holding,
                              const std::vector<std::string>& patterns,
                              std::vector<SplitAhead>& results, std::size_t first, std::size_t last,
                              std::size_t budget) {
  for (std::size_t j = first; j < last; ++j) {
    SplitAhead& a = results[j];
    a.pattern = patterns[j];
    a.rule = MakeSplitRule(a.pattern, ctx.rooted, &holding);
    StartSplitResult(a.result, ctx.taxonCount);
  }
  std::size_t active = last;
  // The trees a few hundred at a time, each split over all of them in turn: those trees and
  // the split's patterns stay in the processor's cache together. Every split still takes the
  // trees in file order.
  constexpr std::uint32_t ChunkTrees = 128;
  constexpr std::uint32_t PrefetchTrees = 4;
  for (std::uint32_t from = 1; from <= ctx.treeCount; from += ChunkTrees) {
    const std::uint32_t to = std::min<std::uint32_t>(ctx.treeCount, from + (ChunkTrees - 1));
    for (std::size_t j = first; j < active; ++j) {
      SplitAhead& a = results[j];
      for (std::uint32_t tree = from; tree <= to; ++tree) {
        // The memory of a tree a few ahead is asked for while this one is scanned.
        if (tree + PrefetchTrees <= to) {
          int ahead = 0;
          const std::uint64_t* sets = KeptTreeSets(ctx, tree + PrefetchTrees, ahead);
          holding.Prefetch(tree + PrefetchTrees, sets, ahead, a.rule.key);
        }
        const std::int32_t groupSize = ctx.treeWeights.At(tree, "TreeWeightTable").groupSize;
        if (groupSize < 1) continue;  // no weight: the tree counts nowhere
        int count = 0;
        const std::uint64_t* sets = KeptTreeSets(ctx, tree, count);
        AddKeptVerdict(JudgeKeptTree(a.rule, holding, tree, sets, count), groupSize, sets, count,
                       a.result);
      }
    }
    if (active > first + 1) {
      std::size_t bytes = 0;
      for (std::size_t j = first; j < active; ++j)
        bytes += results[j].result.conflicts.Patterns().UsedBytes();
      while (active > first + 1 && bytes > budget) {
        --active;
        bytes -= results[active].result.conflicts.Patterns().UsedBytes();
        results[active].result.conflicts.Release();
      }
    }
  }
  return active - first;
}

// The patterns of the split file's next lines behind the first `skip`, at most `most`.
void PeekLaterSplits(const RunContext& ctx, std::size_t skip, std::size_t most,
                     std::vector<std::string>& out) {
  out.clear();
  if (ctx.splitSource != SplitSource::splitFile || ctx.splitNumber >= ctx.splitCount) return;
  const std::size_t later = std::size_t{ctx.splitCount} - ctx.splitNumber;
  if (later <= skip) return;
  PeekFileSplits(ctx, skip + std::min(later - skip, most), out);
  if (out.size() <= skip) {
    out.clear();
    return;
  }
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
}

void* RunPassPart(void* argument) {
  PassPart& part = *static_cast<PassPart*>(argument);
  part.kept = PassOverKeptTrees(*part.run, *part.holding, *part.patterns, *part.results, part.first,
                                part.last, KeptPasses::AheadBudget / KeptPasses::MaxParts);
  return nullptr;
}

// Whether a pass over `splits` splits is worth threads of its own.
bool LargePass(const RunContext& ctx, std::size_t splits) {
  return splits >= 2 && std::size_t{ctx.treeCount} * splits >= KeptPasses::LargePass;
}

// Starts the parts of a pass over `patterns` into `results` on threads of their own: the
// parts from `firstPart` on (the caller works on those before). False when a thread cannot be
// started; the parts started are then waited for.
bool StartParts(const RunContext& ctx, const KeptPasses& work,
                const std::vector<std::string>& patterns, std::vector<SplitAhead>& results,
                PassPart (&parts)[KeptPasses::MaxParts], std::size_t firstPart) {
  if (results.size() < KeptPasses::MostAhead) results.resize(KeptPasses::MostAhead);
  const std::size_t n = std::min(patterns.size(), work.Ahead());
  const std::size_t each = (n + work.parts - 1) / work.parts;
  for (std::size_t p = 0; p < KeptPasses::MaxParts; ++p) {
    const std::size_t first = std::min(n, p * each), last = std::min(n, first + each);
    parts[p] =
        PassPart{&ctx, &work.holding, &patterns, &results, first, p < work.parts ? last : first};
  }
  bool started = true;
  for (std::size_t p = firstPart; p < work.parts && started; ++p) {
    if (parts[p].first == parts[p].last) continue;
    started = StartWorker(parts[p].worker, RunPassPart, &parts[p]);
  }
  if (!started) {
    for (std::size_t q = firstPart; q < work.parts; ++q) JoinWorker(parts[q].worker);
  }
  return started;
}

// Waits for the started parts; gives how many results from the first on are whole.
std::size_t JoinParts(PassPart (&parts)[KeptPasses::MaxParts]) {
  for (PassPart& part : parts) JoinWorker(part.worker);
  std::size_t whole = 0;
  for (const PassPart& part : parts) {
    whole += part.kept;
    if (part.kept < part.last - part.first) break;
  }
  return whole;
}

// A pass for the current split (`current`) and the next splits the split file shows; a large
// one shares its splits with a thread.
void WorkAhead(const RunContext& ctx, KeptPasses& work, const std::string& current) {
  PeekLaterSplits(ctx, 0, work.Ahead() - 1, work.peeked);
  work.peeked.insert(work.peeked.begin(), current);
  work.aheadUsed = 0;
  const std::size_t n = std::min(work.peeked.size(), work.Ahead());
  if (work.parts > 1 && LargePass(ctx, n) &&
      StartParts(ctx, work, work.peeked, work.ahead, work.aheadParts, 1)) {
    PassPart& mine = work.aheadParts[0];
    mine.kept = PassOverKeptTrees(ctx, work.holding, work.peeked, work.ahead, mine.first, mine.last,
                                  KeptPasses::AheadBudget / KeptPasses::MaxParts);
    work.aheadCount = JoinParts(work.aheadParts);
    return;
  }
  if (work.ahead.size() < KeptPasses::MostAhead) work.ahead.resize(KeptPasses::MostAhead);
  work.aheadCount =
      PassOverKeptTrees(ctx, work.holding, work.peeked, work.ahead, 0, n, KeptPasses::AheadBudget);
}

// Waits for the threads' pass and makes it the pass whose results are taken next.
void TakeFollowingPass(KeptPasses& work) {
  if (!work.followingStarted) return;
  work.followingStarted = false;
  const std::size_t count = JoinParts(work.followingParts);
  std::swap(work.ahead, work.following);
  std::swap(work.peeked, work.followingPeeked);
  work.aheadCount = count;
  work.aheadUsed = 0;
}

// Starts the pass for the splits after those of `ahead` on threads of their own, for a large
// split file; when no thread can be started, they are worked on at their turn.
void StartFollowingPass(const RunContext& ctx, KeptPasses& work) {
  if (work.followingStarted) return;
  if (work.parts < 2) return;
  PeekLaterSplits(ctx, work.aheadCount - work.aheadUsed, work.Ahead(), work.followingPeeked);
  if (!LargePass(ctx, work.followingPeeked.size())) return;
  work.followingStarted =
      StartParts(ctx, work, work.followingPeeked, work.following, work.followingParts, 0);
}

}  // namespace

KeptPasses::KeptPasses() {
  parts = std::clamp<std::size_t>(static_cast<std::size_t>(UsableProcessors()), 1, MaxParts);
}

KeptPasses::~KeptPasses() {
  EndFollowingPass(*this);
}

void EndFollowingPass(KeptPasses& work) {
  for (PassPart& part : work.followingParts) JoinWorker(part.worker);
  work.followingStarted = false;
}

SplitAhead& TakeKeptResult(const RunContext& ctx, const std::string& current, KeptPasses& work) {
  if (!work.holding.Built())  // no pass runs yet
    work.holding.Build(ctx, LargePass(ctx, work.Ahead()) ? work.parts : 1);
  if (work.aheadUsed >= work.aheadCount) TakeFollowingPass(work);
  if (work.aheadUsed >= work.aheadCount || work.ahead[work.aheadUsed].pattern != current) {
    TakeFollowingPass(work);  // a guess that failed: the thread's pass is of no use either
    WorkAhead(ctx, work, current);
  }
  SplitAhead& a = work.ahead[work.aheadUsed++];
  StartFollowingPass(ctx, work);
  return a;
}

}  // namespace kesp
