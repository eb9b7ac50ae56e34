// The program in a real terminal emulator: tmux with an 80 x 25 window, read back with
// capture-pane.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kesp::test {
namespace {

std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

class TerminalScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux not installed";
    socket_ = "kesp-test-" + std::to_string(getpid());
    WriteFile("boot.tre", ReadFile(std::string(KESP_SOURCE_DIR) + "/examples/boot.tre"));
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server >/dev/null 2>&1");
  }
  int Tmux(const std::string& args) {
    return std::system(("tmux -L " + socket_ + " " + args).c_str());
  }
  // A new session; a server that a kill-server has just ended may still hold the socket
  // ("server exited unexpectedly"), so a failed start is tried again for up to a second.
  int NewSession(const std::string& args) {
    int status = Tmux("new-session " + args);
    for (int attempt = 0; status != 0 && attempt < 50; ++attempt) {
      usleep(20000);
      status = Tmux("new-session " + args);
    }
    return status;
  }
  std::vector<std::string> Rows() {
    std::string text = Capture("tmux -L " + socket_ + " capture-pane -p -t kesp");
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    rows.resize(25);
    return rows;
  }
  // Waits until row `row` (from 1) begins with `text` (capture-pane drops trailing blanks, so
  // `text` is compared without them); gives the rows seen last. A loaded machine (the sanitizer
  // build beside the other tests) may take seconds to draw, so it waits up to 30 s.
  std::vector<std::string> WaitForRow(int row, const std::string& text) {
    std::vector<std::string> rows;
    for (int i = 0; i < 600; ++i) {
      rows = Rows();
      std::string bare = text.substr(0, text.find_last_not_of(' ') + 1);
      if (rows[static_cast<std::size_t>(row - 1)].rfind(bare, 0) == 0) break;
      usleep(50 * 1000);
    }
    return rows;
  }

  ScratchDir dir_;
  std::string socket_;
};

TEST_F(TerminalScreen, BannerFillsTheTopRowsAndThePromptStandsOnRow13) {
  ASSERT_EQ(NewSession("-d -s kesp -x 80 -y 25 '" + std::string(KESP_BINARY) + "'"), 0);
  std::vector<std::string> rows = WaitForRow(13, "Enter input file name : ");
  const std::string frame = "     " + std::string(49, '*');
  EXPECT_EQ(rows[0], frame);
  EXPECT_EQ(rows[9], frame);
  for (int r = 1; r < 9; ++r) {
    SCOPED_TRACE(r + 1);
    ASSERT_GE(rows[static_cast<std::size_t>(r)].size(), 54u);
    EXPECT_EQ(rows[static_cast<std::size_t>(r)][5], '*');
    EXPECT_EQ(rows[static_cast<std::size_t>(r)][53], '*');
  }
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "");
  EXPECT_EQ(rows[12], "Enter input file name :");

  // A name that does not open: the message on row 13, the prompt again on row 14; the typed
  // text is echoed by the program itself.
  Tmux("send-keys -t kesp 'nosuch.tre' Enter");
  rows = WaitForRow(14, "Enter input file name : ");
  EXPECT_EQ(rows[12], "File nosuch.tre does not exist, try again");
  EXPECT_EQ(rows[13], "Enter input file name :");
  EXPECT_EQ(rows[0], frame);

  Tmux("send-keys -t kesp 'boot.trx' BSpace 'e' Enter");
  rows = WaitForRow(13, "Enter output file name : ");
  EXPECT_EQ(rows[12], "Enter output file name :");
  Tmux("send-keys -t kesp C-c");
}

