#include "analysis/split_support.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "report/report_writer.h"
#include "run/console.h"
#include "run/io_status.h"
#include "run/number_format.h"
#include "run/text_file.h"
#include "trees/cluster_extraction.h"

namespace kesp {

namespace {

bool Meet(const TaxonSet& a, const TaxonSet& b) {
  std::uint64_t any = 0;
  for (int i = 0; i < TaxonSet::Words; ++i) any |= a.word[i] & b.word[i];
  return any != 0;
}

// True when `inside` has a taxon that `cluster` lacks.
bool Outside(const TaxonSet& inside, const TaxonSet& cluster) {
  std::uint64_t any = 0;
  for (int i = 0; i < TaxonSet::Words; ++i) any |= inside.word[i] & ~cluster.word[i];
  return any != 0;
}

// The groupSize of tree currentTree (checked against the table).
std::int32_t GroupSizeOf(const RunContext& ctx) {
  return ctx.treeWeights.At(ctx.currentTree, "TreeWeightTable").groupSize;
}

const char* WeightText(SplitScan& scan, std::int32_t groupSize) {
  if (scan.weightGroupSize != groupSize) {
    std::string text = FormatFloating(1.0 / groupSize);
    if (text.size() != SplitScan::WeightTextLength) StopOnTableIndex("weight text");
    std::memcpy(scan.weightText, text.data(), SplitScan::WeightTextLength);
    scan.weightGroupSize = groupSize;
  }
  return scan.weightText;
}

// The record of cluster c of the current tree, built whole and written with one guarded write:
// the column's taxonCount characters, a line end, the weight, the tree and the cluster.
void AppendConflictRecord(RunContext& ctx, SplitScan& scan, int cluster, std::int32_t groupSize) {
  constexpr int Room = MaxTaxa + 2 + SplitScan::WeightTextLength + 1 + 10 + 1 + 10 + 2;
  char record[Room];
  std::string_view column = ctx.clusterMatrix.Column(cluster, static_cast<int>(ctx.taxonCount));
  char* p = record;
  char* const end = record + Room;
  std::memcpy(p, column.data(), column.size());
  p += column.size();
  *p++ = '\r';
  *p++ = '\n';
  std::memcpy(p, WeightText(scan, groupSize), SplitScan::WeightTextLength);
  p += SplitScan::WeightTextLength;
  *p++ = ' ';
  p = std::to_chars(p, end, ctx.currentTree).ptr;
  *p++ = ' ';
  p = std::to_chars(p, end, cluster).ptr;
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
}

}  // namespace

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
  scan.weightGroupSize = 0;
}

ClusterVerdict ClassifyCluster(const TaxonSet& cluster, const SplitSets& split) {
  ClusterVerdict v;
  v.kind00 = Outside(split.zeros, cluster);
  v.kind01 = Outside(split.ones, cluster);
  v.kind10 = Meet(cluster, split.zeros);
  v.kind11 = Meet(cluster, split.ones);
  int n = v.kind00 + v.kind01 + v.kind10 + v.kind11;
  v.unrootedCompatible = n != 4;
  v.rootedCompatible = n - v.kind00 != 3;
  return v;
}

ClusterVerdict ClassifyCluster(const RunContext& ctx, int cluster) {
  if (cluster < 1 || cluster > MaxClusters) StopOnTableIndex("clusterSets");
  return ClassifyCluster(ctx.clusterSets[cluster], MakeSplitSets(ctx));
}

bool TestMatch(RunContext& ctx, int /*cluster*/, const ClusterVerdict& v) {
  int n = v.kind00 + v.kind01 + v.kind10 + v.kind11;
  // Two kinds, and the cluster both holds and lacks some of the split's defined taxa.
  bool match = n == 2 && (v.kind00 || v.kind01) && (v.kind10 || v.kind11);
  if (ctx.rooted && (v.kind01 || v.kind10)) match = false;
  std::int32_t groupSize = GroupSizeOf(ctx);
  if (match && groupSize >= 1) ctx.SupportTotal += 1.0 / groupSize;
  return match;
}

void ScanTreeClusters(RunContext& ctx, SplitScan& scan) {
  std::int32_t groupSize = GroupSizeOf(ctx);
  if (groupSize < 1) return;  // no weight: the tree counts nowhere
  int last = ctx.clusterCount < MaxClusters ? ctx.clusterCount : MaxClusters;
  for (int c = 1; c <= last; ++c) {
    ClusterVerdict v = ClassifyCluster(ctx.clusterSets[c], scan.split);
    bool compatible = ctx.rooted ? v.rootedCompatible : v.unrootedCompatible;
    if (!compatible) {
      ctx.pendingConflicts = 1;
      AppendConflictRecord(ctx, scan, c, groupSize);
    } else if (TestMatch(ctx, c, v)) {
      return;
    }
  }
}

void ScanTreeClusters(RunContext& ctx) {
  SplitScan scan;
  StartSplitScan(ctx, scan);
  ScanTreeClusters(ctx, scan);
}

void AnalyseSplit(RunContext& ctx) {
  ctx.SupportTotal = 0.0;
  ctx.pendingConflicts = 0;
  OpenRead(ctx.treeFile);
  CheckIo();
  SplitScan scan;
  StartSplitScan(ctx, scan);
  for (std::uint32_t tree = 1; tree <= ctx.treeCount; ++tree) {
    ctx.currentTree = tree;
    ctx.console->ShowTreeProgress(tree, ctx.treeWeights.At(tree, "TreeWeightTable").replicate);
    CheckIo();
    ReadNextTree(ctx);
    ScanTreeClusters(ctx, scan);
  }
  ShowProportion(ctx);
  WriteSplitBlock(ctx);
}

}  // namespace kesp
