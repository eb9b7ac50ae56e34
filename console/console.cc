#include "console/console.h"

#include <charconv>

#include "console/console_device.h"

namespace kesp {

namespace {

// The console that is the standard output and the stop console now.
Console* installedConsole = nullptr;

constexpr std::string_view ProgressLabel = "Analysing Tree ";

}  // namespace

Console::Console(ConsoleDevice& device) : device_(device) {
  installedConsole = this;
  SetStandardOutput(this);
  SetStopConsole(this);
  line_.reserve(MaxTypedLine + 1);
}

Console::~Console() {
  // No chain back to an earlier console: a run that a harness ends without unwinding leaves
  // its console behind, and nothing may point to it afterwards.
  if (installedConsole != this) return;
  installedConsole = nullptr;
  SetStandardOutput(nullptr);
  SetStopConsole(nullptr);
}

void Console::BreakPoint() {
  if (TakeBreakKey()) BreakStop();
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  screen_.SetWindow(left, top, right, bottom);
  device_.Refresh(screen_, false);
}

void Console::ClearWindow() {
  screen_.ClearWindow();
  device_.WindowCleared();
  device_.Refresh(screen_, false);
}

void Console::ClearPromptArea() {
  screen_.SetWindow(PromptLeft, PromptTop, PromptRight, PromptBottom);
  ClearWindow();
}

void Console::Write(std::string_view text) {
  BreakPoint();
  if (IoStatus() != 0) return;
  screen_.Put(text);
  device_.ConsoleText(text);
  device_.Refresh(screen_, false);
}

void Console::WriteLineEnd() {
  Write("\r\n");
}

bool Console::ReadLineOrEnd(std::string& line) {
  line.clear();
  if (IoStatus() != 0) return true;
  LineResult result = device_.ReadLine(screen_, line);
  if (result == LineResult::breakKey) BreakStop();
  if (result == LineResult::endOfInput) return false;
  if (!device_.EchoesIntoModel()) screen_.Put(line);
  screen_.LineEnd();
  device_.Refresh(screen_, false);
  return true;
}

std::string Console::ReadLine() {
  if (!ReadLineOrEnd(line_)) BreakStop();
  return line_;
}

std::string Console::ReadAnswer(int maxLength) {
  std::string answer = ReadLine();
  std::size_t keep = maxLength > 0 ? static_cast<std::size_t>(maxLength) : 0;
  if (answer.size() > keep) answer.resize(keep);
  return answer;
}

char Console::ReadAnswerChar() {
  std::string answer = ReadLine();
  return answer.empty() ? '\r' : answer[0];
}

void Console::WaitForBreak() {
  if (ReadLineOrEnd(line_)) return;
  // End of input counts as Enter: the row is ended as a typed empty line would end it.
  screen_.LineEnd();
  device_.ConsoleText("\r\n");
  device_.Refresh(screen_, false);
}

void Console::WaitForEnter() {
  WaitForBreak();
}

void Console::ShowTreeProgress(std::uint32_t tree, std::int32_t replicate) {
  BreakPoint();
  if (IoStatus() != 0) {
    screen_.SetWindow(ProgressLeft, PromptTop, PromptRight, PromptBottom);
    screen_.ClearWindow();
    return;
  }
  // "Analysing Tree 12 (3)", built without an allocation.
  char line[64];
  std::size_t length = 0;
  auto add = [&line, &length](std::string_view text) {
    for (char c : text) {
      if (length < sizeof line) line[length++] = c;
    }
  };
  char number[16];
  add(ProgressLabel);
  add(std::string_view(number, std::to_chars(number, number + sizeof number, tree).ptr));
  add(" (");
  add(std::string_view(number, std::to_chars(number, number + sizeof number, replicate).ptr));
  add(")");
  const std::string_view shown(line, length);

  screen_.Put(ProgressLabel);
  screen_.SetWindow(ProgressLeft, PromptTop, PromptRight, PromptBottom);
  screen_.ClearWindow();
  screen_.Put(shown.substr(ProgressLabel.size()));
  device_.ProgressLine(shown);
  device_.Refresh(screen_, false);
}

void Console::Finish() {
  device_.Refresh(screen_, true);
  device_.Restore();
}

void Console::Refresh() {
  device_.Refresh(screen_, true);
}

void Console::WriteStandardOutput(std::string_view text) {
  BreakPoint();
  screen_.Put(text);
  device_.StandardText(text);
  device_.Refresh(screen_, false);
}

void Console::ShowStopText(std::string_view text) {
  screen_.Put(text);
  device_.StandardText(text);
  device_.Refresh(screen_, true);
}

void Console::ShowBreakText(std::string_view text) {
  screen_.Put(text);
  device_.ConsoleText(text);
  device_.Refresh(screen_, true);
}

void Console::RestoreDevice() {
  device_.Refresh(screen_, true);
  device_.Restore();
}

}  // namespace kesp
