#include "analysis/split_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>

#include "analysis/conflict_collation.h"
#include "console/console.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"
#include "trees/cluster_extraction.h"
#include "trees/tree_cache.h"

namespace kesp {
namespace {

std::int32_t GroupSizeOf(const RunContext& ctx) {
  return ctx.treeWeights.At(ctx.currentTree, "TreeWeightTable").groupSize;
}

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

// The split in ctx.splitPattern over the kept trees: its results from the last pass when that
// pass took this split next, else from a new pass. Shows every tree's progress line as the
// pass over the trees does, then the proportion and the block.
void AnalyseKeptTrees(RunContext& ctx, KeptPasses& work) {
  SplitAhead& a = TakeKeptResult(ctx, work);
  // Every tree's progress line in turn, handed to the console a run of trees at a time.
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
  // The last tree's clusters stand in the run record, as the pass leaves them.
  if (ctx.treeCount > 0) {
    int count = 0;
    const std::uint64_t* sets = KeptTreeSets(ctx, ctx.treeCount, count);
    for (int c = 0; c < count; ++c) {
      for (int i = 0; i < TaxonSet::Words; ++i)
        ctx.clusterSets[c + 1].word[i] = sets[std::size_t(c) * TaxonSet::Words + std::size_t(i)];
    }
    ctx.clusterCount = count;
  }
  ctx.SupportTotal = a.support;
  ctx.pendingConflicts = a.pending;
  ShowProportion(ctx);
  WriteSplitBlock(ctx, a.conflicts);
}

// What the scanners of a pass over the file work out for each tree, for one split.
struct PassSplit {
  SplitSets split;
  const std::array<Outcome, 16>* outcome = nullptr;
};

// The decisions of ScanTreeClusters for a tree's sets[1..count], taken on a scanner: the
// conflicting clusters before the first match are marked, the match is where it stops.
void NoteTreeClusters(const void* data, const TaxonSet* sets, std::int32_t count, TreeNote& note) {
  const PassSplit& pass = *static_cast<const PassSplit*>(data);
  note = TreeNote{};
  for (int c = 1; c <= count; ++c) {
    const Outcome o = (*pass.outcome)[KindsOf(sets[c], pass.split)];
    if (o == Outcome::neither) continue;
    if (o == Outcome::match) {
      note.stop = c;
      return;
    }
    note.marks[c / 64] |= std::uint64_t{1} << (c % 64);
  }
}

// ScanTreeClusters for tree currentTree from its note and its sets[1..clusterCount]: the
// marked clusters tallied together in order, then the match.
void TakeTreeNote(RunContext& ctx, SplitScan& scan, const TreeNote& note, const TaxonSet* sets) {
  const std::int32_t groupSize = GroupSizeOf(ctx);
  if (groupSize < 1) return;  // no weight: the tree counts nowhere
  const std::uint64_t* conflicting[MaxClusters];
  int found = 0;
  for (int w = 0; w < 2; ++w) {
    for (std::uint64_t marks = note.marks[w]; marks != 0; marks &= marks - 1) {
      const int c = w * 64 + std::countr_zero(marks);
      if (c < 1 || c > ctx.clusterCount || found == MaxClusters) StopOnTableIndex("tree note");
      conflicting[found++] = sets[c].word;
    }
  }
  if (found > 0) {
    ctx.pendingConflicts = 1;
    scan.tally->AddAll(conflicting, found, groupSize);
  }
  if (note.stop > 0) ctx.SupportTotal += 1.0 / groupSize;
}

}  // namespace

void AnalyseSplit(RunContext& ctx) {
  SplitWork work;
  AnalyseSplit(ctx, work);
}

void AnalyseSplit(RunContext& ctx, SplitWork& work) {
  ctx.SupportTotal = 0.0;
  ctx.pendingConflicts = 0;
  // The trees come from the file on the first split, from memory on later ones while they fit.
  BeginTreePass(ctx);
  if (ctx.referenceAnalysis) {
    for (std::uint32_t tree = 1; tree <= ctx.treeCount; ++tree) {
      ctx.currentTree = tree;
      ctx.console->ShowTreeProgress(tree, ctx.treeWeights.At(tree, "TreeWeightTable").replicate);
      CheckIo();
      NextTree(ctx);
      ScanTreeClusters(ctx);
    }
    ShowProportion(ctx);
    WriteSplitBlock(ctx);
    return;
  }
  if (PassFromMemory(ctx)) {
    AnalyseKeptTrees(ctx, work.kept);
    return;
  }
  ConflictTally& tally = work.tally;
  SplitScan scan;
  StartSplitScan(ctx, scan);
  tally.Start(ctx.taxonCount);
  scan.tally = &tally;
  // The trees are read a batch ahead and scanned on threads; each is taken here in turn, right
  // after its progress line, where a failed read of it stops the run.
  // The scanners also compare each plain tree's clusters with the split; what they found is
  // taken here in tree order.
  PassSplit passSplit{scan.split, ctx.rooted ? &RootedOutcome : &UnrootedOutcome};
  StartTreeFilePass(ctx, work.filePass, TreeJob{NoteTreeClusters, &passSplit});
  for (std::uint32_t tree = 1; tree <= ctx.treeCount; ++tree) {
    ctx.currentTree = tree;
    ctx.console->ShowTreeProgress(tree, ctx.treeWeights.At(tree, "TreeWeightTable").replicate);
    CheckIo();
    NextTree(ctx, work.filePass);
    if (const TreeNote* note = work.filePass.takenNote) {
      TakeTreeNote(ctx, scan, *note, work.filePass.takenSets);
    } else {
      ScanTreeClusters(ctx, scan);
    }
  }
  ShowProportion(ctx);
  WriteSplitBlock(ctx, tally);
}

}  // namespace kesp
