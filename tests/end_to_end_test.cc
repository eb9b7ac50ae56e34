// Whole runs of the built program in plain mode, in a scratch directory: the dialogue, the
// report file, exit statuses and the scratch files' lifetimes.
#include <signal.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kesp_runner.h"
#include "tests/test_util.h"

namespace kesp::test {
namespace {

// Reads from the source tree, since the tests themselves work on copies in a scratch directory.
std::string Example(const std::string& name) {
  return ReadFile(std::string(KESP_SOURCE_DIR) + "/examples/" + name);
}

// The report's lines after its banner (ten lines and two empty ones), the date masked.
std::string ReportBody(const std::string& report) {
  // Steps past twelve CR LF pairs, leaving `at` on the first character after them. A report with
  // fewer line ends gives an empty body, so a comparison with the expected text fails rather than
  // reading from a wrong place.
  std::size_t at = 0;
  for (int line = 0; line < 12 && at != std::string::npos; ++line) {
    at = report.find("\r\n", at);
    if (at != std::string::npos) at += 2;
  }
  if (at == std::string::npos) return "";
  std::string body = report.substr(at);
  const std::string head = "KESP analysis ";
  // The count runs from the start of the body to its first line end, so the whole heading with its
  // date is replaced and the CR LF stays.
  if (body.rfind(head, 0) == 0) body.replace(0, body.find("\r\n"), head + "D/M/Y");
  return body;
}

// GoogleTest builds a new fixture for each test, and dir_ is constructed before SetUp runs, so
// every test starts from new copies of the two example files and may overwrite or remove them.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("boot.tre", Example("boot.tre"));
    WriteFile("splits.txt", Example("splits.txt"));
  }
  ScratchDir dir_;
};

// Covers the normal end of a run: the dialogue, the complete report body, and the removal of both
// scratch files. The tests that stop a run early expect at least some of those files to stay
// instead.
TEST_F(EndToEnd, KeyboardSplitOverTheExampleGivesItsReportAndErasesTheScratchFiles) {
  // One answer per line, in the order the program asks. The third, "n", makes the trees and splits
  // unrooted; the split has one digit for each of the eight taxa.
  RunResult run = RunKesp("boot.tre\nout.txt\nn\n11110000\ny\nn\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("Enter input file name : boot.tre\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("Analysing Tree 1 (1)\r\n"), std::string::npos);
  // The number in parentheses is the replicate: tree 13 is the last tree and lies in replicate 10,
  // which agrees with both totals in the report.
  EXPECT_NE(run.output.find("Analysing Tree 13 (10)\r\n"), std::string::npos);
  // Nine of ten replicates hold the group. The dialogue shows the proportion with three decimals,
  // the report's split line with two.
  EXPECT_NE(run.output.find("Bootstrap proportion =  90.000\r\n\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("\r\nOutput written to out.txt\r\n\r\n"
                            "TAVLIN 3.0 - KESP Analysis Complete\r\n"),
            std::string::npos);
  EXPECT_FALSE(FileExists("store.tmp"));
  EXPECT_FALSE(FileExists("datafile.out"));
  // Replicate 8 alone lacks taxa 1-4 as a group; its four clusters that cross the split are
  // reported with one replicate in ten each.
  EXPECT_EQ(ReportBody(ReadFile("out.txt")), JoinLines({"KESP analysis D/M/Y",
                                                        "",
                                                        "13 Trees input from boot.tre",
                                                        "",
                                                        "10 bootstrap replicates",
                                                        "",
                                                        "Trees and splits are unrooted",
                                                        "",
                                                        "Split input from keyboard",
                                                        "",
                                                        "",
                                                        "*** 0 ***",
                                                        "",
                                                        "=================",
                                                        "         12345678",
                                                        "=================",
                                                        "   90.00 11110000",
                                                        "-----------------",
                                                        "  10.000 00101000",
                                                        "  10.000 11101000",
                                                        "  10.000 00010100",
                                                        "  10.000 00010111",
                                                        "================="}));
}

