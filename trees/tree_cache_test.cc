#include "trees/tree_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"
#include "trees/cluster_extraction.h"

namespace kesp::test {
namespace {

// One tree as a pass gives it: its clusters as sets and as pattern lines.
struct TreeSeen {
  int clusterCount = 0;
  std::vector<TaxonSet> sets;
  std::vector<std::string> patterns;
  bool operator==(const TreeSeen&) const = default;
};

// Tree lines of every kind: bootstrap-like and random trees, hostile descriptions (stray and
// missing parentheses, names, branch lengths, members out of range, more than MaxClusters
// clusters, a description over lines), and tree lines with no tree.
std::vector<std::string> MixedTreeLines(unsigned startValue, int trees, int taxa) {
  std::mt19937 random(startValue);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  static const char* const hostile[] = {
      "tree t = ((1,2)),3),4);",         "tree t = (((((1,2);",
      "tree t = ((1,x,2),(3:0.5,4),5);", "tree t = ((0,-3,101,2),(99999999999,4));",
      "tree t = [&U] ((1,2),(3,\t4));",  "tree t = ((1,\r\n2),(3,4));",
      "utre t = ((),(()),1);",           "tree t = no tree here",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < trees; ++i) {
    if (pick(8) == 0) {
      lines.push_back(hostile[pick(8)]);
      continue;
    }
    // A random rooted tree: join random pairs of subtrees until one is left.
    std::vector<std::string> parts;
    int leaves = 2 + pick(taxa - 1);
    for (int t = 1; t <= leaves; ++t)
      parts.push_back(std::to_string(pick(3) == 0 ? t : 1 + pick(taxa)));
    if (pick(20) == 0) parts.resize(150, "7");  // more than MaxClusters clusters
    while (parts.size() > 2) {
      std::size_t a = static_cast<std::size_t>(pick(static_cast<int>(parts.size())));
      std::string joined = "(" + parts[a] + ",";
      parts.erase(parts.begin() + static_cast<long>(a));
      std::size_t b = static_cast<std::size_t>(pick(static_cast<int>(parts.size())));
      joined += parts[b] + ")";
      parts[b] = joined;
    }
    std::string line = "tree rep." + std::to_string(i) + " = (" + parts[0];
    if (parts.size() > 1) line += "," + parts[1];
    lines.push_back(line + ");");
  }
  return lines;
}

std::string TreeFileOf(const std::vector<std::string>& treeLines, std::string_view lineEnd) {
  std::vector<std::string> lines = {"#NEXUS", "[Trees of the cache test #1]"};
  lines.insert(lines.end(), treeLines.begin(), treeLines.end());
  lines.push_back("end;");
  return JoinLines(lines, lineEnd);
}

TreeSeen SeenFrom(RunContext& ctx, bool throughPatternText) {
  TreeSeen seen;
  seen.clusterCount = ctx.clusterCount;
  for (int c = 1; c <= ctx.clusterCount; ++c) {
    seen.sets.push_back(ctx.clusterSets[c]);
    seen.patterns.emplace_back(throughPatternText
                                   ? ClusterPatternText(ctx, c)
                                   : ctx.clusterMatrix.Column(c, static_cast<int>(ctx.taxonCount)));
  }
  return seen;
}

// What ReadNextTree gives for trees 1..treeCount of the file, on a context of its own.
std::vector<TreeSeen> ReadDirectly(const std::string& name, std::uint32_t taxa,
                                   std::uint32_t trees) {
  auto ctx = std::make_unique<RunContext>();
  Bind(ctx->treeFile, name);
  ctx->taxonCount = taxa;
  OpenRead(ctx->treeFile);
  CheckIo();
  std::vector<TreeSeen> seen;
  for (std::uint32_t t = 1; t <= trees; ++t) {
    ReadNextTree(*ctx);
    seen.push_back(SeenFrom(*ctx, false));
  }
  Close(ctx->treeFile);
  return seen;
}

// One pass through the cache; the columns are wiped first, so that only ClusterPatternText
// can give them.
std::vector<TreeSeen> CachedPass(RunContext& ctx) {
  BeginTreePass(ctx);
  std::vector<TreeSeen> seen;
  for (std::uint32_t t = 1; t <= ctx.treeCount; ++t) {
    std::memset(ctx.clusterMatrix.column, 'x', sizeof ctx.clusterMatrix.column);
    NextTree(ctx);
    seen.push_back(SeenFrom(ctx, true));
  }
  return seen;
}

// A run context over the tree file `name` as the survey left it.
std::unique_ptr<RunContext> ContextOver(const char* name, std::uint32_t taxa, std::uint32_t trees) {
  auto ctx = std::make_unique<RunContext>();
  Bind(ctx->treeFile, name);
  ctx->taxonCount = taxa;
  ctx->treeCount = trees;
  return ctx;
}

struct CacheCase {
  const char* what;
  unsigned startValue;
  int treeLines;
  std::uint32_t treeCount;  // more than the lines: the trees beyond have no clusters
  std::uint32_t taxa;
  const char* lineEnd;
};

TEST(TreeCache, EveryPassGivesWhatReadNextTreeGives) {
  const CacheCase cases[] = {
      {"mixed trees, CR LF", 1, 300, 300, 40, "\r\n"},
      {"mixed trees, LF", 2, 300, 300, 100, "\n"},
      {"fewer tree lines than trees counted", 3, 50, 80, 12, "\r\n"},
      {"few taxa", 4, 200, 200, 3, "\r"},
      {"no trees", 5, 0, 0, 10, "\r\n"},
  };
  for (const CacheCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteFile(
        "trees.tre",
        TreeFileOf(MixedTreeLines(c.startValue, c.treeLines, static_cast<int>(c.taxa)), c.lineEnd));
    const std::vector<TreeSeen> want = ReadDirectly("trees.tre", c.taxa, c.treeCount);
    auto ctx = ContextOver("trees.tre", c.taxa, c.treeCount);
    for (int pass = 1; pass <= 3; ++pass) {
      SCOPED_TRACE(pass);
      std::vector<TreeSeen> got = CachedPass(*ctx);
      EXPECT_EQ(ctx->treeCache.fromMemory, pass > 1);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t t = 0; t < want.size(); ++t)
        ASSERT_TRUE(got[t] == want[t]) << "tree " << t + 1;
    }
    EXPECT_EQ(ctx->treeCache.phase, TreeCache::Phase::full);
    // The file changed on disk: the passes still give the trees read first.
    WriteFile("trees.tre", TreeFileOf(MixedTreeLines(99, c.treeLines, 5), c.lineEnd));
    std::vector<TreeSeen> got = CachedPass(*ctx);
    for (std::size_t t = 0; t < want.size(); ++t)
      ASSERT_TRUE(got[t] == want[t]) << "tree " << t + 1;
  }
}

TEST(TreeCache, ATreeSetOverTheBudgetIsDroppedAndReadFromTheFile) {
  ScratchDir dir;
  const std::uint32_t taxa = 30, trees = 200;
  WriteFile("trees.tre", TreeFileOf(MixedTreeLines(7, trees, taxa), "\r\n"));
  const std::vector<TreeSeen> first = ReadDirectly("trees.tre", taxa, trees);
  auto ctx = ContextOver("trees.tre", taxa, trees);
  ctx->treeCache.budget = 20000;  // some dozens of trees
  EXPECT_TRUE(CachedPass(*ctx) == first);
  EXPECT_EQ(ctx->treeCache.phase, TreeCache::Phase::dropped);
  EXPECT_EQ(ctx->treeCache.words.capacity(), 0u);
  EXPECT_EQ(ctx->treeCache.firstSet.capacity(), 0u);
  // Every later pass reads the file again, so it sees the file as it stands.
  WriteFile("trees.tre", TreeFileOf(MixedTreeLines(8, trees, taxa), "\r\n"));
  const std::vector<TreeSeen> second = ReadDirectly("trees.tre", taxa, trees);
  ASSERT_FALSE(second == first);
  EXPECT_TRUE(CachedPass(*ctx) == second);
  EXPECT_FALSE(ctx->treeCache.fromMemory);
  EXPECT_EQ(ctx->treeCache.words.capacity(), 0u);
}

TEST(TreeCache, APassThatNoOtherFollowsKeepsNothing) {
  ScratchDir dir;
  const std::uint32_t taxa = 20, trees = 50;
  WriteFile("trees.tre", TreeFileOf(MixedTreeLines(11, trees, taxa), "\r\n"));
  const std::vector<TreeSeen> want = ReadDirectly("trees.tre", taxa, trees);
  auto ctx = ContextOver("trees.tre", taxa, trees);
  ctx->treeCache.laterPassFollows = true;  // a later split follows: the pass keeps the trees
  EXPECT_TRUE(CachedPass(*ctx) == want);
  EXPECT_GT(ctx->treeCache.words.size(), 0u);
  ctx->treeCache.laterPassFollows = false;  // the last split: from memory, they are kept already
  EXPECT_TRUE(CachedPass(*ctx) == want);
  EXPECT_TRUE(ctx->treeCache.fromMemory);

  auto single = ContextOver("trees.tre", taxa, trees);
  single->treeCache.laterPassFollows = false;  // the only split of its file: read, nothing kept
  EXPECT_TRUE(CachedPass(*single) == want);
  EXPECT_FALSE(single->treeCache.fromMemory);
  EXPECT_EQ(single->treeCache.words.capacity(), 0u);
}

TEST(TreeCacheDeath, TheFirstPassReopensTheTreeFileGuarded) {
  EXPECT_EXIT(
      {
        ScratchDir dir;
        auto ctx = std::make_unique<RunContext>();
        Bind(ctx->treeFile, "missing.tre");
        ctx->treeCount = 1;
        BeginTreePass(*ctx);
      },
      testing::ExitedWithCode(IoFileNotFound), "");
}

}  // namespace
}  // namespace kesp::test
