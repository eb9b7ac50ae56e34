// The console the Parts talk to: an 80 x 25 screen model with a current window and a cursor,
// the PromptArea, typed answers, and the waits. It knows no device: a ConsoleDevice (terminal
// or plain, console_device.h) shows the model and supplies the typed lines.
//
// Text written goes into the current window at the cursor; "\r\n" (or "\n") in the text is a
// line end. Writing at the window's right edge wraps to the window's next row; going past its
// bottom row scrolls the window only. While an I/O status is pending, writes do nothing and
// reads give the empty answer without reading.
//
// Answers come from standard input, one line each. End of input at ReadAnswer or
// ReadAnswerChar ends the run as the break key does (exit status 255); at WaitForBreak and
// WaitForEnter it counts as Enter. The break key (Ctrl-C) is noticed while a line is awaited
// and at the next console output: "^C" and a line end, exit status 255.
#ifndef KESP_RUN_CONSOLE_H_
#define KESP_RUN_CONSOLE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "run/io_status.h"
#include "run/screen.h"
#include "run/text_file.h"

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
  explicit Console(ConsoleDevice& device);
  ~Console() override;

  void SetWindow(int left, int top, int right, int bottom);
  void ClearWindow();
  void ClearPromptArea();
  void Write(std::string_view text);  // at the cursor, shown at once (drawing may be coalesced)
  void WriteLineEnd();

  // One typed line: its first maxLength characters; the rest of the line is discarded.
  std::string ReadAnswer(int maxLength);
  // One typed line: its first character, or '\r' for an empty line.
  char ReadAnswerChar();
  // After a message that asks for the break key: one typed line, discarded.
  void WaitForBreak();
  // After "Hit ENTER to continue": one typed line, discarded.
  void WaitForEnter();

  // One tree of the progress display: "Analysing Tree " at the cursor, the narrowed window
  // (columns 16-60) set and cleared, then "N (R)". Row 13 then reads "Analysing Tree N (R)";
  // the plain device shows it as a line of its own.
  void ShowTreeProgress(std::uint32_t tree, std::int32_t replicate);

  // Brings the device up to date and gives the terminal back (end of the run).
  void Finish();
  // Writes out what the device holds back and shows exactly the model (no break check).
  void Refresh();

  const ScreenModel& Screen() const { return screen_; }

  // StandardOutput: text of a TextFile bound to the empty name (banner, report to stdout).
  void WriteStandardOutput(std::string_view text) override;
  // StopConsole: the text of a stop, shown whatever the pending status or the break key.
  void ShowStopText(std::string_view text) override;
  void ShowBreakText(std::string_view text) override;
  void RestoreDevice() override;

 private:
  std::string ReadLine();  // one typed line; ends the run at end of input
  bool ReadLineOrEnd(std::string& line);
  void BreakPoint();  // ends the run when the break key was pressed

  ConsoleDevice& device_;
  ScreenModel screen_;
  Console* previous_ = nullptr;  // the console installed before this one
  std::string line_;             // the line being read, kept to spare allocations
};

}  // namespace kesp

#endif  // KESP_RUN_CONSOLE_H_
