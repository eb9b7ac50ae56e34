#include "trees/tree_survey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp::test {
namespace {

const char* const LineEnds[] = {"\r\n", "\n"};

// The tree file of a run, opened as the driver opens it, with a console that types `answers`.
struct SurveyRun {
  SurveyRun(const std::vector<std::string>& lines, std::string_view lineEnd,
            std::vector<std::string> answers = {})
      : dialogue(std::move(answers)), ctx(*dialogue.ctx) {
    WriteFile("trees.tre", JoinLines(lines, lineEnd));
    Bind(ctx.treeFile, "trees.tre");
    OpenRead(ctx.treeFile);
    CheckIo();
  }
  // The survey as the start-up dialogue runs it; false when it would not go on to analysis.
  bool Survey() {
    CheckTreeFileHeader(ctx);
    CountTaxa(ctx);
    if (!CheckTaxonLimit(ctx)) return false;
    return ScanReplicates(ctx);
  }
  std::vector<int> GroupSizes() const {
    std::vector<int> sizes;
    for (std::uint32_t i = 1; i <= ctx.treeCount; ++i)
      sizes.push_back(ctx.treeWeights.At(i).groupSize);
    return sizes;
  }
  std::vector<int> Replicates() const {
    std::vector<int> numbers;
    for (std::uint32_t i = 1; i <= ctx.treeCount; ++i)
      numbers.push_back(ctx.treeWeights.At(i).replicate);
    return numbers;
  }
  ScratchDir dir;
  Dialogue dialogue;
  RunContext& ctx;
};

// Two bootstrap replicates of two and three trees, closed by "end;". The 'f' of "from" in the
// second comment ends the first body.
std::vector<std::string> TwoReplicates(
    const std::string& firstComment = "[Trees from replicate 1 #1]",
    const std::string& last = "end;") {
  return {"#NEXUS",
          "begin trees;",
          firstComment,
          "tree t1 = [&U] (1,2,(3,4));",
          "tree t2 = [&U] (1,(2,3),4);",
          "[Trees from replicate 2 #2]",
          "tree t1 = [&U] ((1,2),3,4);",
          "tree t2 = [&U] (1,3,(2,4));",
          "tree t3 = [&U] (1,(2,3),4);",
          last};
}

struct SurveyCase {
  const char* what;
  std::vector<std::string> lines;
  std::uint32_t taxonCount;
  std::uint32_t treeCount;
  std::uint32_t replicateCount;
  bool jackknife;
  std::vector<int> groupSizes;
  std::vector<int> replicates;
};

TEST(TreeSurvey, CountsReplicatesTreesAndWeights) {
  std::vector<std::string> withF = TwoReplicates();
  withF.push_back("[for the record]");
  std::vector<std::string> emptyMiddle = TwoReplicates();
  emptyMiddle.insert(emptyMiddle.begin() + 5, "[Trees from replicate 2 without trees #2]");
  emptyMiddle[6] = "[Trees from replicate 3 #3]";
  std::vector<std::string> onlyClosing = {"#NEXUS",
                                          "[Trees from replicate 1 #1]",
                                          "tree t1 = (1,2,(3,4));",
                                          "tree t2 = (1,(2,3),4);",
                                          "[Trees from replicate 2 #2]",
                                          "end;"};
  std::vector<std::string> fInTree = TwoReplicates();
  fInTree[4] = "tree tf = [&U] (1,(2,3),4);";
  std::vector<std::string> jInBody = TwoReplicates();
  jInBody[4] = "tree tj = [&U] (1,(2,3),4);";
  std::vector<std::string> blankTree = TwoReplicates();
  blankTree.insert(blankTree.begin() + 2, " tree t0 = (1,2,3,4,5,6);");
  std::vector<std::string> commaName = TwoReplicates();
  commaName[3] = "tree t,1 = [&U] (1,2,(3,4));";

  const SurveyCase cases[] = {
      // clang-format off
      {"two replicates and the closing semicolon", TwoReplicates(), 4, 5, 2, false, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"no closing semicolon: the last tree is lost", TwoReplicates("[Trees from replicate 1 #1]", "end"), 4, 4, 2, false, {2, 2, 2, 2}, {1, 1, 2, 2}},
      {"an 'f' behind the closing semicolon", withF, 4, 6, 3, false, {2, 2, 4, 4, 4, 4}, {1, 1, 2, 2, 2, 2}},
      {"'j' in a replicate comment", TwoReplicates("[Trees from jackknife replicate 1 #1]"), 4, 5, 2, true, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"'J' is not 'j'", TwoReplicates("[Trees from Jackknife replicate 1 #1]"), 4, 5, 2, false, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"'j' in a tree line is no comment", jInBody, 4, 5, 2, false, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"a replicate without trees", emptyMiddle, 4, 5, 3, false, {2, 2, 3, 3, 3}, {1, 1, 3, 3, 3}},
      {"a last replicate of the closing semicolon alone", onlyClosing, 4, 2, 2, false, {2, 2}, {1, 1}},
      // The 'f' of "tf" ends the first body: the rest of that line and the next comment form the
      // second comment, so the second tree's ';' is not counted.
      {"an 'f' in a tree line", fInTree, 4, 4, 2, false, {1, 3, 3, 3}, {1, 2, 2, 2}},
      {"a blank before \"tree\" is no tree line", blankTree, 4, 5, 2, false, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"a comma in the tree's name counts", commaName, 5, 5, 2, false, {2, 2, 3, 3, 3}, {1, 1, 2, 2, 2}},
      {"a tree over two lines", {"#NEXUS", "[Trees #", "tree a = (1,", "2,3);", "end;"}, 3, 1, 1, false, {1}, {1}},
      // clang-format on
  };
  for (const SurveyCase& c : cases) {
    for (const char* lineEnd : LineEnds) {
      SCOPED_TRACE(std::string(c.what) + (lineEnd[0] == '\r' ? " (CR LF)" : " (LF)"));
      SurveyRun run(c.lines, lineEnd);
      ASSERT_TRUE(run.Survey());
      EXPECT_EQ(run.ctx.taxonCount, c.taxonCount);
      EXPECT_EQ(run.ctx.treeCount, c.treeCount);
      EXPECT_EQ(run.ctx.replicateCount, c.replicateCount);
      EXPECT_EQ(run.ctx.jackknife, c.jackknife);
      EXPECT_EQ(run.GroupSizes(), c.groupSizes);
      EXPECT_EQ(run.Replicates(), c.replicates);
      EXPECT_EQ(run.dialogue.Shown(), "");
      // The tree file is left open at its start.
      EXPECT_EQ(ReadString(run.ctx.treeFile, 6), "#NEXUS");
    }
  }
}

TEST(TreeSurvey, EmptyFileAnsweredWithEnterThreeTimes) {
  for (const char* lineEnd : LineEnds) {
    SurveyRun run({}, lineEnd, {"", "", ""});
    ASSERT_TRUE(run.Survey());
    EXPECT_EQ(run.dialogue.Shown(),
              "Input file Error - Nexus Tree File expected\r\n"
              "Hit Control-Break\r\n"
              "\r\n"
              "No Trees Found - Press Control+Break\r\n"
              "Input File Error\r\n"
              "\r\n");
    EXPECT_EQ(run.dialogue.device.answersRead, 3u);
    EXPECT_EQ(run.ctx.taxonCount, 1u);
    EXPECT_EQ(run.ctx.treeCount, 0u);
    EXPECT_EQ(run.ctx.replicateCount, 1u);
    EXPECT_FALSE(run.ctx.jackknife);
  }
}

TEST(TreeSurvey, HeaderAndReplicateStartAreLookedForAtTheStartOfLines) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    const char* shown;
    std::uint32_t treeCount;
    std::uint32_t replicateCount;
  };
  const Row rows[] = {
      // clang-format off
      {"header in lower case", {"#nexus", "[Trees #", "tree a = (1,2);", "end;"}, "Input file Error - Nexus Tree File expected\r\nHit Control-Break\r\n\r\n", 1, 1},
      {"a blank before \"[Trees\"", {"#NEXUS", " [Trees #", "tree a = (1,2);", "end;"}, "Input File Error\r\n\r\n", 0, 1},
      // clang-format on
  };
  for (const Row& row : rows) {
    for (const char* lineEnd : LineEnds) {
      SCOPED_TRACE(row.what);
      SurveyRun run(row.lines, lineEnd, {""});
      ASSERT_TRUE(run.Survey());
      EXPECT_EQ(run.dialogue.Shown(), row.shown);
      EXPECT_EQ(run.ctx.taxonCount, 2u);
      EXPECT_EQ(run.ctx.treeCount, row.treeCount);
      EXPECT_EQ(run.ctx.replicateCount, row.replicateCount);
    }
  }
}