// A terminal smaller than 80 x 25: the PromptArea whole at the bottom, above it one line that
// says so, above that the banner's first rows; every question and answer of a whole run
// legible where it is typed.
TEST_F(TerminalScreen, SmallTerminalsKeepThePromptAreaWholeBelowOneLineThatSaysSo) {
  struct Size {
    int columns, rows;
  };
  for (Size size : {Size{80, 24}, Size{60, 20}}) {
    const std::string shape = std::to_string(size.columns) + " x " + std::to_string(size.rows);
    SCOPED_TRACE(shape);
    Tmux("kill-server >/dev/null 2>&1");
    std::remove("r.txt");
    ASSERT_EQ(NewSession("-d -s kesp -x " + std::to_string(size.columns) + " -y " +
                         std::to_string(size.rows) + " \"sh -c '" + std::string(KESP_BINARY) +
                         "; exec sleep 60'\""),
              0);
    const int banner = size.rows - 14;  // banner rows kept: 10 at 80 x 24, 6 at 60 x 20
    const int prompt = banner + 2;      // the PromptArea's first row
    std::vector<std::string> rows = WaitForRow(prompt, "Enter input file name : ");
    const std::string frame = "     " + std::string(49, '*');
    EXPECT_EQ(rows[0], frame);
    EXPECT_EQ(rows[2], "     *    KESP  - Determines Bootstrap Proportions   *");
    EXPECT_EQ(rows[static_cast<std::size_t>(banner - 1)].substr(0, 6), "     *");
    EXPECT_EQ(rows[static_cast<std::size_t>(banner)],
              "KESP wants a screen of 80 x 25 (this one is " + shape + ")");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt - 1)], "Enter input file name :");

    // Each answer stands behind its question before Enter, each message above the next prompt.
    struct Step {
      std::string question, answer;
    };
    const Step steps[] = {{"Enter input file name : ", "nosuch.tre"},
                          {"Enter input file name : ", "boot.tre"},
                          {"Enter output file name : ", "r.txt"},
                          {"Treat input trees as rooted? (y/n) : ", "n"},
                          {"Enter split: ", "11110000"},
                          {"use this split 11110000 (y/n) : ", "y"}};
    int row = prompt;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.answer);
      Tmux("send-keys -t kesp '" + step.answer + "'");
      rows = WaitForRow(row, step.question + step.answer);
      EXPECT_EQ(rows[static_cast<std::size_t>(row - 1)], step.question + step.answer);
      Tmux("send-keys -t kesp Enter");
      // The confirmation stands on the row below its split; the failed name's message on the
      // first row and the prompt again below it.
      row = step.answer == "nosuch.tre" || step.answer == "11110000" ? prompt + 1 : prompt;
      if (step.answer == "nosuch.tre") {
        rows = WaitForRow(prompt, "File nosuch.tre does not exist, try again");
        EXPECT_EQ(rows[static_cast<std::size_t>(prompt - 1)],
                  "File nosuch.tre does not exist, try again");
      }
    }
    rows = WaitForRow(prompt + 2, "Another? (y/n) : ");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt - 1)], "Bootstrap proportion =  90.000");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt + 1)], "Another? (y/n) :");
    Tmux("send-keys -t kesp n Enter");
    rows = WaitForRow(prompt + 6, "TAVLIN 3.0 - KESP Analysis Complete");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt + 1)], "Another? (y/n) : n");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt + 3)], "Output written to r.txt");
    EXPECT_EQ(rows[static_cast<std::size_t>(prompt + 5)], "TAVLIN 3.0 - KESP Analysis Complete");
    EXPECT_EQ(rows[0], frame);
  }
}

// A resize at a prompt draws the screen anew from the screen model, the answer typed so far
// kept; back at 80 x 25 the whole screen returns.
TEST_F(TerminalScreen, AResizeAtAPromptRedrawsTheScreenFromItsModel) {
  ASSERT_EQ(NewSession("-d -s kesp -x 80 -y 25 '" + std::string(KESP_BINARY) + "'"), 0);
  WaitForRow(13, "Enter input file name : ");
  Tmux("send-keys -t kesp 'boo'");
  WaitForRow(13, "Enter input file name : boo");
  ASSERT_EQ(Tmux("resize-window -t kesp -x 60 -y 20"), 0);
  std::vector<std::string> rows = WaitForRow(8, "Enter input file name : boo");
  const std::string frame = "     " + std::string(49, '*');
  EXPECT_EQ(rows[0], frame);
  EXPECT_EQ(rows[6], "KESP wants a screen of 80 x 25 (this one is 60 x 20)");
  EXPECT_EQ(rows[7], "Enter input file name : boo");
  for (std::size_t r = 8; r < 20; ++r) EXPECT_EQ(rows[r], "") << r + 1;

  Tmux("send-keys -t kesp 't.tre' Enter");
  rows = WaitForRow(8, "Enter output file name : ");
  EXPECT_EQ(rows[7], "Enter output file name :");
  ASSERT_EQ(Tmux("resize-window -t kesp -x 80 -y 25"), 0);
  rows = WaitForRow(13, "Enter output file name : ");
  EXPECT_EQ(rows[0], frame);
  EXPECT_EQ(rows[9], frame);
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "");
  EXPECT_EQ(rows[12], "Enter output file name :");
  Tmux("send-keys -t kesp C-c");
}

}  // namespace
}  // namespace kesp::test
