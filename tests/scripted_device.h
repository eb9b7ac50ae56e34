// The console device of the tests: answers from a list, everything shown collected in `output`
// in the plain form. Header only, for the fuzz targets as for the unit tests.
#ifndef KESP_TESTS_SCRIPTED_DEVICE_H_
#define KESP_TESTS_SCRIPTED_DEVICE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console_device.h"

namespace kesp::test {

class ScriptedDevice : public ConsoleDevice {
 public:
  explicit ScriptedDevice(std::vector<std::string> answers) : answers_(std::move(answers)) {}
  void ConsoleText(std::string_view text) override { form_.Text(output, text); }
  void StandardText(std::string_view text) override { form_.Text(output, text); }
  void WindowCleared() override { form_.EndLine(output); }
  void ProgressLine(std::string_view line) override { form_.Line(output, line); }
  // The next answer as a pipe gives it (control characters as '?'); the break key when it was
  // pressed, the end of input after the last answer.
  LineResult ReadLine(ScreenModel&, std::string& line) override {
    line.clear();
    if (TakeBreakKey()) return LineResult::breakKey;
    if (answersRead >= answers_.size()) return LineResult::endOfInput;
    line = answers_[answersRead++];
    ShowControlsAsOpen(line);
    form_.Echo(output, line);
    return LineResult::line;
  }
  bool EchoesIntoModel() const override { return false; }
  void Refresh(const ScreenModel&, bool) override {}
  void Restore() override {}

  std::string output;           // plain form of everything shown
  std::size_t answersRead = 0;  // answers taken so far

 private:
  std::vector<std::string> answers_;
  PlainForm form_;
};

}  // namespace kesp::test

#endif  // KESP_TESTS_SCRIPTED_DEVICE_H_