// A first tree with `taxa` leaves in a star.
std::vector<std::string> StarTree(int taxa) {
  std::string tree = "tree star = (1";
  for (int t = 2; t <= taxa; ++t) {
    tree += ',';
    tree += std::to_string(t);
  }
  return {"#NEXUS", "[Trees #", tree + ");", "end;"};
}

TEST(TreeSurvey, TaxonLimit) {
  struct Row {
    int taxa;
    bool passes;
  };
  // 65,601 taxa would be 65 in a 16-bit count: the count never wraps.
  const Row rows[] = {{100, true}, {101, false}, {65601, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.taxa);
    SurveyRun run(StarTree(row.taxa), "\r\n", {""});
    CheckTreeFileHeader(run.ctx);
    CountTaxa(run.ctx);
    EXPECT_EQ(run.ctx.taxonCount, static_cast<std::uint32_t>(row.taxa));
    EXPECT_EQ(CheckTaxonLimit(run.ctx), row.passes);
    if (row.passes) {
      EXPECT_EQ(run.dialogue.Shown(), "");
      EXPECT_EQ(run.dialogue.device.answersRead, 0u);
    } else {
      EXPECT_EQ(run.dialogue.Shown(), "Sorry, Number of Taxa (" + std::to_string(row.taxa) +
                                          ") exceeds maximum of 100\r\nHit  Control-Break\r\n\r\n");
      EXPECT_EQ(run.dialogue.device.answersRead, 1u);
    }
  }
}

