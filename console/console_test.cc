#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "console/console_device.h"
#include "tests/scripted_device.h"
#include "text/io_status.h"
#include "text/limits.h"

namespace kesp {
namespace {

using test::ScriptedDevice;

// The model gives a row at its full width, so an expected row needs its trailing blanks. A text
// longer than the row would be cut.
std::string Padded(std::string text) {
  text.resize(ScreenColumns, ' ');
  return text;
}

// A console over a scripted device, the standard output and the stop console of the test's
// environment while it lives.
struct ScriptedConsole {
  explicit ScriptedConsole(std::vector<std::string> answers = {})
      : device(std::move(answers)), console(device) {
    Env().standardOutput = &console;
    Env().stopConsole = &console;
  }
  // The environment outlives this object, so its pointers are reset, or a later test would reach a
  // console that is gone.
  ~ScriptedConsole() {
    Env().standardOutput = nullptr;
    Env().stopConsole = nullptr;
  }
  // The device is declared first because the console is built with a reference to it; it is then
  // also destroyed last.
  ScriptedDevice device;
  Console console;
};

// A temporary file to write device output to, read back whole.
struct OutputFile {
  OutputFile() : file(std::tmpfile()), fd(fileno(file)) {}
  ~OutputFile() { std::fclose(file); }
  std::string Text() const {
    std::string text;
    char buffer[65536];
    ssize_t n;
    // pread takes its own offset and leaves the file position alone. The device writes through the
    // same descriptor, so moving the position would make its next output land in the wrong place.
    for (off_t at = 0; (n = pread(fd, buffer, sizeof buffer, at)) > 0; at += n) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }
  // Declared before fd, whose initial value is taken from it; members are initialised in the order
  // of declaration.
  std::FILE* file;
  int fd;
};

// A pipe holding `text`, its writing end closed: the input ends after it.
struct InputPipe {
  explicit InputPipe(const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Nobody reads yet, so the text has to fit into the pipe's own buffer, or this write would
    // block for good.
    ssize_t ignored = write(fds[1], text.data(), text.size());
    (void)ignored;
    close(fds[1]);
    fd = fds[0];
  }
  ~InputPipe() {
    if (fd >= 0) close(fd);
  }
  int fd = -1;
};

// The cut applies to the returned answer only: with maxLength 0, "abc" gives "", yet the device
// and row 13 show "Name : abc". The longest case takes 7 + 45 = 52 columns and so stays on one row
// of the 60-column window.
TEST(ConsoleTest, AnswersAreCutToTheirLengthAndEchoedBehindThePrompt) {
  const std::string long45 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
  struct Case {
    std::string typed;
    int maxLength;
    std::string answer;
  };
  const Case cases[] = {
      {"boot.tre", 40, "boot.tre"},
      {long45, 40, long45.substr(0, 40)},
      {"", 40, ""},
      {"abc", 0, ""},
      {"  lead", 3, "  l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ScriptedConsole s({c.typed, "next"});
    s.console.ClearPromptArea();
    s.console.Write("Name : ");
    EXPECT_EQ(s.console.ReadAnswer(c.maxLength), c.answer);
    // One line was used up although the answer was cut; the unused rest must not turn up as the
    // next answer.
    EXPECT_EQ(s.device.answersRead, 1u);
    EXPECT_EQ(s.device.output, "Name : " + c.typed + "\r\n");
    EXPECT_EQ(s.console.Screen().Row(13), Padded("Name : " + c.typed));
    EXPECT_EQ(s.console.Screen().CursorColumn(), 1);
    EXPECT_EQ(s.console.Screen().CursorRow(), 14);
    EXPECT_EQ(s.console.ReadAnswer(40), "next");  // the next answer is the next line
  }
}

// An empty line gives '\r', which keeps it apart from a typed blank: " y" gives ' ', as leading
// blanks are not skipped.
TEST(ConsoleTest, OneCharacterAnswersAreTheFirstCharacterOrCarriageReturn) {
  const std::pair<std::string, char> cases[] = {{"", '\r'}, {"yes", 'y'}, {"n", 'n'}, {" y", ' '}};
  for (const auto& [typed, expected] : cases) {
    SCOPED_TRACE(typed);
    ScriptedConsole s({typed});
    EXPECT_EQ(s.console.ReadAnswerChar(), expected);
  }
}

TEST(ConsoleTest, WaitsTakeOneLineAndCountEndOfInputAsEnter) {
  ScriptedConsole s({"ignored line"});
  s.console.ClearPromptArea();
  s.console.Write("Hit ENTER to continue");
  s.console.WaitForEnter();
  EXPECT_EQ(s.device.answersRead, 1u);
  s.console.Write("Press Control-Break");
  s.console.WaitForBreak();  // end of input: goes on as after Enter
  s.console.Write("Hit ENTER to continue");
  s.console.WaitForEnter();
  EXPECT_EQ(s.device.output,
            "Hit ENTER to continueignored line\r\nPress Control-Break\r\n"
            "Hit ENTER to continue\r\n");
  EXPECT_EQ(s.console.Screen().Row(14), Padded("Press Control-Break"));
  // Each wait ends its row, also the two that meet the end of input and have nothing to echo: from
  // row 13 the cursor goes to 14, 15 and 16.
  EXPECT_EQ(s.console.Screen().CursorRow(), 16);
}

TEST(ConsoleTest, PendingStatusMakesWritesAndReadsDoNothing) {
  ScriptedConsole s({"typed"});
  s.console.ClearPromptArea();
  s.console.Write("before ");
  // From here a status is pending, so the writes, the progress line and the reads below must leave
  // the device, the model and the waiting answer "typed" untouched.
  SetIoError(IoDiskWrite, "WriteString", "out.txt");
  s.console.Write("lost");
  s.console.WriteLineEnd();
  s.console.ShowTreeProgress(1, 1);
  EXPECT_EQ(s.console.ReadAnswer(40), "");
  EXPECT_EQ(s.console.ReadAnswerChar(), '\r');
  s.console.WaitForEnter();
  EXPECT_EQ(s.device.answersRead, 0u);
  EXPECT_EQ(IoStatus(), IoDiskWrite);
  EXPECT_EQ(s.device.output, "before ");
  EXPECT_EQ(s.console.Screen().Row(13), Padded("before"));
  // Taking the status lets the console work again. The answer that the earlier reads did not use
  // is still there.
  TakeIoStatus();
  EXPECT_EQ(s.console.ReadAnswer(40), "typed");
}

TEST(ConsoleTest, PlainFormShowsBothChannelsInOrderWithCrLf) {
  ScriptedConsole s({"boot.tre"});
  s.console.WriteStandardOutput("Banner\nsecond line\r");
  // The CR that ended the previous write and this LF form one line end, so no empty line may
  // appear between "second line" and "third".
  s.console.WriteStandardOutput("\nthird\r\n");
  s.console.ClearPromptArea();
  s.console.Write("Enter input file name : ");
  EXPECT_EQ(s.console.ReadAnswer(40), "boot.tre");
  s.console.Write("unfinished");
  // Clearing the window ends the unfinished line in the plain form; otherwise the first progress
  // line would run on behind "unfinished".
  s.console.ClearPromptArea();
  s.console.ShowTreeProgress(1, 1);
  s.console.ShowTreeProgress(2, 1);
  s.console.ClearPromptArea();
  s.console.Write("Bootstrap proportion =  50.000");
  s.console.WriteLineEnd();
  EXPECT_EQ(s.device.output,
            "Banner\r\nsecond line\r\nthird\r\n"
            "Enter input file name : boot.tre\r\n"
            "unfinished\r\n"
            "Analysing Tree 1 (1)\r\nAnalysing Tree 2 (1)\r\n"
            "Bootstrap proportion =  50.000\r\n");
}

TEST(ConsoleTest, ProgressDisplayKeepsItsLabelAndRewritesTheNumbers) {
  ScriptedConsole s;
  for (int row = 1; row <= 12; ++row) s.console.WriteStandardOutput("banner row\r\n");
  s.console.ClearPromptArea();
  std::uint32_t tree = 1;
  for (; tree <= 10000; ++tree) s.console.ShowTreeProgress(tree, static_cast<int>(tree + 1) / 2);
  // The numbers get shorter here, from "10000 (5000)" to "7 (123456)". If the narrowed window were
  // not cleared first, the last two characters, "0)", would stay behind on row 13.
  s.console.ShowTreeProgress(7, 123456);
  const ScreenModel& screen = s.console.Screen();
  for (int row = 1; row <= 12; ++row) EXPECT_EQ(screen.Row(row), Padded("banner row"));
  EXPECT_EQ(screen.Row(13), Padded("Analysing Tree 7 (123456)"));
  for (int row = 14; row <= 25; ++row) EXPECT_EQ(screen.Row(row), Padded(""));
  EXPECT_EQ(screen.WindowLeft(), ProgressLeft);
  EXPECT_EQ(screen.WindowRight(), PromptRight);
  // The two lines must follow each other directly: the plain text has a line for each tree,
  // although the model shows just the last one.
  EXPECT_NE(s.device.output.find("\r\nAnalysing Tree 10000 (5000)\r\n"
                                 "Analysing Tree 7 (123456)\r\n"),
            std::string::npos);
  // The label stands in columns 1-15, outside the narrowed window, so it goes away only if the
  // whole PromptArea is made the window again before the clearing.
  s.console.ClearPromptArea();
  EXPECT_EQ(screen.Row(13), Padded(""));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 13);
}

// Covers input that is empty from the start and input that runs out after one answer. EXPECT_EXIT
// runs each block in a child process, so the ending run does not take the test program with it.
TEST(ConsoleDeathTest, EndOfInputAtAQuestionEndsTheRunAsTheBreakKey) {
  EXPECT_EXIT(
      {
        ScriptedConsole s;
        s.console.Write("Enter input file name : ");
        s.console.ReadAnswer(40);
      },
      testing::ExitedWithCode(BreakExitStatus), "");
  EXPECT_EXIT(
      {
        ScriptedConsole s({"y"});
        s.console.ReadAnswerChar();
        s.console.ReadAnswerChar();
      },
      testing::ExitedWithCode(BreakExitStatus), "");
}

// raise returns after the handler has run, so the flag is surely set before Write. Status 0 is
// reached only if Write overlooks it, and then the test fails.
TEST(ConsoleDeathTest, BreakKeyIsNoticedAtTheNextOutput) {
  EXPECT_EXIT(
      {
        ScriptedConsole s;
        InstallBreakKey();
        raise(SIGINT);
        s.console.Write("x");
        std::exit(0);
      },
      testing::ExitedWithCode(BreakExitStatus), "");
}

TEST(ConsoleDeathTest, BreakKeyEndsAWaitForALine) {
  // Opened outside the tested block so that the parent can read what the child process wrote to
  // it.
  OutputFile out;
  EXPECT_EXIT(
      {
        int fds[2];
        if (pipe(fds) != 0) std::exit(1);  // the writing end stays open: the read waits
        std::unique_ptr<ConsoleDevice> device = MakePlainDevice(fds[0], out.fd);
        Console console(*device);
        Env().stopConsole = &console;
        InstallBreakKey();
        if (fork() == 0) {
          // The delay gives the parent time to reach its wait for a line, so that the signal
          // interrupts the wait and not the write of the prompt.
          usleep(100000);
          kill(getppid(), SIGINT);
          // _exit skips the exit handlers and the flushing of stdio buffers that the fork copied
          // from the parent.
          _exit(0);
        }
        console.Write("Another? (y/n) : ");
        console.ReadAnswerChar();
        std::exit(0);
      },
      testing::ExitedWithCode(BreakExitStatus), "");
  // The prompt was written out before the wait, and the break text follows it on the same line.
  EXPECT_EQ(out.Text(), "Another? (y/n) : ^C\r\n");
}

TEST(PlainDeviceTest, ReadsLinesFromAPipeAndWritesThePlainForm) {
  OutputFile out;
  {
    // A lone CR inside a line, like any control character, is taken as '?'.
    InputPipe in("a\r\nbb\n\nx\ry\nlast");
    // Declared after the pipe, so the device is destroyed before its input descriptor is closed.
    std::unique_ptr<ConsoleDevice> device = MakePlainDevice(in.fd, out.fd);
    Console console(*device);
    // One answer for each kind of line end: CR LF, LF, an empty line, a CR inside a line, and a
    // last line without any line end.
    const char* expected[] = {"a", "bb", "", "x?y", "last"};
    for (const char* answer : expected) {
      console.Write("Q: ");
      EXPECT_EQ(console.ReadAnswer(40), answer);
    }
    console.Write("Hit ENTER to continue");
    console.WaitForEnter();  // end of input
    console.Finish();
  }
  EXPECT_EQ(out.Text(), "Q: a\r\nQ: bb\r\nQ: \r\nQ: x?y\r\nQ: last\r\nHit ENTER to continue\r\n");
}

TEST(PlainDeviceTest, HoldsProgressBackAndWritesItInOrder) {
  OutputFile out;
  // A line takes 21 bytes and the digits of its number, about 2.6 million bytes in all. That is
  // some forty times the 65536 bytes at which the plain device writes out, so the order is checked
  // across many separate writes.
  constexpr std::uint32_t trees = 100000;
  {
    InputPipe in("");
    std::unique_ptr<ConsoleDevice> device = MakePlainDevice(in.fd, out.fd);
    Console console(*device);
    console.ClearPromptArea();
    console.Write("Start");
    for (std::uint32_t tree = 1; tree <= trees; ++tree) console.ShowTreeProgress(tree, 1);
    console.ClearPromptArea();
    console.Write("End");
    console.Finish();
  }
  std::string text = out.Text();
  // rfind with position 0 can match at the start only, so this tests the beginning of the text.
  ASSERT_EQ(text.rfind("Start\r\nAnalysing Tree 1 (1)\r\nAnalysing Tree 2 (1)\r\n", 0), 0u);
  const std::string tail = "\r\nAnalysing Tree 100000 (1)\r\nEnd";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // One line end for each tree and one for "Start", which the first progress line closes. "End" is
  // left unfinished and adds none.
  EXPECT_EQ(lines, trees + 1);
}

// Runs of progress lines, handed to the plain device many at a time, give the bytes and the
// model that the same lines shown one by one give: across the device's write-outs, the carry
// of the tree's digits and replicates that change or not.
// The progress line's one form, and the lines made in turn from the line before: each is the
// form of its own tree and replicate, across carries of the tree's digits, a wrap of the tree
// numbers, jumps, and replicates of every length.
TEST(ProgressLineTest, LinesMadeInTurnAreTheFormOfEachTree) {
  const struct {
    std::uint32_t tree;
    std::int32_t replicate;
    const char* line;
  } samples[] = {
      {12, 3, "Analysing Tree 12 (3)"},
      {1, 1, "Analysing Tree 1 (1)"},
      {0, 0, "Analysing Tree 0 (0)"},
      {4294967295u, INT32_MIN, "Analysing Tree 4294967295 (-2147483648)"},
  };
  for (const auto& s : samples) {
    char line[ProgressLineRoom];
    EXPECT_EQ(std::string_view(line, FormProgressLine(line, s.tree, s.replicate)), s.line);
  }
  EXPECT_EQ(std::strlen(samples[3].line), ProgressLineRoom);

  struct Step {
    std::uint32_t tree;
    std::int32_t replicate;
  };
  std::vector<Step> carries, wrap, jumps;
  for (std::uint32_t t = 1; t <= 1200; ++t)
    carries.push_back({t, static_cast<std::int32_t>(t / 3)});
  for (std::uint32_t k = 0; k < 30; ++k) {
    const std::int32_t replicates[] = {9, 10, -1, INT32_MAX, INT32_MIN, 0};
    wrap.push_back({4294967280u + k, replicates[k % 6]});
  }
  jumps = {{5, 1}, {6, 1}, {5, 1}, {6, 2}, {10, 2}, {11, 2}, {20, 2}, {19, 2}, {20, 2}, {21, 99}};
  for (const std::vector<Step>* run : {&carries, &wrap, &jumps}) {
    ProgressLines lines;
    for (const Step& step : *run) {
      SCOPED_TRACE(testing::Message() << step.tree << " (" << step.replicate << ")");
      char line[ProgressLineRoom];
      EXPECT_EQ(lines.Next(step.tree, step.replicate),
                std::string_view(line, FormProgressLine(line, step.tree, step.replicate)));
    }
  }
}

TEST(PlainDeviceTest, ARunOfProgressLinesShowsWhatOneByOneShows) {
  struct Row {
    const char* name;
    std::uint32_t first;
    std::uint32_t count;
    std::int32_t (*replicate)(std::uint32_t tree);
    std::size_t run;  // trees handed to ShowTreeProgressRun at once
  };
  const Row rows[] = {
      {"bootstrap trees across write-outs", 1, 120000,
       [](std::uint32_t t) { return static_cast<std::int32_t>(t); }, 1024},
      {"three trees a replicate", 1, 5000,
       [](std::uint32_t t) { return static_cast<std::int32_t>((t + 2) / 3); }, 7},
      {"the digits carry", 95, 20000, [](std::uint32_t) { return std::int32_t{1}; }, 999},
      {"into seven digits", 999990, 40,
       [](std::uint32_t t) { return static_cast<std::int32_t>(t % 11); }, 3},
      {"one tree a run", 8, 30, [](std::uint32_t t) { return static_cast<std::int32_t>(t); }, 1},
  };
  for (const Row& row : rows) {
    std::string texts[2], lastRow[2];
    for (int way = 0; way < 2; ++way) {
      OutputFile out;
      {
        InputPipe in("");
        std::unique_ptr<ConsoleDevice> device = MakePlainDevice(in.fd, out.fd);
        Console console(*device);
        console.ClearPromptArea();
        console.Write("Start");
        std::vector<std::int32_t> replicates;
        for (std::uint32_t k = 0; k < row.count; ++k)
          replicates.push_back(row.replicate(row.first + k));
        for (std::uint32_t k = 0; k < row.count;) {
          if (way == 0) {
            console.ShowTreeProgress(row.first + k, replicates[k]);
            ++k;
            continue;
          }
          const std::size_t n = std::min<std::size_t>(row.run, row.count - k);
          console.ShowTreeProgressRun(row.first + k, replicates.data() + k, n);
          k += static_cast<std::uint32_t>(n);
        }
        lastRow[way] = console.Screen().Row(13);
        console.ClearPromptArea();
        console.Write("End");
        console.Finish();
      }
      texts[way] = out.Text();
    }
    EXPECT_EQ(texts[1].size(), texts[0].size()) << row.name;
    EXPECT_TRUE(texts[1] == texts[0]) << row.name;
    EXPECT_EQ(lastRow[1], lastRow[0]) << row.name;
  }
}

// A write of the device that fails inside a run: the run gives up behind the very line after
// which one by one the caller's check would have stopped, and shows nothing more.
TEST(PlainDeviceTest, ARunOfProgressLinesStopsBehindTheLineWhoseWriteFailed) {
  std::string lastRow[2];
  int status[2] = {};
  for (int way = 0; way < 2; ++way) {
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
      InputPipe in("");
      std::unique_ptr<ConsoleDevice> device = MakePlainDevice(in.fd, full);
      Console console(*device);
      console.ClearPromptArea();
      std::vector<std::int32_t> replicates(50000);
      for (std::size_t k = 0; k < replicates.size(); ++k)
        replicates[k] = static_cast<std::int32_t>(k % 97);
      if (way == 0) {
        for (std::uint32_t k = 0; k < replicates.size() && IoStatus() == 0; ++k)
          console.ShowTreeProgress(k + 1, replicates[k]);
      } else {
        console.ShowTreeProgressRun(1, replicates.data(), replicates.size());
      }
      status[way] = IoStatus();
      lastRow[way] = console.Screen().Row(13);
      TakeIoStatus();
    }
    close(full);
  }
  EXPECT_NE(status[0], 0);
  EXPECT_EQ(status[1], status[0]);
  EXPECT_EQ(lastRow[1], lastRow[0]);
  EXPECT_NE(lastRow[0], Padded("Analysing Tree 50000 (45)"));
}

// The break key pressed while a long run is shown: every line before it whole, in order, then
// the break's own text.
TEST(PlainDeviceDeathTest, TheBreakKeyEndsARunOfProgressLinesBetweenTwoLines) {
  OutputFile out;
  constexpr std::uint32_t trees = 3000000;
  EXPECT_EXIT(
      {
        InputPipe in("");
        std::unique_ptr<ConsoleDevice> device = MakePlainDevice(in.fd, out.fd);
        Console console(*device);
        Env().stopConsole = &console;
        InstallBreakKey();
        std::vector<std::int32_t> replicates(trees, 1);
        std::thread press([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          kill(getpid(), SIGINT);
        });
        press.detach();
        console.ShowTreeProgressRun(1, replicates.data(), trees);
        std::exit(0);
      },
      testing::ExitedWithCode(BreakExitStatus), "");
  const std::string text = out.Text();
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 4), "^C\r\n");
  std::uint32_t expected = 1;
  std::size_t at = 0;
  for (;;) {
    const std::string line = "Analysing Tree " + std::to_string(expected) + " (1)\r\n";
    if (text.compare(at, line.size(), line) != 0) break;
    at += line.size();
    ++expected;
  }
  EXPECT_EQ(at, text.size() - 4) << "the text stops being whole lines in order at " << at;
  EXPECT_LT(expected, trees) << "the break came after the run";
}

