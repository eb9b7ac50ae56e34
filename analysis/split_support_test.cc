#include "analysis/split_support.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/memory_file_system.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {
namespace {

enum class Outcome { neither, match, conflict };

const char* Name(Outcome o) {
  switch (o) {
    case Outcome::neither:
      return "neither";
    case Outcome::match:
      return "match";
    case Outcome::conflict:
      return "conflict";
  }
  return "?";
}

// A run context with the store in memory, a split and hand-made trees: each cluster given as
// its pattern fills the ClusterMatrix column and the taxon set alike.
class SplitScanTest : public ::testing::Test {
 protected:
  SplitScanTest() : ctx(*dialogue.ctx) {
    BindMemory(ctx.conflictStore, "store.tmp");
    OpenWrite(ctx.conflictStore);
  }

  void Split(std::string_view pattern) {
    ctx.taxonCount = static_cast<std::uint32_t>(pattern.size());
    for (std::size_t t = 0; t < pattern.size(); ++t) ctx.splitPattern.At(t + 1) = pattern[t];
  }

  // Tree `number` of a replicate of `groupSize` trees, with the given clusters in order.
  void Tree(std::uint32_t number, std::int32_t groupSize,
            const std::vector<std::string>& clusters) {
    ctx.currentTree = number;
    ctx.treeWeights.At(number) = TreeWeight{groupSize, 1};
    ctx.clusterCount = static_cast<std::int32_t>(clusters.size());
    for (std::size_t c = 1; c <= clusters.size(); ++c) {
      const std::string& members = clusters[c - 1];
      ASSERT_EQ(members.size(), ctx.taxonCount);
      ctx.clusterSets[c] = TaxonSet{};
      for (std::size_t t = 1; t <= members.size(); ++t) {
        ctx.clusterMatrix.At(static_cast<int>(t), static_cast<int>(c)) = members[t - 1];
        if (members[t - 1] == '1') ctx.clusterSets[c].Add(static_cast<int>(t));
      }
    }
  }

  // Forgets the support and the records of an earlier scan.
  void Restart() {
    ctx.SupportTotal = 0.0;
    ctx.pendingConflicts = 0;
    OpenWrite(ctx.conflictStore);
  }

  const std::string& Store() const { return ctx.conflictStore.memory; }

  Outcome ScanOneClusterTree(const std::string& cluster, bool rooted) {
    Restart();
    ctx.rooted = rooted;
    Tree(1, 4, {cluster});
    ScanTreeClusters(ctx);
    EXPECT_EQ(IoStatus(), 0);
    if (ctx.SupportTotal == 0.25 && Store().empty() && ctx.pendingConflicts == 0) {
      return Outcome::match;
    }
    if (ctx.SupportTotal == 0.0 && !Store().empty() && ctx.pendingConflicts == 1) {
      return Outcome::conflict;
    }
    EXPECT_TRUE(ctx.SupportTotal == 0.0 && Store().empty() && ctx.pendingConflicts == 0)
        << "support " << ctx.SupportTotal << ", store '" << Store() << "'";
    return Outcome::neither;
  }