// Here "y" selects rooted trees and "f" takes the splits from a file, so the input ends after that
// file's name. A further question would meet the end of the input and the run would not exit with
// 0.
TEST_F(EndToEnd, SplitFileRunsEverySplitAndNeverAsksForAnother) {
  RunResult run = RunKesp("boot.tre\nout.txt\ny\nf\nsplits.txt\n");
  EXPECT_EQ(run.exitStatus, 0);
  std::string report = ReadFile("out.txt");
  EXPECT_NE(report.find("Trees and splits are rooted\r\n\r\n5 splits from file splits.txt\r\n"
                        "\r\n\r\n% support for selected and conflicting splits\r\n\r\n"),
            std::string::npos);
  for (const char* block : {"*** 1 ***", "*** 2 ***", "*** 3 ***", "*** 4 ***", "*** 5 ***"})
    EXPECT_NE(report.find(block), std::string::npos) << block;
  std::size_t waits = 0;
  // Restarting one character after each match counts every pause; five are expected, one for each
  // split in the file.
  for (std::size_t at = run.output.find("Hit ENTER to continue"); at != std::string::npos;
       at = run.output.find("Hit ENTER to continue", at + 1))
    ++waits;
  EXPECT_EQ(waits, 5u);
  EXPECT_EQ(run.output.find("Another?"), std::string::npos);
}

// The blank second line is the empty report name. The report then appears in the captured output
// among the dialogue, and the closing message has nothing after "to".
TEST_F(EndToEnd, EmptyReportNameSendsTheReportToStandardOutput) {
  RunResult run = RunKesp("boot.tre\n\nn\n11000000\ny\nn\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("13 Trees input from boot.tre\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("\r\nOutput written to \r\n"), std::string::npos);
}

TEST_F(EndToEnd, TreeFileIsAskedForUntilOneOpensAndNamesAreCutToFortyCharacters) {
  // 36 letters and the four of ".tre" make exactly 40 characters, the longest name that is kept
  // whole.
  std::string forty(36, 'n');
  forty += ".tre";
  WriteFile(forty, Example("boot.tre"));
  // The first two answers, a missing file and an empty name, are refused and the question is put
  // again. The third has 47 characters; only its first 40 name an existing file, so the run
  // succeeds only if "IGNORED" is cut off.
  RunResult run = RunKesp("missing.tre\n\n" + forty + "IGNORED\nout.txt\nn\n1\ny\nn\n");
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("File missing.tre does not exist, try again\r\n"
                            "Enter input file name : \r\n"),
            std::string::npos);
  // The two blanks stand on either side of the empty name.
  EXPECT_NE(run.output.find("File  does not exist, try again\r\n"), std::string::npos);
  EXPECT_NE(ReadFile("out.txt").find("13 Trees input from " + forty + "\r\n"), std::string::npos);
}

// Each case cuts the answers off at a later question, to show which scratch files exist by then.
// store.tmp is there from the first question on, while datafile.out appears only once the first
// three answers have been given.
TEST_F(EndToEnd, EndOfInputAtAQuestionEndsTheRunAsTheBreakKeyLeavingScratchFiles) {
  struct Case {
    const char* answers;
    bool workFileLeft;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"boot.tre\n", false},
                                         {"boot.tre\nout.txt\nn\n", true},
                                         {"boot.tre\nout.txt\nn\n1\ny\n", true}}) {
    SCOPED_TRACE(c.answers);
    RunResult run = RunKesp(c.answers);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_NE(run.output.find("^C\r\n"), std::string::npos);
    EXPECT_TRUE(FileExists("store.tmp"));
    EXPECT_EQ(FileExists("datafile.out"), c.workFileLeft);
    // The cases share one scratch directory, so both files must go before the next run or its
    // checks could pass on leftovers. Removing a file that is absent is no error, which covers the
    // cases without datafile.out.
    std::filesystem::remove("store.tmp");
    std::filesystem::remove("datafile.out");
  }
}

// The same ending as for input that runs out, but caused by a real SIGINT while the output file
// question is open.
TEST_F(EndToEnd, BreakKeyAtAPromptEndsTheRunWithStatus255) {
  RunResult run = RunKespAndSignal("boot.tre\n", "Enter output file name : ", SIGINT);
  EXPECT_EQ(run.exitStatus, 255);
  EXPECT_NE(run.output.find("^C\r\n"), std::string::npos);
  EXPECT_TRUE(FileExists("store.tmp"));
}

