// The devices behind the console. The terminal device draws the screen model with cursor
// addressing and reads keys with its own echo; the plain device writes what the console shows
// as plain text with CR LF line ends, for pipes and scripts. (The tests' scripted device is in
// tests/scripted_device.h.)
#ifndef KESP_CONSOLE_CONSOLE_DEVICE_H_
#define KESP_CONSOLE_CONSOLE_DEVICE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace kesp {

enum class LineResult { line, endOfInput, breakKey };

// The longest typed line kept; characters beyond it are dropped with the rest of the line.
constexpr std::size_t MaxTypedLine = 1000;

// The progress line of one tree: the label, the tree's number, a blank and the replicate in
// parentheses, "Analysing Tree 12 (3)".
constexpr std::string_view ProgressLabel = "Analysing Tree ";
// Characters of the longest progress line: the label, a tree's 10 digits, " (", a replicate's
// 11 characters and ")".
constexpr std::size_t ProgressLineRoom = ProgressLabel.size() + 10 + 2 + 11 + 1;
// Forms the progress line of `tree` and `replicate` at `out` (room for ProgressLineRoom
// characters) and gives its length; its numbers ("12 (3)") follow the label. Allocates
// nothing.
std::size_t FormProgressLine(char* out, std::uint32_t tree, std::int32_t replicate);
// The progress lines of trees in turn, each FormProgressLine's text, made from the line before
// where that is cheaper: a tree one above the last whose last digit is not 0 raises the last
// digit in place, and the replicate's text is made again only when it changes.
class ProgressLines {
 public:
  // The line of `tree` and `replicate`, kept until the next call.
  std::string_view Next(std::uint32_t tree, std::int32_t replicate);

 private:
  char line_[ProgressLineRoom] = {};
  std::size_t treeEnd_ = 0;  // behind the tree's digits
  std::size_t length_ = 0;
  std::uint32_t tree_ = 0;
  std::int32_t replicate_ = 0;
  bool formed_ = false;
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;
  // Console text as written to the model, line ends as "\r\n".
  virtual void ConsoleText(std::string_view text) = 0;
  // Text of the standard-output channel (banner, a report sent there, the ErrorStop line).
  virtual void StandardText(std::string_view text) = 0;
  // The current window was cleared.
  virtual void WindowCleared() = 0;
  // The progress display shows a new tree: "Analysing Tree N (R)".
  virtual void ProgressLine(std::string_view line) = 0;
  // The progress lines of trees run.firstTree, run.firstTree + 1, ... (run.count of them),
  // each as ProgressLine(FormProgressLine's line) shows it, for a device that shows those
  // lines alone: gives how many it showed from the first on. It stops before a
  // line when the break key is pressed (BreakKeyPressed), and behind the line after which it
  // wrote its text out, so that the caller looks at the break key and a failed write where
  // it would after each ProgressLine. A device without such lines gives 0 and shows nothing.
  struct ProgressRun {
    std::uint32_t firstTree = 0;
    const std::int32_t* replicates = nullptr;  // count of them
    std::size_t count = 0;
  };
  virtual std::size_t ShowProgressRun(const ProgressRun&) { return 0; }
  // Reads one typed line (line end not included). A device whose EchoesIntoModel() is true
  // echoes the typed characters into `screen` itself (with Backspace); otherwise the console
  // puts the answer into the model after the read. Either way the console ends the row.
  virtual LineResult ReadLine(ScreenModel& screen, std::string& line) = 0;
  virtual bool EchoesIntoModel() const = 0;
  // The model changed; `now` asks for the screen to show exactly the model at once.
  virtual void Refresh(const ScreenModel& screen, bool now) = 0;
  // False for a device that never draws the model (Refresh with `now` false then does
  // nothing): the console may put a run of progress lines into the model only when it is next
  // used.
  virtual bool ShowsModel() const { return true; }
  // Gives the terminal back as it was (idempotent).
  virtual void Restore() = 0;
  // The status code (io_status.h) of the first write to the device's output that failed (101
  // for a full disk, 32 for a pipe whose reader has gone), 0 while every write went through.
  virtual int OutputFailure() const { return 0; }
};

// The terminal device when standard output is a terminal, else the plain device; installs the
// break key.
std::unique_ptr<ConsoleDevice> OpenConsoleDevice();

// The plain device over given file descriptors (standard input and output by default). Its
// output is held back in a large buffer and written out at every read of an answer, at
// Refresh(now) and at Restore. Like MakeTerminalDevice it leaves SIGINT alone: a test that
// wants the break key installs it.
std::unique_ptr<ConsoleDevice> MakePlainDevice(int inputFd = 0, int outputFd = 1);

// The terminal device: draws on outputFd, reads answers from inputFd (with key editing when
// inputFd is a terminal, else as lines). Puts that terminal into non-canonical, no-echo mode
// until Restore, also on SIGTERM, SIGHUP and SIGQUIT, which then end the process as they
// would have.
std::unique_ptr<ConsoleDevice> MakeTerminalDevice(int inputFd = 0, int outputFd = 1);

// The break key: Ctrl-C (SIGINT) sets a flag that the console looks at while a line is awaited
// and at its next output. Installing is idempotent; an ignored SIGINT stays ignored.
void InstallBreakKey();
bool BreakKeyPressed();
// Gives the flag and clears it.
bool TakeBreakKey();

// The plain form of what the console shows: the text as written with every line end (CR LF,
// lone CR, lone LF) made CR LF, and an unfinished line ended before a cleared window or a
// line of its own.
class PlainForm {
 public:
  void Text(std::string& out, std::string_view text);
  void EndLine(std::string& out);                        // CR LF when the last line is unfinished
  void Line(std::string& out, std::string_view line);    // a line of its own
  void Echo(std::string& out, std::string_view answer);  // the answer behind its prompt, CR LF

 private:
  bool midLine_ = false;
  bool afterReturn_ = false;
};

// Lines from a file descriptor: a line ends at LF, a CR before it is dropped; at the end of
// the input an unfinished line is given first. Waits for input so that the break key ends the
// wait (SIGINT interrupts it without a race).
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  LineResult Next(std::string& line);

 private:
  int fd_;
  char buffer_[4096];
  std::size_t position_ = 0, filled_ = 0;
  bool end_ = false;
};

// A control character cannot be typed as part of an answer at a terminal; read from a pipe it
// is taken as '?', so that no answer (a name, a split) carries one into a file name, the
// console or the report. Makes every character below 32 and 127 of `line` a '?'.
void ShowControlsAsOpen(std::string& line);

// The terminal's size changes: SIGWINCH sets a flag that the terminal device looks at while it
// waits for a key and at its next drawing. Installing is idempotent.
void InstallResizeSignal();
// Gives the flag and clears it.
bool TakeResize();

// Waits until fd has input or the break key was pressed, or, with wakeOnResize, the terminal
// was resized; true when fd is readable.
bool WaitForInput(int fd, bool wakeOnResize = false);

}  // namespace kesp

#endif  // KESP_CONSOLE_CONSOLE_DEVICE_H_
