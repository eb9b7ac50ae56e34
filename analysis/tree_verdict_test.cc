#include "analysis/tree_verdict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/reference_scan.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {
namespace {

// The clusters a verdict marks, in the order it gives them.
std::vector<int> Marked(const TreeVerdict& v) {
  std::vector<int> clusters;
  for (int c = 0; c < 128; ++c) {
    if ((v.conflicts[c / 64] >> (c % 64)) & 1) clusters.push_back(c);
  }
  return clusters;
}

// A run record with the store in memory, in which the reference scans the current tree.
class TreeVerdictTest : public ::testing::Test {
 protected:
  TreeVerdictTest() : ctx(*dialogue.ctx) { BindMemory(ctx.conflictStore, "store.tmp"); }

  void Split(const std::string& pattern) {
    ctx.taxonCount = static_cast<std::uint32_t>(pattern.size());
    for (std::size_t t = 0; t < pattern.size(); ++t) ctx.splitPattern.At(t + 1) = pattern[t];
  }

  // Tree 1 of a replicate of `groupSize` trees, with the given clusters in order.
  void Tree(std::int32_t groupSize, const std::vector<TaxonSet>& clusters) {
    ctx.currentTree = 1;
    ctx.treeWeights.At(1) = TreeWeight{groupSize, 1};
    ctx.clusterCount = static_cast<std::int32_t>(clusters.size());
    for (std::size_t c = 0; c < clusters.size(); ++c) ctx.clusterSets[c + 1] = clusters[c];
  }

  // The reference's scan of the current tree: support, the conflict flag, and the clusters
  // its store records name, in order.
  struct Reference {
    double support = 0.0;
    std::int32_t pending = 0;
    std::vector<int> conflicts;
  };
  Reference ScanByReference() {
    ctx.SupportTotal = 0.0;
    ctx.pendingConflicts = 0;
    OpenWrite(ctx.conflictStore);
    ScanTreeClusters(ctx);
    EXPECT_EQ(IoStatus(), 0);
    Reference r{ctx.SupportTotal, ctx.pendingConflicts, {}};
    std::istringstream records(ctx.conflictStore.memory);
    std::string pattern, weight;
    std::uint32_t tree = 0;
    int cluster = 0;
    while (records >> pattern >> weight >> tree >> cluster) r.conflicts.push_back(cluster);
    return r;
  }