// The terminal device with answers from a pipe (no key mode) and its drawing in a file: the
// exact bytes show that only changed cells are drawn.
TEST(TerminalDeviceTest, DrawsOnlyTheCellsThatChanged) {
  OutputFile out;
  InputPipe in("hello\n");
  std::unique_ptr<ConsoleDevice> device = MakeTerminalDevice(in.fd, out.fd);
  ScreenModel screen;
  std::size_t seen = 0;
  // Gives just the bytes written since the last call, so each check below sees the drawing of its
  // own step.
  auto drawn = [&] {
    std::string all = out.Text();
    std::string fresh = all.substr(seen);
    seen = all.size();
    return fresh;
  };
  EXPECT_EQ(drawn(), "\x1b[H\x1b[2J");
  screen.SetWindow(1, 13, 60, 25);
  screen.Put("Tree: ");
  device->Refresh(screen, true);
  // The blank after "Tree:" is not sent, as that cell is already blank on the cleared screen; the
  // cursor is placed behind it, at column 7. The cursor is hidden while cells are drawn.
  EXPECT_EQ(drawn(), "\x1b[?25l\x1b[13;1HTree:\x1b[13;7H\x1b[?25h");
  device->Refresh(screen, true);
  EXPECT_EQ(drawn(), "");
  // The literal is split because a hex escape takes every hex digit that follows: "\x01c" would be
  // one character. The model keeps the control character, and only the drawing shows it as '?'.
  screen.Put(
      "a\x01"
      "c");
  device->Refresh(screen, true);
  EXPECT_EQ(drawn(), "\x1b[?25l\x1b[13;7Ha?c\x1b[13;10H\x1b[?25h");
  // Each SetWindow serves to put the cursor at a chosen column of row 2. With x at 10, z at 13 and
  // y at 30, columns 11-12 form the short gap and 14-29 the long one.
  screen.SetWindow(10, 2, 31, 2);
  screen.Put("x");
  screen.SetWindow(30, 2, 31, 2);
  screen.Put("y");
  screen.SetWindow(13, 2, 31, 2);
  screen.Put("z");
  device->Refresh(screen, true);
  // A gap of two unchanged cells is rewritten; one of sixteen is skipped.
  EXPECT_EQ(drawn(), "\x1b[?25l\x1b[2;10Hx  z\x1b[2;30Hy\x1b[2;14H\x1b[?25h");
  screen.SetWindow(1, 13, 60, 25);
  device->Refresh(screen, true);
  EXPECT_EQ(drawn(), "\x1b[13;1H");  // only the cursor moved
  std::string line;
  EXPECT_EQ(device->ReadLine(screen, line), LineResult::line);
  EXPECT_EQ(line, "hello");
  // The device itself echoes the answer into the model at the cursor, now at column 1, so "hello"
  // replaces "Tree:" and the rest of the row stays.
  EXPECT_EQ(screen.Row(13), Padded("hello a\x01"
                                   "c"));
  EXPECT_EQ(device->ReadLine(screen, line), LineResult::endOfInput);
  // The cursor stays behind the echoed word at column 6, because ending the row is left to the
  // console, which this test does not use.
  EXPECT_EQ(drawn(), "\x1b[?25l\x1b[13;1Hhello\x1b[13;6H\x1b[?25h");
}