TEST_F(EndToEnd, FailedGuardedOperationsEndTheRunWithTheErrorStop) {
  // A directory where the conflict store must be created stops the run before the banner.
  std::filesystem::create_directory("store.tmp");
  // The answers are never used: the output is compared whole, so even the first prompt must not
  // appear before the error message. The exit status equals the number in the message.
  RunResult run = RunKesp("boot.tre\nout.txt\nn\n");
  EXPECT_EQ(run.exitStatus, 5);
  EXPECT_EQ(run.output, "Runtime error 005 at OpenWrite store.tmp.\r\n");
  // The directory has to go, or the second run would stop at store.tmp again and never reach the
  // report file.
  std::filesystem::remove("store.tmp");

  // A report in a directory that does not exist: the code of the missing path, after the
  // dialogue; both scratch files stay.
  run = RunKesp("boot.tre\nnodir/out.txt\nn\n");
  EXPECT_EQ(run.exitStatus, 3);
  EXPECT_NE(run.output.find("Runtime error 003 at OpenWrite nodir/out.txt.\r\n"),
            std::string::npos);
  EXPECT_TRUE(FileExists("store.tmp"));
  EXPECT_TRUE(FileExists("datafile.out"));
}

// A report written over a file the run is using would destroy it, so each such name must end the
// run with error 5. "./boot.tre" shows that another spelling of the same path is caught too, which
// comparing the names as text would miss.
TEST_F(EndToEnd, ReportNamedAfterARunFileIsRefusedAndTheFileKept) {
  const std::string tree = ReadFile("boot.tre");
  for (const char* name : {"boot.tre", "./boot.tre", "store.tmp", "datafile.out"}) {
    SCOPED_TRACE(name);
    RunResult run = RunKesp(std::string("boot.tre\n") + name + "\nn\n");
    EXPECT_EQ(run.exitStatus, 5);
    EXPECT_NE(run.output.find(std::string("Runtime error 005 at OpenWrite ") + name + ".\r\n"),
              std::string::npos);
    // Compared with the bytes read before the first run, so truncating or rewriting the tree file
    // in any of the cases is noticed.
    EXPECT_EQ(ReadFile("boot.tre"), tree);
  }
}

// One replicate of `count` trees "tree(1,2);" and the closing semicolon.
std::string OneReplicateOf(int count) {
  // The text holds count + 1 semicolons, because "end;" brings one of its own; that is what puts
  // the limit of the table to the test.
  std::string trees = "#NEXUS\r\n[Trees #\r\n";
  for (int i = 0; i < count; ++i) trees += "tree(1,2);\r\n";
  return trees + "end;\r\n";
}

TEST_F(EndToEnd, AMillionTreesAreAnalysed) {
  // The README promises 1,000,000 trees: the closing semicolon must not take the last one's
  // place in the table.
  WriteFile("million.tre", OneReplicateOf(1000000));
  RunResult run = RunKesp("million.tre\nout.txt\nn\n10\ny\nn\n", 300);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output.find("exceeds maximum"), std::string::npos);
  EXPECT_NE(run.output.find("Bootstrap proportion = "), std::string::npos);
  EXPECT_NE(ReadFile("out.txt").find("1000000 Trees input from million.tre\r\n"),
            std::string::npos);
}

// The counterpart of the test above, just past the limit. The run must stop before the split
// question, without a report and with both scratch files gone, unlike the stops that leave them
// behind.
TEST_F(EndToEnd, MoreTreesThanTheTableHoldsEndTheRunWithoutAnalysis) {
  // 1,000,001 trees and the closing semicolon need one entry more than the table has.
  std::string trees = "#NEXUS\r\n[Trees #\r\n";
  for (int i = 0; i < 1000001; ++i) trees += "tree(1,2);\r\n";
  trees += "end;\r\n";
  WriteFile("many.tre", trees);
  RunResult run = RunKesp("many.tre\nout.txt\nn\n\n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("Sorry, Number of Trees exceeds maximum of 1000000\r\n"
                            "Hit  Control-Break\r\n"),
            std::string::npos);
  EXPECT_EQ(run.output.find("Enter split"), std::string::npos);
  EXPECT_FALSE(FileExists("out.txt"));
  EXPECT_FALSE(FileExists("store.tmp"));
  EXPECT_FALSE(FileExists("datafile.out"));
}

