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
  // `text` is compared without them); gives the rows seen last.
  std::vector<std::string> WaitForRow(int row, const std::string& text) {
    std::vector<std::string> rows;
    for (int i = 0; i < 100; ++i) {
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
  ASSERT_EQ(Tmux("new-session -d -s kesp -x 80 -y 25 '" + std::string(KESP_BINARY) + "'"), 0);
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

}  // namespace
}  // namespace kesp::test
