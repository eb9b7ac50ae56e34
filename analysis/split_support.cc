#include "analysis/split_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/conflict_collation.h"
#include "console/console.h"
#include "splits/split_entry.h"
#include "text/environment.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/processors.h"
#include "text/text_file.h"
#include "text/thread.h"
#include "trees/cluster_extraction.h"
#include "trees/tree_cache.h"

namespace kesp {

namespace {

// The kinds of (cluster, split) pairs present, one bit each.
enum : unsigned { Kind00 = 1, Kind01 = 2, Kind10 = 4, Kind11 = 8 };

// `cluster`: the TaxonSet::Words words of a cluster's set.
inline unsigned KindsOf(const std::uint64_t* cluster, const SplitSets& split) {
  std::uint64_t in1 = 0, in0 = 0, out1 = 0, out0 = 0;
  for (int i = 0; i < TaxonSet::Words; ++i) {
    std::uint64_t ones = cluster[i] & split.ones.word[i];
    std::uint64_t zeros = cluster[i] & split.zeros.word[i];
    in1 |= ones;
    in0 |= zeros;
    out1 |= ones ^ split.ones.word[i];
    out0 |= zeros ^ split.zeros.word[i];
  }
  return (out0 != 0 ? Kind00 : 0u) | (out1 != 0 ? Kind01 : 0u) | (in0 != 0 ? Kind10 : 0u) |
         (in1 != 0 ? Kind11 : 0u);
}

unsigned KindsOf(const TaxonSet& cluster, const SplitSets& split) {
  return KindsOf(cluster.word, split);
}

unsigned KindsOf(const ClusterVerdict& v) {
  return (v.kind00 ? Kind00 : 0u) | (v.kind01 ? Kind01 : 0u) | (v.kind10 ? Kind10 : 0u) |
         (v.kind11 ? Kind11 : 0u);
}

constexpr bool Conflicting(unsigned kinds, bool rooted) {
  constexpr unsigned crossing = Kind01 | Kind10 | Kind11;
  return rooted ? (kinds & crossing) == crossing : kinds == (Kind00 | crossing);
}

// Two kinds, and the cluster both holds and lacks some of the split's defined taxa; rooted,
// only the cluster of exactly the split's '1' taxa.
constexpr bool Matching(unsigned kinds, bool rooted) {
  if (rooted) return kinds == (Kind00 | Kind11);
  return std::popcount(kinds) == 2 && (kinds & (Kind00 | Kind01)) != 0 &&
         (kinds & (Kind10 | Kind11)) != 0;
}

enum class Outcome : unsigned char { neither, match, conflict };

constexpr std::array<Outcome, 16> OutcomeTable(bool rooted) {
  std::array<Outcome, 16> table{};
  for (unsigned kinds = 0; kinds < 16; ++kinds) {
    table[kinds] = Conflicting(kinds, rooted) ? Outcome::conflict
                   : Matching(kinds, rooted)  ? Outcome::match
                                              : Outcome::neither;
  }
  return table;
}
constexpr std::array<Outcome, 16> UnrootedOutcome = OutcomeTable(false);
constexpr std::array<Outcome, 16> RootedOutcome = OutcomeTable(true);

// The groupSize of tree currentTree (checked against the table).
std::int32_t GroupSizeOf(const RunContext& ctx) {
  return ctx.treeWeights.At(ctx.currentTree, "TreeWeightTable").groupSize;
}

const char* WeightText(SplitScan& scan, std::int32_t groupSize) {
  int slot = groupSize % SplitScan::WeightSlots;  // groupSize is at least 1
  if (scan.weightGroupSize[slot] != groupSize) {
    std::string text = FormatFloating(1.0 / groupSize);
    if (text.size() != SplitScan::WeightTextLength) StopOnTableIndex("weight text");
    std::memcpy(scan.weightText[slot], text.data(), SplitScan::WeightTextLength);
    scan.weightGroupSize[slot] = groupSize;
  }
  return scan.weightText[slot];
}

// Writes the decimal digits of `value` at p; gives the position behind them (at most 10 on).
char* PutDecimal(char* p, std::uint32_t value) {
  char digits[16];
  std::size_t n = static_cast<std::size_t>(std::to_chars(digits, digits + 16, value).ptr - digits);
  std::memcpy(p, digits, n);
  return p + n;
}

// The record of cluster c of the current tree, built whole and written with one guarded write:
// the column's taxonCount characters, a line end, the weight, the tree and the cluster.
void AppendConflictRecord(RunContext& ctx, SplitScan& scan, int cluster, std::int32_t groupSize) {
  constexpr int Room = MaxTaxa + 2 + SplitScan::WeightTextLength + 1 + 16 + 1 + 16 + 2;
  char record[Room];
  std::string_view column = ClusterPatternText(ctx, cluster);
  char* p = record;
  std::memcpy(p, column.data(), column.size());
  p += column.size();
  *p++ = '\r';
  *p++ = '\n';
  std::memcpy(p, WeightText(scan, groupSize), SplitScan::WeightTextLength);
  p += SplitScan::WeightTextLength;
  *p++ = ' ';
  p = PutDecimal(p, ctx.currentTree);
  *p++ = ' ';
  p = PutDecimal(p, static_cast<std::uint32_t>(cluster));
  *p++ = '\r';
  *p++ = '\n';
  WriteString(ctx.conflictStore, std::string_view(record, static_cast<std::size_t>(p - record)));
  CheckIo();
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

// The scan of ScanTreeClusters over the `count` sets of a kept tree (TaxonSet::Words words
// each) for one split worked on ahead.
inline void ScanKeptTree(const HoldingIndex& holding, std::uint32_t tree, const std::uint64_t* sets,
                         int count, std::int32_t groupSize, const std::array<Outcome, 16>& outcome,
                         SplitAhead& a) {
  // The tree's conflicting clusters are tallied together, in their order, behind the scan.
  const std::uint64_t* conflicting[MaxClusters];
  int found = 0;
  if (a.key.usable && holding.Answers(tree)) {
    // A tree whose clusters nest and that holds the split has nothing else to give.
    if (holding.Holds(tree, sets, a.key)) {
      a.support += 1.0 / groupSize;
      return;
    }
    // Nor has it a match: only conflicts, each holding taxa of both sides, as every cluster
    // around it does. So the scan goes from the outermost clusters inwards (each cluster's
    // subtree is the run of clusters just before it) and passes over the subtree of a cluster
    // that misses a side; what it finds is tallied in the tree's order.
    const std::uint8_t* below = holding.Below(tree);
    int at[MaxClusters];
    for (int c = std::min(count, MaxClusters) - 1; c >= 0;) {
      const std::uint64_t* cluster = sets + std::size_t(c) * TaxonSet::Words;
      const unsigned kinds = KindsOf(cluster, a.split);
      if ((kinds & (Kind10 | Kind11)) != (Kind10 | Kind11)) {
        c -= 1 + below[c];
        continue;
      }
      if (outcome[kinds] == Outcome::conflict) at[found++] = c;
      --c;
    }
    for (int i = 0; i < found; ++i) {
      conflicting[i] = sets + std::size_t(at[found - 1 - i]) * TaxonSet::Words;
    }
    if (found > 0) a.pending = 1;
    a.conflicts.AddAll(conflicting, found, groupSize);
    return;
  }
  const int scanned = std::min(count, MaxClusters);
  for (int c = 0; c < scanned; ++c) {
    const std::uint64_t* cluster = sets + std::size_t(c) * TaxonSet::Words;
    Outcome o = outcome[KindsOf(cluster, a.split)];
    if (o == Outcome::neither) continue;
    if (o == Outcome::match) {
      a.conflicts.AddAll(conflicting, found, groupSize);
      a.support += 1.0 / groupSize;
      return;
    }
    a.pending = 1;
    conflicting[found++] = cluster;
  }
  a.conflicts.AddAll(conflicting, found, groupSize);
}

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
    a.split = MakeSplitSets(a.pattern);
    a.key = holding.KeyOf(a.split.zeros, a.split.ones);
    a.support = 0.0;
    a.pending = 0;
    a.conflicts.Start(ctx.taxonCount);
  }
  std::size_t active = last;
  const std::array<Outcome, 16>& outcome = ctx.rooted ? RootedOutcome : UnrootedOutcome;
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
          holding.Prefetch(tree + PrefetchTrees, sets, ahead, a.key);
        }
        const std::int32_t groupSize = ctx.treeWeights.At(tree, "TreeWeightTable").groupSize;
        if (groupSize < 1) continue;  // no weight: the tree counts nowhere
        int count = 0;
        const std::uint64_t* sets = KeptTreeSets(ctx, tree, count);
        ScanKeptTree(holding, tree, sets, count, groupSize, outcome, a);
      }
    }
    if (active > first + 1) {
      std::size_t bytes = 0;
      for (std::size_t j = first; j < active; ++j)
        bytes += results[j].conflicts.Patterns().UsedBytes();
      while (active > first + 1 && bytes > budget) {
        --active;
        bytes -= results[active].conflicts.Patterns().UsedBytes();
        results[active].conflicts.Release();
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
                                part.last, SplitWork::AheadBudget / SplitWork::MaxParts);
  return nullptr;
}