TEST(TreeSurvey, TreesBeyondTheTableEndTheSurvey) {
  // One replicate whose body holds `semicolons` ';', the closing semicolon among them: the
  // table holds MaxTrees trees and an entry for the closing semicolon.
  for (int semicolons : {MaxTrees + 1, MaxTrees + 2}) {
    SCOPED_TRACE(semicolons);
    SurveyRun run({"#NEXUS", "[Trees #", std::string(semicolons, ';')}, "\r\n", {""});
    CheckTreeFileHeader(run.ctx);
    if (semicolons == MaxTrees + 1) {
      EXPECT_TRUE(ScanReplicates(run.ctx));
      EXPECT_EQ(run.ctx.treeCount, static_cast<std::uint32_t>(MaxTrees));
      EXPECT_EQ(run.ctx.treeWeights.At(MaxTrees).groupSize, MaxTrees);
      EXPECT_EQ(run.dialogue.Shown(), "");
    } else {
      EXPECT_FALSE(ScanReplicates(run.ctx));
      EXPECT_EQ(run.dialogue.Shown(),
                "Sorry, Number of Trees exceeds maximum of 1000000\r\nHit  Control-Break\r\n\r\n");
      EXPECT_EQ(run.dialogue.device.answersRead, 1u);
    }
  }
}

TEST(TreeSurveyDeath, ReadErrorOfTheTreeFileStopsTheRun) {
  // A header read on a file that is not open leaves 104 pending; CountTaxa stops on it.
  EXPECT_EXIT(
      {
        Dialogue dialogue({""});
        Bind(dialogue.ctx->treeFile, "missing.tre");
        CheckTreeFileHeader(*dialogue.ctx);
        CountTaxa(*dialogue.ctx);
      },
      testing::ExitedWithCode(104), "");
}

}  // namespace
}  // namespace kesp::test

namespace kesp::test {
namespace {

// The survey takes the file from the read buffer in bulk: counts stay right where comments,
// trees and line ends straddle the ends of the buffer, and a 26 ends the data mid-file.
TEST(TreeSurvey, CountsAcrossReadBufferEnds) {
  for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(lineEnd)));
    std::vector<std::string> lines = {"#NEXUS", "begin trees;"};
    const std::string tree = "tree t = [&U] ((1,2),(3," + std::string(997, ' ') + "4));";
    std::vector<int> sizes;
    // Replicates of 1 to 4 trees until well past two buffers; comment on its own line.
    for (int r = 1; lines.size() * tree.size() < 2 * ReadBufferSize + 5000; ++r) {
      lines.push_back("[Trees of replicate " + std::to_string(r) + " #" + std::to_string(r) + "]");
      for (int t = 0; t < 1 + r % 4; ++t) lines.push_back(tree);
      for (int t = 0; t < 1 + r % 4; ++t) sizes.push_back(1 + r % 4);
    }
    lines.push_back("end;");
    SurveyRun run(lines, lineEnd);
    ASSERT_TRUE(run.Survey());
    EXPECT_EQ(run.ctx.taxonCount, 4u);
    EXPECT_EQ(run.GroupSizes(), sizes);
    EXPECT_FALSE(run.ctx.jackknife);

    // A 26 in the middle ends the data: the trees before it count, the last body runs to it.
    std::string text = JoinLines(lines, lineEnd);
    const std::size_t cut = text.find("[Trees of replicate ", ReadBufferSize);
    ASSERT_NE(cut, std::string::npos);
    const unsigned cutReplicate = static_cast<unsigned>(std::stoi(text.substr(cut + 20, 6)));
    text.insert(cut, 1, EndOfData);
    WriteFile("trees.tre", text);
    OpenRead(run.ctx.treeFile);
    CheckIo();
    run.ctx.treeCount = run.ctx.replicateCount = 0;
    ASSERT_TRUE(run.Survey());
    EXPECT_EQ(run.ctx.replicateCount, cutReplicate - 1);
  }
}

}  // namespace
}  // namespace kesp::test