  test::Dialogue dialogue;
  RunContext& ctx;
};

// Every set of (cluster, split) kinds a cluster can show. Each row's split and cluster hold one
// taxon per kind listed, then two open taxa, one inside the cluster and one outside, which
// must change nothing.
TEST_F(SplitScanTest, ClassificationOfEveryKindSetInBothModes) {
  struct Row {
    const char* kinds;  // cluster character then split character, per taxon
    Outcome unrooted;
    Outcome rooted;
  };
  const Row rows[] = {
      {"", Outcome::neither, Outcome::neither},
      {"00", Outcome::neither, Outcome::neither},
      {"01", Outcome::neither, Outcome::neither},
      {"10", Outcome::neither, Outcome::neither},
      {"11", Outcome::neither, Outcome::neither},
      {"00 11", Outcome::match, Outcome::match},      // exactly the split's '1' taxa
      {"01 10", Outcome::match, Outcome::neither},    // exactly the split's '0' taxa
      {"00 01", Outcome::neither, Outcome::neither},  // none of the defined taxa
      {"10 11", Outcome::neither, Outcome::neither},  // all of the defined taxa
      {"00 10", Outcome::match, Outcome::neither},    // split without '1' taxa
      {"01 11", Outcome::match, Outcome::neither},    // split without '0' taxa
      {"00 01 10", Outcome::neither, Outcome::neither},
      {"00 01 11", Outcome::neither, Outcome::neither},  // some of the '1' taxa only
      {"00 10 11", Outcome::neither, Outcome::neither},
      {"01 10 11", Outcome::neither, Outcome::conflict},
      {"00 01 10 11", Outcome::conflict, Outcome::conflict},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("kinds {") + row.kinds + "}");
    std::string split, cluster;
    std::string_view kinds(row.kinds);
    for (std::size_t i = 0; i < kinds.size(); i += 3) {
      cluster += kinds[i];
      split += kinds[i + 1];
    }
    split += "??";
    cluster += "10";
    Split(split);
    Tree(1, 4, {cluster});
    ClusterVerdict v = ClassifyCluster(ctx, 1);
    EXPECT_EQ(v.kind00, kinds.find("00") != std::string_view::npos);
    EXPECT_EQ(v.kind01, kinds.find("01") != std::string_view::npos);
    EXPECT_EQ(v.kind10, kinds.find("10") != std::string_view::npos);
    EXPECT_EQ(v.kind11, kinds.find("11") != std::string_view::npos);
    EXPECT_STREQ(Name(ScanOneClusterTree(cluster, false)), Name(row.unrooted));
    EXPECT_STREQ(Name(ScanOneClusterTree(cluster, true)), Name(row.rooted));
  }
}

TEST_F(SplitScanTest, OpenTaxaTakePartInNoKind) {
  Split("1100??");
  // Agreeing with the split at every defined taxon, whatever the open taxa hold.
  EXPECT_STREQ(Name(ScanOneClusterTree("110010", false)), "match");
  EXPECT_STREQ(Name(ScanOneClusterTree("110011", true)), "match");
  EXPECT_STREQ(Name(ScanOneClusterTree("001101", false)), "match");
  EXPECT_STREQ(Name(ScanOneClusterTree("001101", true)), "neither");
  // Wholly among the open taxa: no support, though two kinds show.
  EXPECT_STREQ(Name(ScanOneClusterTree("000011", false)), "neither");
}

// With the split 1100?? the tree ((5,6),(1,3),(2,4)) contradicts the split: its first cluster
// lies among the open taxa and must not count as support, and both others are stored.
TEST_F(SplitScanTest, TreeWhoseFirstClusterIsOpenIsNoSupport) {
  Split("1100??");
  Tree(1, 1, {"000011", "101000", "010100"});
  ScanTreeClusters(ctx);
  EXPECT_EQ(ctx.SupportTotal, 0.0);
  EXPECT_EQ(ctx.pendingConflicts, 1);
  EXPECT_EQ(Store(),
            "101000\r\n 1.0000000000E+00 1 2\r\n"
            "010100\r\n 1.0000000000E+00 1 3\r\n");
}

TEST_F(SplitScanTest, ScanEndsAtTheTreesFirstMatchOnly) {
  Split("110000");
  SplitScan scan;
  StartSplitScan(ctx, scan);
  // Tree 1: a conflict, the split, then a conflict that is never looked at.
  Tree(1, 2, {"011000", "110000", "101000"});
  ScanTreeClusters(ctx, scan);
  // Tree 2 follows a supporting tree and is scanned in full: both its conflicts are stored.
  Tree(2, 3, {"011000", "000011", "101000"});
  ScanTreeClusters(ctx, scan);
  // Tree 3, of another replicate size again, holds both sides of the split: counted once.
  Tree(3, 2, {"001111", "110000", "011000"});
  ScanTreeClusters(ctx, scan);
  EXPECT_EQ(ctx.SupportTotal, 0.5 + 0.5);
  EXPECT_EQ(ctx.pendingConflicts, 1);
  EXPECT_EQ(Store(),
            "011000\r\n 5.0000000000E-01 1 1\r\n"
            "011000\r\n 3.3333333333E-01 2 1\r\n"
            "101000\r\n 3.3333333333E-01 2 3\r\n");
}

TEST_F(SplitScanTest, RecordTextForm) {
  Split("101000");
  // Clusters 1-3 are compatible without matching; cluster 4 conflicts.
  Tree(3, 2, {"000011", "000010", "000001", "001100"});
  ScanTreeClusters(ctx);
  EXPECT_EQ(Store(), "001100\r\n 5.0000000000E-01 3 4\r\n");

  Restart();
  std::string split(100, '0'), cluster(100, '0');
  split[0] = split[99] = '1';
  cluster[0] = cluster[1] = '1';
  Split(split);
  std::vector<std::string> clusters(96, std::string(100, '0'));
  clusters.push_back(cluster);
  Tree(10000, 3, clusters);
  ScanTreeClusters(ctx);
  EXPECT_EQ(Store(), cluster + "\r\n 3.3333333333E-01 10000 97\r\n");
}