// Whether a pass over `splits` splits is worth threads of its own.
bool LargePass(const RunContext& ctx, std::size_t splits) {
  return splits >= 2 && std::size_t{ctx.treeCount} * splits >= SplitWork::LargePass;
}

// Starts the parts of a pass over `patterns` into `results` on threads of their own: the
// parts from `firstPart` on (the caller works on those before). False when a thread cannot be
// started; the parts started are then waited for.
bool StartParts(const RunContext& ctx, const SplitWork& work,
                const std::vector<std::string>& patterns, std::vector<SplitAhead>& results,
                PassPart (&parts)[SplitWork::MaxParts], std::size_t firstPart) {
  if (results.size() < SplitWork::MostAhead) results.resize(SplitWork::MostAhead);
  const std::size_t n = std::min(patterns.size(), work.Ahead());
  const std::size_t each = (n + work.parts - 1) / work.parts;
  for (std::size_t p = 0; p < SplitWork::MaxParts; ++p) {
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
std::size_t JoinParts(PassPart (&parts)[SplitWork::MaxParts]) {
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
void WorkAhead(RunContext& ctx, SplitWork& work, const std::string& current) {
  PeekLaterSplits(ctx, 0, work.Ahead() - 1, work.peeked);
  work.peeked.insert(work.peeked.begin(), current);
  work.aheadUsed = 0;
  const std::size_t n = std::min(work.peeked.size(), work.Ahead());
  if (work.parts > 1 && LargePass(ctx, n) &&
      StartParts(ctx, work, work.peeked, work.ahead, work.aheadParts, 1)) {
    PassPart& mine = work.aheadParts[0];
    mine.kept = PassOverKeptTrees(ctx, work.holding, work.peeked, work.ahead, mine.first, mine.last,
                                  SplitWork::AheadBudget / SplitWork::MaxParts);
    work.aheadCount = JoinParts(work.aheadParts);
    return;
  }
  if (work.ahead.size() < SplitWork::MostAhead) work.ahead.resize(SplitWork::MostAhead);
  work.aheadCount =
      PassOverKeptTrees(ctx, work.holding, work.peeked, work.ahead, 0, n, SplitWork::AheadBudget);
}

// Waits for the threads' pass and makes it the pass whose results are taken next.
void TakeFollowingPass(SplitWork& work) {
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
void StartFollowingPass(const RunContext& ctx, SplitWork& work) {
  if (work.followingStarted) return;
  if (work.parts < 2) return;
  PeekLaterSplits(ctx, work.aheadCount - work.aheadUsed, work.Ahead(), work.followingPeeked);
  if (!LargePass(ctx, work.followingPeeked.size())) return;
  work.followingStarted =
      StartParts(ctx, work, work.followingPeeked, work.following, work.followingParts, 0);
}

// The split in ctx.splitPattern over the kept trees: its results from the last pass when that
// pass took this split next, else from a new pass. Shows every tree's progress line as the
// pass over the trees does, then the proportion and the block.
void AnalyseKeptTrees(RunContext& ctx, SplitWork& work) {
  std::string current(ctx.taxonCount, '\0');
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t)
    current[t - 1] = ctx.splitPattern.At(t, "SplitPattern");
  if (!work.holding.Built())  // no pass runs yet
    work.holding.Build(ctx, LargePass(ctx, work.Ahead()) ? work.parts : 1);
  if (work.aheadUsed >= work.aheadCount) TakeFollowingPass(work);
  if (work.aheadUsed >= work.aheadCount || work.ahead[work.aheadUsed].pattern != current) {
    TakeFollowingPass(work);  // a guess that failed: the thread's pass is of no use either
    WorkAhead(ctx, work, current);
  }
  SplitAhead& a = work.ahead[work.aheadUsed++];
  StartFollowingPass(ctx, work);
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

}  // namespace

SplitWork::SplitWork() {
  parts = std::clamp<std::size_t>(static_cast<std::size_t>(UsableProcessors()), 1, MaxParts);
}

SplitWork::~SplitWork() {
  EndFollowingPass(*this);
}

void EndFollowingPass(SplitWork& work) {
  for (PassPart& part : work.followingParts) JoinWorker(part.worker);
  work.followingStarted = false;
}

SplitSets MakeSplitSets(std::string_view pattern) {
  SplitSets sets;
  for (std::size_t t = 1; t <= pattern.size(); ++t) {
    if (pattern[t - 1] == '0') sets.zeros.Add(static_cast<int>(t));
    if (pattern[t - 1] == '1') sets.ones.Add(static_cast<int>(t));
  }
  return sets;
}

SplitSets MakeSplitSets(const RunContext& ctx) {
  SplitSets sets;
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    char s = ctx.splitPattern.At(t, "SplitPattern");
    if (s == '0') sets.zeros.Add(static_cast<int>(t));
    if (s == '1') sets.ones.Add(static_cast<int>(t));
  }
  return sets;
}

void StartSplitScan(const RunContext& ctx, SplitScan& scan) {
  scan.split = MakeSplitSets(ctx);
  for (std::int32_t& groupSize : scan.weightGroupSize) groupSize = 0;
}

ClusterVerdict ClassifyCluster(const TaxonSet& cluster, const SplitSets& split) {
  unsigned kinds = KindsOf(cluster, split);
  ClusterVerdict v;
  v.kind00 = (kinds & Kind00) != 0;
  v.kind01 = (kinds & Kind01) != 0;
  v.kind10 = (kinds & Kind10) != 0;
  v.kind11 = (kinds & Kind11) != 0;
  v.unrootedCompatible = !Conflicting(kinds, false);
  v.rootedCompatible = !Conflicting(kinds, true);
  return v;
}

ClusterVerdict ClassifyCluster(const RunContext& ctx, int cluster) {
  if (cluster < 1 || cluster > MaxClusters) StopOnTableIndex("clusterSets");
  return ClassifyCluster(ctx.clusterSets[cluster], MakeSplitSets(ctx));
}

bool TestMatch(RunContext& ctx, int /*cluster*/, const ClusterVerdict& v) {
  bool match = Matching(KindsOf(v), ctx.rooted);
  std::int32_t groupSize = GroupSizeOf(ctx);
  if (match && groupSize >= 1) ctx.SupportTotal += 1.0 / groupSize;
  return match;
}

// The same decisions as ClassifyCluster and TestMatch, taken from a table of the 16 sets of
// kinds: most clusters of a tree are neither, at a few instructions each.
void ScanTreeClusters(RunContext& ctx, SplitScan& scan) {
  std::int32_t groupSize = GroupSizeOf(ctx);
  if (groupSize < 1) return;  // no weight: the tree counts nowhere
  const std::array<Outcome, 16>& outcome = ctx.rooted ? RootedOutcome : UnrootedOutcome;
  int last = ctx.clusterCount < MaxClusters ? ctx.clusterCount : MaxClusters;
  for (int c = 1; c <= last; ++c) {
    Outcome o = outcome[KindsOf(ctx.clusterSets[c], scan.split)];
    if (o == Outcome::neither) continue;
    if (o == Outcome::match) {
      ctx.SupportTotal += 1.0 / groupSize;
      return;
    }
    ctx.pendingConflicts = 1;
    if (scan.tally != nullptr) {
      scan.tally->Add(ctx.clusterSets[c], groupSize);
    } else {
      AppendConflictRecord(ctx, scan, c, groupSize);
    }
  }
}

namespace {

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

void ScanTreeClusters(RunContext& ctx) {
  SplitScan scan;
  StartSplitScan(ctx, scan);
  ScanTreeClusters(ctx, scan);
}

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
    AnalyseKeptTrees(ctx, work);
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
