// The devices behind the console. The terminal device draws the screen model with cursor
// addressing and reads keys with its own echo; the plain device writes what the console shows
// as plain text with CR LF line ends, for pipes and scripts; the scripted device is the plain
// device over a list of answers and a string, for tests.
#ifndef KESP_RUN_CONSOLE_DEVICE_H_
#define KESP_RUN_CONSOLE_DEVICE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/screen.h"

namespace kesp {

enum class LineResult { line, endOfInput, breakKey };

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
  // Reads one typed line (line end not included). A device whose EchoesIntoModel() is true
  // echoes the typed characters into `screen` itself (with Backspace); otherwise the console
  // puts the answer into the model after the read.
  virtual LineResult ReadLine(ScreenModel& screen, std::string& line) = 0;
  virtual bool EchoesIntoModel() const = 0;
  // The model changed; `now` asks for the screen to show exactly the model at once.
  virtual void Refresh(const ScreenModel& screen, bool now) = 0;
  // Gives the terminal back as it was (idempotent).
  virtual void Restore() = 0;
};

// The terminal device when standard output is a terminal, else the plain device.
std::unique_ptr<ConsoleDevice> OpenConsoleDevice();

// The plain device over given file descriptors (standard input and output by default).
std::unique_ptr<ConsoleDevice> MakePlainDevice(int inputFd = 0, int outputFd = 1);

// For tests: answers from a list, everything shown collected in `output` in the plain form.
class ScriptedDevice : public ConsoleDevice {
 public:
  explicit ScriptedDevice(std::vector<std::string> answers);
  void ConsoleText(std::string_view text) override;
  void StandardText(std::string_view text) override;
  void WindowCleared() override;
  void ProgressLine(std::string_view line) override;
  LineResult ReadLine(ScreenModel& screen, std::string& line) override;
  bool EchoesIntoModel() const override { return false; }
  void Refresh(const ScreenModel&, bool) override {}
  void Restore() override {}

  std::string output;           // plain form of everything shown
  std::size_t answersRead = 0;  // answers taken so far

 private:
  std::vector<std::string> answers_;
  bool midLine_ = false;
};

}  // namespace kesp

#endif  // KESP_RUN_CONSOLE_DEVICE_H_
