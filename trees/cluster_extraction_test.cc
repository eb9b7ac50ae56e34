#include "trees/cluster_extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/memory_file_system.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp::test {
namespace {

const char* const LineEnds[] = {"\r\n", "\n"};

// A tree file opened for reading in a scratch directory, read tree by tree.
struct TreeReading {
  TreeReading(const std::string& contents, std::uint32_t taxa)
      : ctx(std::make_unique<RunContext>()) {
    TakeIoStatus();
    WriteFile("trees.tre", contents);
    Bind(ctx->treeFile, "trees.tre");
    OpenRead(ctx->treeFile);
    CheckIo();
    ctx->taxonCount = taxa;
    // Rows and columns that a tree does not fill keep this mark.
    std::memset(ctx->clusterMatrix.column, 'x', sizeof ctx->clusterMatrix.column);
  }
  // Columns 1..clusterCount over rows 1..taxonCount.
  std::vector<std::string> Columns() const {
    std::vector<std::string> columns;
    for (int c = 1; c <= ctx->clusterCount; ++c)
      columns.emplace_back(ctx->clusterMatrix.Column(c, static_cast<int>(ctx->taxonCount)));
    return columns;
  }
  // The members of clusterSets[c] for c in 1..clusterCount, as '0'/'1' over rows 1..taxonCount.
  std::vector<std::string> Sets() const {
    std::vector<std::string> sets;
    for (int c = 1; c <= ctx->clusterCount; ++c) {
      std::string row;
      for (int t = 1; t <= static_cast<int>(ctx->taxonCount); ++t)
        row += ctx->clusterSets[c].Has(t) ? '1' : '0';
      sets.push_back(row);
    }
    return sets;
  }
  ScratchDir dir;
  std::unique_ptr<RunContext> ctx;
};

std::string TreeFile(const std::vector<std::string>& treeLines, std::string_view lineEnd) {
  std::vector<std::string> lines = {"#NEXUS", "[Trees from replicate 1 #1]"};
  lines.insert(lines.end(), treeLines.begin(), treeLines.end());
  lines.push_back("end;");
  return JoinLines(lines, lineEnd);
}

struct TreeCase {
  const char* what;
  std::vector<std::string> lines;  // tree lines; the line end of the file joins them
  std::uint32_t taxa;
  std::vector<std::string> columns;
};

TEST(ClusterExtraction, ClustersOfOneTree) {
  const TreeCase cases[] = {
      // clang-format off
      {"two cherries and a leaf", {"tree t = ((1,2),(3,4),5);"}, 5, {"11000", "00110"}},
      {"nested, innermost first", {"tree t = (((1,2),3),4);"}, 4, {"1100", "1110"}},
      {"closing order", {"tree t = ((1,2),((3,4),5),(6,7));"}, 7, {"1100000", "0011000", "0011100", "0000011"}},
      {"a star has no clusters", {"tree t = (1,2,3,4);"}, 4, {}},
      {"utre lines", {"utre t = ((1,2),3,4);"}, 4, {"1100"}},
      {"over two lines", {"tree t = (((1,2),", "3),4);"}, 4, {"1100", "1110"}},
      {"blanks and line ends between members", {"tree t = ( ( 1 , 2 ) ,", " 3 , 4 ) ;"}, 4, {"1100"}},
      {"name and bracketed comment before '('", {"tree name_1 = [&U] [a comment] ((1,2),3);"}, 3, {"110"}},
      {"a branch length ends the list", {"tree t = (((1,2:0.1),3),4);"}, 4, {"1000", "1000"}},
      {"a branch length behind the nested cluster", {"tree t = (((1,2),3:0.5,4),5);"}, 5, {"11000", "11000"}},
      {"an empty pair is a cluster without members", {"tree t = ((),1,2);"}, 2, {"00"}},
      {"member above taxonCount marks no visible row", {"tree t = ((1,5),2,3);"}, 3, {"100"}},
      {"numbers outside 1..MaxTaxa are passed over", {"tree t = ((1,101,0,-2,+3),2,3);"}, 3, {"101"}},
      {"'$' hexadecimal", {"tree t = (($2,$a),1);"}, 10, {"0100000001"}},
      {"a 32-bit overflow is no number", {"tree t = ((1,99999999999,2),3);"}, 3, {"100"}},
      // The list of cluster 1 ends at 'x' before the line end inside the cluster: cluster 2
      // is still read from its own line.
      {"a line end behind the ending member", {"tree t = ((1,x", "2),(3,4),5);"}, 5, {"10000", "00110"}},
      {"unmatched '(': only balanced pairs", {"tree t = (((1,2),(3,4);"}, 4, {"1100", "0011"}},
      {"unmatched ')' stays a character", {"tree t = ((1,2)),3),4);"}, 4, {"1100"}},
      {"unmatched ')' between pairs", {"tree t = (1,2))((3,4),5);"}, 5, {"11000", "00110"}},
      // clang-format on
  };
  for (const TreeCase& c : cases) {
    for (const char* lineEnd : LineEnds) {
      SCOPED_TRACE(std::string(c.what) + (lineEnd[0] == '\r' ? " (CR LF)" : " (LF)"));
      TreeReading reading(TreeFile(c.lines, lineEnd), c.taxa);
      ReadNextTree(*reading.ctx);
      EXPECT_EQ(reading.Columns(), c.columns);
      EXPECT_EQ(reading.Sets(), c.columns);
      // The column behind the last cluster is untouched.
      EXPECT_EQ(reading.ctx->clusterMatrix.At(1, reading.ctx->clusterCount + 1), 'x');
      // The file stands at the line behind the tree.
      EXPECT_EQ(ReadString(reading.ctx->treeFile, 4), "end;");

      // The cluster lines of the same description give the same columns.
      std::string joined = JoinLines(c.lines, lineEnd);
      std::size_t open = joined.find('(');
      TreeReading peeling("", c.taxa);
      peeling.ctx->treeText = joined.substr(open, joined.find(';', open) + 1 - open);
      ExtractClustersByPeeling(*peeling.ctx);
      EXPECT_EQ(peeling.Columns(), c.columns);
      EXPECT_EQ(peeling.ctx->treeText, reading.ctx->treeText);
    }
  }
}

TEST(ClusterExtraction, MemberAboveTaxonCountMarksItsRowOnly) {
  TreeReading reading(TreeFile({"tree t = ((1,5),2,3);"}, "\r\n"), 3);
  ReadNextTree(*reading.ctx);
  ASSERT_EQ(reading.ctx->clusterCount, 1);
  EXPECT_EQ(reading.ctx->clusterMatrix.At(5, 1), '1');
  EXPECT_EQ(reading.ctx->clusterMatrix.At(4, 1), 'x');
  EXPECT_TRUE(reading.ctx->clusterSets[1].Has(5));
}

TEST(ClusterExtraction, TreesInTurnAndNoTreeLeft) {
  for (const char* lineEnd : LineEnds) {
    SCOPED_TRACE(lineEnd[0] == '\r' ? "CR LF" : "LF");
    // The rest of the line behind a tree's ';' is passed over, "tree b" with it.
    TreeReading reading(TreeFile({"tree a = ((1,2),3,4); tree b = ((3,4),1,2);", "[a line between]",
                                  "tree c = (1,(2,(3,4)));"},
                                 lineEnd),
                        4);
    ReadNextTree(*reading.ctx);
    EXPECT_EQ(reading.Columns(), (std::vector<std::string>{"1100"}));
    EXPECT_EQ(reading.ctx->treeText, "(,1,2,,3,4);");
    ReadNextTree(*reading.ctx);
    EXPECT_EQ(reading.Columns(), (std::vector<std::string>{"0011", "0111"}));
    for (int more = 0; more < 3; ++more) {
      ReadNextTree(*reading.ctx);
      EXPECT_EQ(reading.ctx->clusterCount, 0);
    }
  }
}

TEST(ClusterExtraction, TreeCutShortHasNoClusters) {
  const std::vector<std::string> files[] = {
      {"#NEXUS", "tree t = ((1,2),3)"},      // no ';' before the end of the data
      {"#NEXUS", "tree t = "},               // no '('
      {"#NEXUS", "no tree line at all"},     // no tree line
      {"#NEXUS", "tree t = ((1,2),3)\x1a;"}  // character 26 ends the data
  };
  for (const auto& lines : files) {
    SCOPED_TRACE(lines[1]);
    TreeReading reading(JoinLines(lines), 3);
    reading.ctx->clusterCount = 7;
    ReadNextTree(*reading.ctx);
    EXPECT_EQ(reading.ctx->clusterCount, 0);
    EXPECT_EQ(reading.ctx->clusterMatrix.At(1, 1), 'x');
    EXPECT_EQ(IoStatus(), 0);
  }
}

// The text form of the cluster lines, as written by peeling one cluster after another.
TEST(ClusterExtraction, ClusterLinesText) {
  struct Row {
    const char* description;
    int peels;
    const char* lines;
    const char* textAfter;
  };
  const Row rows[] = {
      {"((1,(2,3)),4);", 2, "2 3 :\r\n1 2 3  :\r\n", "(,1,,2,3,,,4);"},
      {"((1,2),(3,4),5);", 2, "1 2 :\r\n3 4 :\r\n", "(,1,2,,,3,4,,5);"},
      {"((),1);", 1, " :\r\n", "(,,,1);"},
      {"((1, 2\r\n),3);", 1, "1  2\r\n :\r\n", "(,1, 2\r\n,,3);"},
      {"((a b,c),d);", 1, "a b c :\r\n", "(,a b,c,,d);"},
      // A ')' with no '(' before it is passed over and stays.
      {"(1))((2,3),4);", 2, "1 :\r\n2 3 :\r\n", ",1,)(,2,3,,4);"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    auto ctx = std::make_unique<RunContext>();
    ctx->treeText = row.description;
    BindMemory(ctx->clusterLines, "lines");
    OpenWrite(ctx->clusterLines);
    for (int i = 0; i < row.peels; ++i) EXPECT_TRUE(PeelInnermostCluster(*ctx));
    EXPECT_EQ(ctx->clusterLines.memory, row.lines);
    EXPECT_EQ(ctx->treeText, row.textAfter);
  }
  auto ctx = std::make_unique<RunContext>();
  ctx->treeText = "(1,2);";
  BindMemory(ctx->clusterLines, "lines");
  OpenWrite(ctx->clusterLines);
  EXPECT_TRUE(PeelInnermostCluster(*ctx));  // the outermost pair, never asked for by a tree
  EXPECT_FALSE(PeelInnermostCluster(*ctx));
}

TEST(ClusterExtraction, ReadClusterLineStopsAtTheFirstTextThatIsNoNumber) {
  auto ctx = std::make_unique<RunContext>();
  ctx->taxonCount = 6;
  BindMemory(ctx->clusterLines, "lines");
  OpenWrite(ctx->clusterLines);
  WriteString(ctx->clusterLines, "6 1\r\n 3 x 2 :\r\n4 :\r\n");
  OpenRead(ctx->clusterLines);
  ReadClusterLine(*ctx, 1);
  EXPECT_EQ(ctx->clusterMatrix.Column(1, 6), "101001");
  EXPECT_EQ(IoStatus(), 0);
}

// A chain of `depth` pairs, each adding one taxon: cluster c holds taxa 1..c+1 (up to 100).
std::string Chain(int depth) {
  std::string text = "tree chain = " + std::string(depth, '(') + "1,2)";
  for (int t = 3; t <= depth + 1; ++t) {
    text += ',';
    text += std::to_string(t > MaxTaxa ? 1 : t);
    text += ')';
  }
  return text + ";";
}

TEST(ClusterExtraction, OversizedTrees) {
  struct Row {
    const char* what;
    std::string line;
    std::uint32_t taxa;
    int clusterCount;
  };
  // Longer than the read buffer holds at once, and than a description usually is.
  std::string wide = "tree t = ((1,2),(3," + std::string(30000, ' ') + "4),5);";
  const Row rows[] = {
      // clang-format off
      {"more clusters than the matrix holds", Chain(130), 100, MaxClusters},
      {"a description of 30,000 characters", wide, 5, 2},
      {"100,000 nested pairs", "tree t = " + std::string(100000, '(') + "1" + std::string(100000, ')') + ";", 3, MaxClusters},
      // clang-format on
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TreeReading reading(TreeFile({row.line, "tree after = ((1,2),3);"}, "\r\n"), row.taxa);
    ReadNextTree(*reading.ctx);
    EXPECT_EQ(reading.ctx->clusterCount, row.clusterCount);
    if (row.line == wide) {
      EXPECT_EQ(reading.Columns(), (std::vector<std::string>{"11000", "00110"}));
    }
    if (row.line == Chain(130)) {
      for (int c = 1; c <= MaxClusters; ++c) {
        std::string expected(100, '0');
        for (int t = 1; t <= std::min(c + 1, 100); ++t) expected[t - 1] = '1';
        ASSERT_EQ(reading.ctx->clusterMatrix.Column(c, 100), expected) << "cluster " << c;
      }
    }
    // The whole description was read: the next tree is the one behind it.
    ReadNextTree(*reading.ctx);
    EXPECT_EQ(reading.Columns(),
              (std::vector<std::string>(1, std::string("110") + std::string(row.taxa - 3, '0'))));
  }
}

TEST(ClusterExtraction, HostileDescriptionsStayFast) {
  // 50 MB in one cluster, 70,000 commas, and a member list of 100,000 numbers.
  std::string huge = "tree t = ((1,2," + std::string(50'000'000, 'a') + ",3),4);";
  std::string commas = "tree t = ((1" + std::string(70000, ',') + "2),3);";
  std::string members = "tree t = ((";
  for (int i = 0; i < 100000; ++i) members += std::to_string(i % 100 + 1) + ",";
  members += "1),2);";
  const std::pair<std::string, std::string> rows[] = {
      {huge, "1100"}, {commas, "1100"}, {members, std::string(4, '1')}};
  for (const auto& [line, column] : rows) {
    SCOPED_TRACE(line.size());
    TreeReading reading(TreeFile({line}, "\r\n"), 4);
    auto start = std::chrono::steady_clock::now();
    ReadNextTree(*reading.ctx);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(reading.Columns(), (std::vector<std::string>{column}));
    EXPECT_LT(seconds, 30.0);
  }
}

// The system of the tree file, failing its second read with code 5.
TEST(ClusterExtractionDeath, ReadErrorsOfTheTreeFileStopTheRun) {
  // The ErrorStop line goes to the standard output; the exit status carries the code.
  // Not open: the first read of the tree line fails with 104.
  EXPECT_EXIT(
      {
        auto ctx = std::make_unique<RunContext>();
        Bind(ctx->treeFile, "missing.tre");
        ReadNextTree(*ctx);
      },
      testing::ExitedWithCode(IoNotOpenForReading), "");
  // A read that fails inside a description longer than the read buffer.
  EXPECT_EXIT(
      {
        MemoryFileSystem system;
        system.files["long.tre"] =
            "tree t = ((1,2)," + std::string(ReadBufferSize, ' ') + "3);\r\n";
        system.failAt = 3;  // the opening, the first read, then the second read fails
        system.failCode = IoAccessDenied;
        Env().fileSystem = &system;
        auto ctx = std::make_unique<RunContext>();
        Bind(ctx->treeFile, "long.tre");
        OpenRead(ctx->treeFile);
        CheckIo();
        ReadNextTree(*ctx);
      },
      testing::ExitedWithCode(IoAccessDenied), "");
}

}  // namespace
}  // namespace kesp::test