// 100 replicates, 137 trees of 12 taxa: 80 single-tree replicates hold taxa 1-4 as a group,
// 10 hold the conflicting group 3-5, 5 replicates of four trees hold the group 4-5 in two
// trees and taxa 1-4 in the other two, and 3 replicates of five and 2 of six trees hold 1-4.
std::string WorkedExampleTrees() {
  // The first tree joins taxa 1-4 on one side. The second puts 3 and 4 with 5, and the third puts
  // 4 with 5, so each of those groups takes taxa from both sides of the split 1-4 and cannot stand
  // in one tree with it.
  const std::string support = "((1,(2,(3,4))),(5,(6,(7,(8,(9,(10,(11,12))))))))";
  const std::string group345 = "((1,2),((3,4),5),(6,(7,(8,(9,(10,(11,12)))))))";
  const std::string group45 = "((1,(2,3)),(4,5),(6,(7,(8,(9,(10,(11,12)))))))";
  std::vector<std::vector<std::string>> replicates;
  for (int i = 0; i < 10; ++i) replicates.push_back({group345});
  for (int i = 0; i < 80; ++i) replicates.push_back({support});
  // Two of the four trees hold each group, so such a replicate gives half a vote to either: five
  // of them add 2.5 to the support and 2.5 to the group 4-5.
  for (int i = 0; i < 5; ++i) replicates.push_back({group45, support, group45, support});
  for (int i = 0; i < 3; ++i) replicates.push_back(std::vector<std::string>(5, support));
  for (int i = 0; i < 2; ++i) replicates.push_back(std::vector<std::string>(6, support));
  std::vector<std::string> lines = {"#NEXUS", "begin trees;"};
  int tree = 0;
  // Replicate numbers start at 1, and tree numbers run on across replicates up to T_137 (10 + 80 +
  // 20 + 15 + 12).
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    lines.push_back("[Trees from bootstrap replicate #" + std::to_string(r + 1) + "]");
    for (const std::string& t : replicates[r])
      lines.push_back("tree T_" + std::to_string(++tree) + " = [&U] " + t + ";");
  }
  lines.push_back("end;");
  return JoinLines(lines);
}

TEST_F(EndToEnd, WorkedExampleReportIsReproducedByteForByte) {
  // Replaces the example that SetUp wrote under the same name.
  WriteFile("boot.tre", WorkedExampleTrees());
  RunResult run = RunKesp("boot.tre\nout.txt\nn\n111100000000\ny\nn\n");
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  // Support is 80 + 5 x 0.5 + 3 + 2 = 87.5 of 100 replicates, however many trees a replicate has;
  // counting trees instead would give 117 of 137. With twelve taxa the column heading needs a
  // second row for the tens digit.
  EXPECT_EQ(ReportBody(ReadFile("out.txt")), JoinLines({"KESP analysis D/M/Y",
                                                        "",
                                                        "137 Trees input from boot.tre",
                                                        "",
                                                        "100 bootstrap replicates",
                                                        "",
                                                        "Trees and splits are unrooted",
                                                        "",
                                                        "Split input from keyboard",
                                                        "",
                                                        "",
                                                        "*** 0 ***",
                                                        "",
                                                        "=====================",
                                                        "                  111",
                                                        "         123456789012",
                                                        "=====================",
                                                        "   87.50 111100000000",
                                                        "---------------------",
                                                        "  10.000 001110000000",
                                                        "   2.500 000110000000",
                                                        "====================="}));
}

// Checks the date itself, which ReportBody masks in the comparisons of whole reports.
TEST_F(EndToEnd, ReportHeadCarriesTheSystemDateWithoutLeadingZeros) {
  RunResult run = RunKesp("boot.tre\nout.txt\nn\n1\ny\nn\n");
  ASSERT_EQ(run.exitStatus, 0);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_mon counts from 0 and tm_year from 1900, so a day 5, month 2 and year 121 give "5/3/2021";
  // to_string adds no leading zeros.
  std::string date = std::to_string(local.tm_mday) + "/" + std::to_string(local.tm_mon + 1) + "/" +
                     std::to_string(local.tm_year + 1900);
  // The head follows the banner's ten lines and two empty lines.
  EXPECT_NE(ReadFile("out.txt").find("*\r\n\r\n\r\nKESP analysis " + date + "\r\n\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kesp::test