  test::Dialogue dialogue;
  RunContext& ctx;
};

// Every split of four taxa ('0', '1' or '?' each) against every cluster of them, as a tree of
// that one cluster, in both modes: the verdict is what the definition decides.
TEST_F(TreeVerdictTest, EveryClusterOfFourTaxaAgainstEverySplit) {
  for (bool rooted : {false, true}) {
    ctx.rooted = rooted;
    for (int code = 0; code < 81; ++code) {
      std::string pattern;
      for (int t = 0, rest = code; t < 4; ++t, rest /= 3) pattern += "01?"[rest % 3];
      Split(pattern);
      const SplitRule rule = MakeSplitRule(pattern, rooted);
      for (unsigned members = 0; members < 16; ++members) {
        TaxonSet cluster;
        for (int t = 1; t <= 4; ++t)
          if (members & (1u << (t - 1))) cluster.Add(t);
        SCOPED_TRACE(pattern + " cluster " + std::to_string(members) +
                     (rooted ? " rooted" : " unrooted"));
        Tree(1, {cluster});
        const ClusterVerdict v = ClassifyCluster(ctx, 1);
        const bool conflict = !(rooted ? v.rootedCompatible : v.unrootedCompatible);
        ctx.SupportTotal = 0.0;
        const bool match = !conflict && TestMatch(ctx, 1, v);
        const TreeVerdict verdict = JudgeTree(rule, ctx.clusterSets, ctx.clusterCount);
        EXPECT_EQ(verdict.holds, match);
        EXPECT_EQ(Marked(verdict), conflict ? std::vector<int>{1} : std::vector<int>{});
      }
    }
  }
}

// Random trees (their clusters any sets, so that conflicts come before and after a match) and
// random splits, over one and two words of taxa and up to MaxClusters clusters: the verdict
// added to a result gives the reference scan's support and conflict flag, and its marks are the
// clusters the reference stores, in the same order; a tree without weight adds nothing.
TEST_F(TreeVerdictTest, RandomTreesAgreeWithTheReferenceScan) {
  std::mt19937 random(11);
  int held = 0, conflicting = 0;
  for (bool rooted : {false, true}) {
    ctx.rooted = rooted;
    for (std::uint32_t taxa : {5u, 64u, 65u, 100u}) {
      for (int round = 0; round < 200; ++round) {
        std::string pattern(taxa, '0');
        for (char& ch : pattern) ch = "0011?"[random() % (round % 4 == 0 ? 5 : 4)];
        Split(pattern);
        std::vector<TaxonSet> clusters(random() % 4 == 0 ? MaxClusters : random() % 12);
        for (TaxonSet& cluster : clusters) {
          const unsigned odds = 2 + random() % 6;
          for (std::uint32_t t = 1; t <= taxa; ++t)
            if (random() % odds == 0) cluster.Add(static_cast<int>(t));
        }
        // Now and then the split itself, somewhere among them.
        if (!clusters.empty() && random() % 3 == 0) {
          TaxonSet& split = clusters[random() % clusters.size()];
          split = TaxonSet{};
          for (std::uint32_t t = 1; t <= taxa; ++t)
            if (pattern[t - 1] == '1') split.Add(static_cast<int>(t));
        }
        const std::int32_t groupSize = static_cast<std::int32_t>(random() % 5);  // 0: no weight
        Tree(groupSize, clusters);
        SCOPED_TRACE(pattern + " round " + std::to_string(round));
        const Reference reference = ScanByReference();
        const TreeVerdict verdict =
            JudgeTree(MakeSplitRule(pattern, rooted), ctx.clusterSets, ctx.clusterCount);
        SplitResult result;
        StartSplitResult(result, taxa);
        AddTreeVerdict(verdict, groupSize, ctx.clusterSets, ctx.clusterCount, result);
        EXPECT_EQ(result.support, reference.support);
        EXPECT_EQ(result.pending, reference.pending);
        if (groupSize >= 1) {
          EXPECT_EQ(Marked(verdict), reference.conflicts);
          EXPECT_EQ(result.conflicts.Patterns().Count() > 0, !reference.conflicts.empty());
        }
        held += verdict.holds;
        conflicting += !reference.conflicts.empty();
      }
    }
  }
  EXPECT_GT(held, 50);
  EXPECT_GT(conflicting, 50);
}

// A verdict that marks a cluster the tree does not have is a fault of its pass, which stops
// the run at the table index rather than reading beyond the tree's sets; the tree's own
// clusters, up to the last, are taken.
TEST_F(TreeVerdictTest, OnlyMarksOfTheTreesClustersAreTaken) {
  struct Row {
    int mark;   // the cluster marked
    int count;  // the tree's clusters
    bool stops;
  };
  const Row rows[] = {{0, 2, true},      {3, 2, true},     {2, 2, false},   {1, 0, true},
                      {64, 63, true},    {63, 63, false},  {64, 64, false}, {65, 64, true},
                      {100, 100, false}, {101, 100, true}, {127, 100, true}};
  static TaxonSet sets[MaxClusters + 1];
  for (const Row& row : rows) {
    SCOPED_TRACE("cluster " + std::to_string(row.mark) + " of " + std::to_string(row.count));
    TreeVerdict verdict;
    verdict.conflicts[row.mark / 64] = std::uint64_t{1} << (row.mark % 64);
    SplitResult result;
    StartSplitResult(result, 100);
    if (row.stops) {
      EXPECT_EXIT(AddTreeVerdict(verdict, 1, sets, row.count, result),
                  ::testing::ExitedWithCode(TableIndexFault), "");
    } else {
      AddTreeVerdict(verdict, 1, sets, row.count, result);
      EXPECT_EQ(result.pending, 1);
      EXPECT_EQ(result.conflicts.Patterns().Count(), 1u);
    }
  }
}

}  // namespace
}  // namespace kesp
