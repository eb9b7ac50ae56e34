// Layer console/: the screen model, the console, the device interface, the plain and terminal
// devices and the break key. Includes text/ and console/ only; knows nothing of a run. Its
// units:
//   console          the screen and prompt area the program talks to, answers and waits
//   console_device   the device interface, the terminal and plain devices, the break key
//   screen           the 80 x 25 screen model with its window and cursor
//
// The console the Parts talk to: an 80 x 25 screen model with a current window and a cursor,
// the PromptArea, typed answers, and the waits. It knows no device: a ConsoleDevice (terminal
// or plain, console_device.h) shows the model and supplies the typed lines.
//
// Text written goes into the current window at the cursor; "\r\n", "\r" or "\n" in the text is a
// line end. Writing at the window's right edge wraps to the window's next row; going past its
// bottom row scrolls the window only. Writes and reads keep the pending-status rule of
// environment.h (a read then gives the empty answer).
//
// Answers come from standard input, one line each. End of input at ReadAnswer or
// ReadAnswerChar ends the run as the break key does (exit status 255); at WaitForBreak and
// WaitForEnter it counts as Enter. The break key (Ctrl-C) is noticed while a line is awaited
// and at the next console output: "^C" and a line end, exit status 255.
//
// A write to the device that fails (a full disk, a pipe whose reader has gone while SIGPIPE is
// ignored) leaves its code pending with the place "Write standard output", so that the next
// CheckIo ends the run with the ErrorStop; the device's text is written out before every read
// of an answer, so the failure is noticed there at the latest. The ErrorStop line that the
// device cannot show goes to the standard error.
//
// Every operation first waits for a file written behind (text_file.h: SettleWrites), so that a
// failed write of the report ends the run before the console shows or reads anything more.
#ifndef KESP_CONSOLE_CONSOLE_H_
#define KESP_CONSOLE_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/screen.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {

class ConsoleDevice;

// The PromptArea: columns 1-60, rows 13-25.
constexpr int PromptLeft = 1;
constexpr int PromptTop = 13;
constexpr int PromptRight = 60;
constexpr int PromptBottom = 25;
// The narrowed window of the progress display: columns 16-60 over the same rows.
constexpr int ProgressLeft = 16;

class Console : public StandardOutput, public StopConsole {
 public:
  // A run makes it the standard output and the stop console of its environment
  // (environment.h); it installs itself nowhere.
  explicit Console(ConsoleDevice& device);

  // Window operations act on the model also while an I/O status is pending.
  void SetWindow(int left, int top, int right, int bottom);  // cursor to its top left
  void ClearWindow();                                        // blank, cursor to its top left
  void ClearPromptArea();  // the PromptArea the window, blank, cursor at column 1, row 13
  // At the cursor, shown at once (drawing may be coalesced). Ends the run with BreakStop when
  // the break key was pressed; does nothing while an I/O status is pending.
  void Write(std::string_view text);
  void WriteLineEnd();

  // The reads below show the typed answer behind the prompt and move the cursor to the next
  // row. While an I/O status is pending they read nothing and give the empty answer ("" or
  // '\r'); the break key while waiting ends the run with BreakStop.
  // One typed line: its first maxLength characters; the rest of the line is discarded. End of
  // input ends the run with BreakStop.
  std::string ReadAnswer(int maxLength);
  // One typed line: its first character, or '\r' for an empty line. End of input: BreakStop.
  char ReadAnswerChar();
  // After a message that asks for the break key: one typed line, discarded; end of input
  // counts as Enter.
  void WaitForBreak();
  // After "Hit ENTER to continue": the same as WaitForBreak.
  void WaitForEnter();

  // One tree of the progress display: "Analysing Tree " at the cursor, the narrowed window
  // (columns 16-60) set and cleared, then "N (R)". Row 13 then reads "Analysing Tree N (R)";
  // the plain device shows it as a line of its own ("Analysing Tree 12 (3)" CR LF) and not
  // the text written into the model. Allocates nothing; checks the break key as Write does.
  void ShowTreeProgress(std::uint32_t tree, std::int32_t replicate);
  // ShowTreeProgress of trees first, first + 1, ... (count of them), with their replicates,
  // in turn, the break key and a failed write looked at after each as there: returns at once
  // when a write has failed (IoStatus is then not 0), for the caller's CheckIo.
  void ShowTreeProgressRun(std::uint32_t first, const std::int32_t* replicates, std::size_t count);

  // Brings the device up to date and gives the terminal back (end of the run); a failed write
  // is left pending for the caller's CheckIo.
  void Finish();
  // Writes out what the device holds back and shows exactly the model (no break check).
  void Refresh();

  const ScreenModel& Screen() const { return const_cast<Console*>(this)->Model(); }

  // StandardOutput: text of a TextFile bound to the empty name (banner, report to stdout),
  // shown through the model at the cursor; checks the break key as Write does.
  void WriteStandardOutput(std::string_view text) override;
  // StopConsole: the text of a stop, shown whatever the pending status or the break key.
  void ShowStopText(std::string_view text) override;
  void ShowBreakText(std::string_view text) override;
  void RestoreDevice() override;

 private:
  std::string ReadLine();  // one typed line; ends the run at end of input
  bool ReadLineOrEnd(std::string& line);
  void BreakPoint();  // ends the run when the break key was pressed
  // The model, with a progress line held back put into it first.
  ScreenModel& Model();
  // Leaves the code of the device's first failed write pending, once.
  void NoticeOutputFailure();

  ConsoleDevice& device_;
  ScreenModel screen_;
  // For a device that does not show the model: the model stands as a progress line left it
  // (the narrowed window, cleared, with "N (R)"), and later progress lines only replace the
  // numbers, which are put into the model when it is next used.
  bool progressShown_ = false;
  bool progressHeld_ = false;  // heldNumbers_ are not in the model yet
  char heldNumbers_[32] = {};  // "12 (3)"
  std::size_t heldLength_ = 0;
  std::string line_;  // the line being read, kept to spare allocations
  bool outputFailureNoticed_ = false;
};

// The guarded console text of the dialogues: each write followed by CheckIo.
// Show: the text at the cursor.
void Show(Console& console, std::string_view text);
// ShowLine: the text (when there is any) and a line end.
void ShowLine(Console& console, std::string_view text);

}  // namespace kesp

#endif  // KESP_CONSOLE_CONSOLE_H_
