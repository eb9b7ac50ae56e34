#include "analysis/reference_scan.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"
#include "trees/tree_cache.h"

namespace kesp {
namespace {

unsigned KindsOf(const ClusterVerdict& v) {
  return (v.kind00 ? Kind00 : 0u) | (v.kind01 ? Kind01 : 0u) | (v.kind10 ? Kind10 : 0u) |
         (v.kind11 ? Kind11 : 0u);
}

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

}  // namespace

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

// The verdict of each cluster in turn, up to the first match: the definition itself, one
// ClassifyCluster and TestMatch a cluster.
void ScanTreeClusters(RunContext& ctx, SplitScan& scan) {
  std::int32_t groupSize = GroupSizeOf(ctx);
  if (groupSize < 1) return;  // no weight: the tree counts nowhere
  int last = ctx.clusterCount < MaxClusters ? ctx.clusterCount : MaxClusters;
  for (int c = 1; c <= last; ++c) {
    const ClusterVerdict v = ClassifyCluster(ctx.clusterSets[c], scan.split);
    if (ctx.rooted ? v.rootedCompatible : v.unrootedCompatible) {
      if (TestMatch(ctx, c, v)) return;
      continue;
    }
    ctx.pendingConflicts = 1;
    AppendConflictRecord(ctx, scan, c, groupSize);
  }
}

void ScanTreeClusters(RunContext& ctx) {
  SplitScan scan;
  StartSplitScan(ctx, scan);
  ScanTreeClusters(ctx, scan);
}

}  // namespace kesp