// Weight texts are kept per replicate size; 2 and 18 share a place and must not mix.
TEST_F(SplitScanTest, WeightTextOfEachReplicateSize) {
  Split("1100");
  SplitScan scan;
  StartSplitScan(ctx, scan);
  std::uint32_t tree = 0;
  for (std::int32_t groupSize : {2, 18, 2, 3, 18}) {
    Tree(++tree, groupSize, {"1010"});
    ScanTreeClusters(ctx, scan);
  }
  EXPECT_EQ(Store(),
            test::JoinLines({"1010", " 5.0000000000E-01 1 1", "1010", " 5.5555555556E-02 2 1",
                             "1010", " 5.0000000000E-01 3 1", "1010", " 3.3333333333E-01 4 1",
                             "1010", " 5.5555555556E-02 5 1"}));
}

TEST_F(SplitScanTest, TreesWithoutClustersOrWeightCountNowhere) {
  Split("110000");
  Tree(1, 1, {});
  ScanTreeClusters(ctx);
  for (std::int32_t groupSize : {0, -2}) {
    SCOPED_TRACE(groupSize);
    Tree(2, groupSize, {"011000", "110000"});
    ScanTreeClusters(ctx);
    // Asked directly, the match stands but adds no weight.
    EXPECT_TRUE(TestMatch(ctx, 2, ClassifyCluster(ctx, 2)));
  }
  EXPECT_EQ(ctx.SupportTotal, 0.0);
  EXPECT_EQ(ctx.pendingConflicts, 0);
  EXPECT_EQ(Store(), "");
}