TEST(TerminalDeviceTest, DrawingBetweenWaitsIsCoalesced) {
  OutputFile out;
  InputPipe in("");
  std::unique_ptr<ConsoleDevice> device = MakeTerminalDevice(in.fd, out.fd);
  ScreenModel screen;
  device->Refresh(screen, true);
  const std::size_t start = out.Text().size();
  for (int i = 0; i < 1000; ++i) {
    screen.Put("x");
    device->Refresh(screen, false);
  }
  // Drawing every x as it comes would take at least a thousand bytes, so a total below 200 shows
  // that most refreshes were held back.
  EXPECT_LT(out.Text().size() - start, 200u);  // at most a draw or two in that time
  // After this pause a refresh without `now` must draw again; holding back may delay a change but
  // not lose it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  screen.Put("y");
  device->Refresh(screen, false);
  std::string text = out.Text();
  EXPECT_NE(text.find('y', start), std::string::npos);
}

// A child process on a new pseudo-terminal, driven from its master side.
class PseudoTerminal {
 public:
  ~PseudoTerminal() {
    // Closing the master hangs up the terminal, which also reaches a child still waiting for keys
    // after a failed assertion.
    if (master_ >= 0) close(master_);
  }
  // Runs `body` in the child, which then ends with status 0.
  template <typename Body>
  bool Start(Body body) {
    // The child gets the new terminal as its standard input, output and error and as its
    // controlling terminal, so a typed Ctrl-C reaches it as SIGINT.
    child_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (child_ == 0) {
      body();
      _exit(0);
    }
    return child_ > 0;
  }
  // Reads what the child draws until `text` has appeared; false when the child is gone first
  // or nothing comes for ten seconds (a child that waits for keys that the test will not type).
  bool ReadUntil(const std::string& text) {
    char buffer[4096];
    // The search covers everything shown since the start, so a text that appeared earlier matches
    // at once. Wait for something that the step just taken is the first to draw.
    while (shown.find(text) == std::string::npos) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return false;
      ssize_t n = read(master_, buffer, sizeof buffer);
      // Once the child's side is closed, Linux reports an error here rather than an end of file;
      // both mean that nothing more will come.
      if (n <= 0) return false;
      shown.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  bool Type(std::string_view keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  int Wait() {
    int status = -1;
    waitpid(child_, &status, 0);
    return status;
  }
  tcflag_t LocalModes() const {
    // Asked on the master, which on Linux reports the modes that the child set on its side, and
    // still does after the child has ended.
    struct termios mode;
    std::memset(&mode, 0, sizeof mode);
    tcgetattr(master_, &mode);
    return mode.c_lflag;
  }
  pid_t Child() const { return child_; }

  std::string shown;

 private:
  int master_ = -1;
  pid_t child_ = -1;
};

// Two questions on the terminal device; ends with status 0 when the answers were "ac" and "x".
void AskName() {
  InstallBreakKey();
  std::unique_ptr<ConsoleDevice> device = MakeTerminalDevice(0, 1);
  Console console(*device);
  console.ClearPromptArea();
  console.Write("Name : ");
  std::string answer = console.ReadAnswer(40);
  console.Write("Again : ");
  std::string again = console.ReadAnswer(40);
  console.Write("got " + answer + again);
  console.Finish();
  // The child's answers cannot be compared in the parent, so the exit status carries the result.
  // No destructor runs after _exit; Finish has to give the terminal back before it.
  _exit(answer == "ac" && again == "x" ? 0 : 1);
}

constexpr tcflag_t KeyModes = ICANON | ECHO;

TEST(TerminalDeviceTest, TypedAnswerInAPseudoTerminal) {
  PseudoTerminal tty;
  ASSERT_TRUE(tty.Start(AskName));
  ASSERT_TRUE(tty.ReadUntil("Name :"));
  EXPECT_EQ(tty.LocalModes() & KeyModes, 0u);
  // Signal keys stay switched on while line editing and echo are off; without ISIG a Ctrl-C would
  // arrive as a plain character.
  EXPECT_NE(tty.LocalModes() & ISIG, 0u);
  ASSERT_TRUE(tty.Type("ab"));
  // "Name : " fills columns 1-7 of row 13, so the answer is drawn from column 8.
  ASSERT_TRUE(tty.ReadUntil("\x1b[13;8Hab"));
  ASSERT_TRUE(tty.Type("\x7f"));
  ASSERT_TRUE(tty.ReadUntil("\x1b[13;9H \x1b[13;9H"));  // the 'b' blanked, the cursor on it
  // If CR LF counted as two Enters, the second question would get an empty answer and the child
  // would end with status 1.
  ASSERT_TRUE(tty.Type("\x1b[Dc\r\n"));  // a cursor key is no text; CR LF is one Enter
  EXPECT_TRUE(tty.ReadUntil("\x1b[13;9Hc"));
  ASSERT_TRUE(tty.ReadUntil("Again :"));
  ASSERT_TRUE(tty.Type("x\r"));
  EXPECT_TRUE(tty.ReadUntil("got acx"));
  int status = tty.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(tty.LocalModes() & KeyModes, KeyModes);
  // The first and the last place of the clearing sequence are the same, so it was sent no more
  // than once.
  EXPECT_EQ(tty.shown.find("\x1b[2J"), tty.shown.rfind("\x1b[2J"));  // cleared once, at start
}

// One question on the terminal device; shows "got [ANSWER]" and ends with status 0.
void AskOne() {
  InstallBreakKey();
  std::unique_ptr<ConsoleDevice> device = MakeTerminalDevice(0, 1);
  Console console(*device);
  console.ClearPromptArea();
  console.Write("Name : ");
  std::string answer = console.ReadAnswer(40);
  // The brackets make blanks at the end and an empty answer visible: Ctrl-W after "ab c\xc3\xa4"
  // must leave "ab " with its blank.
  console.Write("got [" + answer + "]");
  console.Finish();
  _exit(0);
}

// The editing keys of a Unix terminal, and UTF-8 characters one cell each. Each piece of
// `typed` reaches the program in a read of its own.
TEST(TerminalDeviceTest, EditingKeysAndUtf8CharactersAsInAnyTerminal) {
  // Where `drawn` is given, it pins the cell count: "b\xc3\xa4r" is four bytes but three cells, so
  // from column 8 the cursor ends at 11. When the character is split over two reads, only 'b' is
  // drawn first and the rest starts at column 9.
  struct Case {
    const char* what;
    std::vector<std::string> typed;
    std::string answer;
    std::string drawn;  // bytes the drawing must hold before Enter (empty: not checked)
  };
  // clang-format off
  const Case cases[] = {
      {"Ctrl-U erases the whole line",                   {"abc\x15", "xy\r"},       "xy",       ""},
      {"Ctrl-W erases the blanks and the word before",   {"ab cd  \x17", "x\r"},    "ab x",     ""},
      {"Ctrl-W takes a UTF-8 character whole",           {"ab c\xc3\xa4\x17\r"},     "ab ",      ""},
      {"a lone Esc does nothing",                        {"\x1b", "boot\r"},        "boot",     ""},
      {"Esc before Enter does nothing",                  {"ab\x1b", "\r"},          "ab",       ""},
      {"a cursor key is no text",                        {"a\x1b[Db\r"},            "ab",       ""},
      {"a UTF-8 character takes one cell",               {"b\xc3\xa4r", "\r"},      "b\xc3\xa4r", "\x1b[13;8Hb\xc3\xa4r\x1b[13;11H"},
      {"a UTF-8 character split over two reads",         {"b\xc3", "\xa4r", "\r"},  "b\xc3\xa4r", "\x1b[13;9H\xc3\xa4r\x1b[13;11H"},
      {"Backspace takes a UTF-8 character whole",        {"b\xc3\xa4\x7f" "e\r"},   "be",       ""},
      {"a byte that begins no character is dropped",     {"a\xa4" "b\r"},           "ab",       ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal tty;
    ASSERT_TRUE(tty.Start(AskOne));
    ASSERT_TRUE(tty.ReadUntil("Name :"));
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      if (i + 1 == c.typed.size() && !c.drawn.empty()) {
        EXPECT_TRUE(tty.ReadUntil(c.drawn));
      }
      ASSERT_TRUE(tty.Type(c.typed[i]));
      // Without the pause the terminal could hand over two pieces in one read, and a lone Esc or a
      // split character would no longer be tested as such.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a read of its own
    }
    EXPECT_TRUE(tty.ReadUntil("got [" + c.answer + "]"));
    int status = tty.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// Every way out of a question gives the terminal its modes back.
TEST(TerminalDeviceTest, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    const char* what;
    const char* keys;  // typed, or nullptr to send `signal`
    int signal;
    int exitStatus;  // -1: ended by the signal
  };
  // Ctrl-C becomes SIGINT in the terminal, while Ctrl-D arrives as a character, since line editing
  // is off, and the device takes it as end of input on an empty line. Both end with "^C" and the
  // break status.
  const Case cases[] = {
      {"break key", "ab\x03", 0, BreakExitStatus},
      {"Ctrl-D on an empty line", "\x04", 0, BreakExitStatus},
      {"SIGTERM", nullptr, SIGTERM, -1},
      {"SIGHUP", nullptr, SIGHUP, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PseudoTerminal tty;
    ASSERT_TRUE(tty.Start(AskName));
    ASSERT_TRUE(tty.ReadUntil("Name :"));
    // Makes sure that the modes really were changed, or the last check of this loop would prove
    // nothing.
    ASSERT_EQ(tty.LocalModes() & KeyModes, 0u);
    if (c.keys != nullptr) {
      ASSERT_TRUE(tty.Type(c.keys));
    } else {
      kill(tty.Child(), c.signal);
    }
    if (c.exitStatus == BreakExitStatus) {
      EXPECT_TRUE(tty.ReadUntil("^C"));
    }
    int status = tty.Wait();
    if (c.exitStatus >= 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitStatus) << status;
    } else {
      // The process has to die of the signal itself, so that its parent sees the true cause,
      // although the terminal is restored first.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    EXPECT_EQ(tty.LocalModes() & KeyModes, KeyModes);
  }
}

}  // namespace
}  // namespace kesp
