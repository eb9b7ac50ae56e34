#include "analysis/split_support.h"

#include <algorithm>
#include <string>

#include "analysis/conflict_collation.h"
#include "console/console.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"
#include "trees/tree_cache.h"

namespace kesp {
namespace {

std::int32_t GroupSizeOf(const RunContext& ctx) {
  return ctx.treeWeights.At(ctx.currentTree, "TreeWeightTable").groupSize;
}

// The split's pattern in ctx.splitPattern, taxa 1..taxonCount.
std::string SplitPatternText(const RunContext& ctx) {
  std::string pattern(ctx.taxonCount, '\0');
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t)
    pattern[t - 1] = ctx.splitPattern.At(t, "SplitPattern");
  return pattern;
}

// --- Where the trees come from ---

// Every tree of a pass that reads its trees one by one: the tree's progress line (where the
// break key is looked at), then `take` reads the tree and works it out.
template <typename Take>
void TakeEachTree(RunContext& ctx, Take take) {
  for (std::uint32_t tree = 1; tree <= ctx.treeCount; ++tree) {
    ctx.currentTree = tree;
    ctx.console->ShowTreeProgress(tree, ctx.treeWeights.At(tree, "TreeWeightTable").replicate);
    CheckIo();
    take();
  }
}

// The job of the file pass's scanners: the verdict of each plain tree on the pass's split.
void JudgeBatchTree(const void* rule, const TaxonSet* sets, std::int32_t count,
                    TreeVerdict& verdict) {
  verdict = JudgeTree(*static_cast<const SplitRule*>(rule), sets, count);
}

// The split over the tree file, its trees read a batch ahead and scanned on threads, each
// judged there (or here, for a tree the scanners leave) and added to `result` in file order,
// right after its progress line, where a failed read of it stops the run.
void PassOverTreeFile(RunContext& ctx, SplitWork& work, SplitResult& result) {
  StartSplitResult(result, ctx.taxonCount);
  const SplitRule rule = MakeSplitRule(SplitPatternText(ctx), ctx.rooted);
  StartTreeFilePass(ctx, work.filePass, TreeJob{JudgeBatchTree, &rule});
  TakeEachTree(ctx, [&] {
    NextTree(ctx, work.filePass);
    const TaxonSet* sets = work.filePass.takenSets;
    const TreeVerdict* noted = work.filePass.takenNote;
    const TreeVerdict verdict = noted != nullptr ? *noted : JudgeTree(rule, sets, ctx.clusterCount);
    AddTreeVerdict(verdict, GroupSizeOf(ctx), sets, ctx.clusterCount, result);
  });
}

// The split over the kept trees (kept_passes.h), then every tree's progress line in turn,
// handed to the console a run of trees at a time; the last tree's clusters stand in the run
// record afterwards, as a pass that reads them leaves them.
const SplitResult& PassOverKeptTrees(RunContext& ctx, KeptPasses& kept) {
  const SplitResult& result = TakeKeptResult(ctx, SplitPatternText(ctx), kept).result;
  constexpr std::uint32_t RunTrees = 1024;
  std::int32_t replicates[RunTrees];
  for (std::uint32_t from = 1; from <= ctx.treeCount;) {
    const std::uint32_t n = std::min(RunTrees, ctx.treeCount - from + 1);
    for (std::uint32_t k = 0; k < n; ++k)
      replicates[k] = ctx.treeWeights.At(from + k, "TreeWeightTable").replicate;
    ctx.currentTree = from + n - 1;
    ctx.console->ShowTreeProgressRun(from, replicates, n);
    CheckIo();
    from += n;
  }
  if (ctx.treeCount > 0) {
    int count = 0;
    const std::uint64_t* sets = KeptTreeSets(ctx, ctx.treeCount, count);
    for (int c = 0; c < count; ++c) {
      for (int i = 0; i < TaxonSet::Words; ++i)
        ctx.clusterSets[c + 1].word[i] = sets[std::size_t(c) * TaxonSet::Words + std::size_t(i)];
    }
    ctx.clusterCount = count;
  }
  return result;
}

// --- The one end of every analysis ---

void ShowProportion(RunContext& ctx) {
  Console& console = *ctx.console;
  console.ClearPromptArea();
  CheckIo();
  double percentage = ctx.SupportTotal / ctx.replicateCount * 100.0;
  console.Write(ctx.jackknife ? "Jackknife proportion = " : "Bootstrap proportion = ");
  CheckIo();
  console.Write(FormatFixed(percentage, 7, 3));
  CheckIo();
  console.WriteLineEnd();
  CheckIo();
  console.WriteLineEnd();
  CheckIo();
  // The proportion shows at once, not only after the report block that follows.
  console.Refresh();
}

// Shows the split's proportion and writes its block: from `result`, or, for the reference
// (nullptr), from SupportTotal and pendingConflicts as it left them and its records in the
// store.
void ShowAndWriteSplit(RunContext& ctx, const SplitResult* result) {
  if (result != nullptr) {
    ctx.SupportTotal = result->support;
    ctx.pendingConflicts = result->pending;
  }
  ShowProportion(ctx);
  if (result != nullptr) {
    WriteSplitBlock(ctx, result->conflicts);
  } else {
    WriteSplitBlock(ctx);
  }
}

}  // namespace

void AnalyseSplit(RunContext& ctx, SplitWork& work) {
  ctx.SupportTotal = 0.0;
  ctx.pendingConflicts = 0;
  // The trees come from the file on the first split, from memory on later ones while they fit.
  BeginTreePass(ctx);
  const SplitResult* result = nullptr;
  if (ctx.referenceAnalysis) {
    TakeEachTree(ctx, [&] {
      NextTree(ctx);
      ScanTreeClusters(ctx);
    });
  } else if (PassFromMemory(ctx)) {
    result = &PassOverKeptTrees(ctx, work.kept);
  } else {
    PassOverTreeFile(ctx, work, work.fileResult);
    result = &work.fileResult;
  }
  ShowAndWriteSplit(ctx, result);
}

}  // namespace kesp