// A disk that takes no more bytes: the growing store ends the run with the ErrorStop.
TEST_F(SplitScanTest, FullDiskEndsTheRunWhileTheStoreGrows) {
  test::MemoryFileSystem disk;
  disk.capacity = 0;
  std::string split(100, '0'), conflict(100, '0');
  split.replace(0, 50, 50, '1');
  conflict[0] = conflict[99] = '1';
  Split(split);
  EXPECT_EXIT(
      {
        Env().fileSystem = &disk;
        Bind(ctx.conflictStore, "store.tmp");
        OpenWrite(ctx.conflictStore);
        CheckIo();
        for (std::uint32_t tree = 1; tree <= 100000; ++tree) {
          Tree(tree, 1, {conflict});
          ScanTreeClusters(ctx);
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(IoDiskWrite), "");
}

// Whole analyses over a tree file in a scratch directory, the store and the report in memory.
class AnalyseSplitTest : public ::testing::Test {
 protected:
  AnalyseSplitTest() : ctx(*dialogue.ctx) {
    BindMemory(ctx.conflictStore, "store.tmp");
    OpenWrite(ctx.conflictStore);
    BindMemory(ctx.reportFile, "report");
    OpenWrite(ctx.reportFile);
    BindMemory(ctx.clusterLines, "cluster lines");
    Bind(ctx.workFile, WorkFileName);
    Bind(ctx.treeFile, "trees.tre");
  }

  // Writes the tree file, one list of tree descriptions per replicate, and fills the counts and
  // weights of the survey; `replicates` may be raised afterwards.
  void TreeFile(int taxa, const std::vector<std::vector<std::string>>& replicates) {
    std::vector<std::string> lines = {"#NEXUS", "", "begin trees;"};
    ctx.taxonCount = static_cast<std::uint32_t>(taxa);
    ctx.treeCount = 0;
    ctx.replicateCount = static_cast<std::uint32_t>(replicates.size());
    for (std::size_t r = 1; r <= replicates.size(); ++r) {
      lines.push_back("[Trees from bootstrap replicate #" + std::to_string(r) + "]");
      for (const std::string& tree : replicates[r - 1]) {
        lines.push_back("tree T_" + std::to_string(ctx.treeCount + 1) + " = [&U] " + tree);
        ctx.treeWeights.At(++ctx.treeCount) = TreeWeight{
            static_cast<std::int32_t>(replicates[r - 1].size()), static_cast<std::int32_t>(r)};
      }
    }
    lines.push_back("end;");
    test::WriteFile("trees.tre", test::JoinLines(lines));
  }

  void Split(std::string_view pattern) {
    for (std::size_t t = 0; t < pattern.size(); ++t) ctx.splitPattern.At(t + 1) = pattern[t];
  }

  bool Shows(std::string_view text) const {
    return dialogue.Shown().find(text) != std::string::npos;
  }
  bool Reports(std::string_view text) const {
    return ctx.reportFile.memory.find(text) != std::string::npos;
  }

  // One analysis of the split, with what the analyses keep made for it alone.
  void Analyse() {
    SplitWork work;
    AnalyseSplit(ctx, work);
  }

  test::ScratchDir dir;
  test::Dialogue dialogue;
  RunContext& ctx;
};

TEST_F(AnalyseSplitTest, NoTreesGiveZero) {
  TreeFile(6, {{}});
  Split("110000");
  Analyse();
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_FALSE(Shows("Analysing Tree"));
  EXPECT_TRUE(Shows("Bootstrap proportion =   0.000\r\n\r\n")) << dialogue.Shown();
  EXPECT_TRUE(Reports("    0.00 110000\r\n---------------\r\n===============\r\n"))
      << ctx.reportFile.memory;
}

// Two of a replicate's three trees hold the split, out of ten replicates: 2/3 of one in ten.
// A second analysis reads the tree file again from its start and gives the same block.
TEST_F(AnalyseSplitTest, TwoOfThreeTreesOfOneReplicateInTen) {
  TreeFile(6, {{"((1,2),(3,4),5,6);", "((3,4),(1,2),5,6);", "((1,3),(2,4),5,6);"}});
  ctx.replicateCount = 10;
  Split("110000");
  const std::string block =
      "    6.67 110000\r\n---------------\r\n"
      "   3.333 101000\r\n   3.333 010100\r\n===============\r\n";
  for (int analysis = 1; analysis <= 2; ++analysis) {
    SCOPED_TRACE(analysis);
    OpenWrite(ctx.conflictStore);
    ctx.reportFile.memory.clear();
    Analyse();
    EXPECT_EQ(IoStatus(), 0);
    EXPECT_TRUE(Reports(block)) << ctx.reportFile.memory;
  }
  EXPECT_TRUE(Shows("Analysing Tree 3 (1)"));
  EXPECT_TRUE(Shows("Bootstrap proportion =   6.667\r\n\r\n")) << dialogue.Shown();
}

// Ten replicates of two trees; in four of them one tree holds the cluster {1,3} instead of the
// split: that conflicting split is found in 2.0 replicates' worth of trees.
TEST_F(AnalyseSplitTest, ConflictInOneTreeOfFourReplicatesOfTen) {
  std::vector<std::vector<std::string>> replicates;
  for (int r = 1; r <= 10; ++r) {
    replicates.push_back({r <= 4 ? "((1,3),2,4,5,6);" : "((1,2),3,4,5,6);", "(((1,2),3),4,5,6);"});
  }
  TreeFile(6, replicates);
  ctx.jackknife = true;
  Split("110000");
  Analyse();
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_TRUE(Shows("Jackknife proportion =  80.000\r\n\r\n")) << dialogue.Shown();
  EXPECT_TRUE(Reports("   80.00 110000\r\n---------------\r\n  20.000 101000\r\n======="))
      << ctx.reportFile.memory;
  EXPECT_EQ(ctx.pendingConflicts, 0);
}

TEST_F(AnalyseSplitTest, EveryReplicateHoldingTheSplitFillsSevenColumns) {
  TreeFile(4, {{"((1,2),3,4);"}, {"((3,4),1,2);"}});
  Split("1100");
  Analyse();
  EXPECT_TRUE(Shows("Bootstrap proportion = 100.000\r\n\r\n")) << dialogue.Shown();
  EXPECT_TRUE(Reports("  100.00 1100\r\n-------------\r\n=============\r\n"))
      << ctx.reportFile.memory;
}

TEST_F(AnalyseSplitTest, TreeFileThatNoLongerOpensEndsTheRun) {
  TreeFile(6, {{"((1,2),3,4,5,6);"}});
  Split("110000");
  Bind(ctx.treeFile, "gone.tre");
  EXPECT_EXIT(Analyse(), ::testing::ExitedWithCode(IoFileNotFound), "");
}

}  // namespace
}  // namespace kesp
