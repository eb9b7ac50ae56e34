#include "console/console.h"

#include <cstring>

#include "console/console_device.h"
#include "text/file_system.h"

namespace kesp {

Console::Console(ConsoleDevice& device) : device_(device) {
  line_.reserve(MaxTypedLine + 1);
}

// Every operation of the console begins here or at Model(): what the report's writer holds is
// written first (text_file.h), so that nothing shows behind a report write that failed.
void Console::BreakPoint() {
  SettleWrites();
  if (TakeBreakKey()) BreakStop();
}

void Console::NoticeOutputFailure() {
  if (outputFailureNoticed_) return;
  const int code = device_.OutputFailure();
  if (code == 0) return;
  outputFailureNoticed_ = true;
  if (IoStatus() == 0) SetIoError(code, "Write", "standard output");
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  Model().SetWindow(left, top, right, bottom);
  device_.Refresh(Model(), false);
}

void Console::ClearWindow() {
  Model().ClearWindow();
  device_.WindowCleared();
  device_.Refresh(Model(), false);
}

void Console::ClearPromptArea() {
  Model().SetWindow(PromptLeft, PromptTop, PromptRight, PromptBottom);
  ClearWindow();
}

void Console::Write(std::string_view text) {
  BreakPoint();
  if (IoStatus() != 0) return;
  Model().Put(text);
  device_.ConsoleText(text);
  device_.Refresh(Model(), false);
  NoticeOutputFailure();
}

void Console::WriteLineEnd() {
  Write("\r\n");
}

bool Console::ReadLineOrEnd(std::string& line) {
  line.clear();
  // What was written before the question is shown first: a failed write is noticed here.
  device_.Refresh(Model(), true);
  NoticeOutputFailure();
  if (IoStatus() != 0) return true;
  LineResult result = device_.ReadLine(Model(), line);
  if (result == LineResult::breakKey) BreakStop();
  if (result == LineResult::endOfInput) return false;
  if (!device_.EchoesIntoModel()) Model().Put(line);
  Model().LineEnd();
  device_.Refresh(Model(), false);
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
  Model().LineEnd();
  device_.ConsoleText("\r\n");
  device_.Refresh(Model(), false);
}

void Console::WaitForEnter() {
  WaitForBreak();
}

ScreenModel& Console::Model() {
  SettleWrites();
  if (progressHeld_) {
    progressHeld_ = false;
    screen_.ClearWindow();
    screen_.Put(std::string_view(heldNumbers_, heldLength_));
  }
  progressShown_ = false;  // the caller may change the model
  return screen_;
}

void Console::ShowTreeProgress(std::uint32_t tree, std::int32_t replicate) {
  BreakPoint();
  if (IoStatus() != 0) {
    ScreenModel& screen = Model();
    screen.SetWindow(ProgressLeft, PromptTop, PromptRight, PromptBottom);
    screen.ClearWindow();
    return;
  }
  char line[ProgressLineRoom];
  const std::string_view shown(line, FormProgressLine(line, tree, replicate));
  const std::string_view numbers = shown.substr(ProgressLabel.size());

  if (progressShown_ && numbers.size() <= sizeof heldNumbers_) {
    // The label would land in the narrowed window, which is cleared again at once: the model
    // ends as the numbers alone in the cleared window leave it.
    std::memcpy(heldNumbers_, numbers.data(), numbers.size());
    heldLength_ = numbers.size();
    progressHeld_ = true;
    device_.ProgressLine(shown);
    NoticeOutputFailure();
    return;
  }
  ScreenModel& screen = Model();
  screen.Put(ProgressLabel);
  screen.SetWindow(ProgressLeft, PromptTop, PromptRight, PromptBottom);
  screen.ClearWindow();
  screen.Put(numbers);
  device_.ProgressLine(shown);
  device_.Refresh(screen, false);
  progressShown_ = !device_.ShowsModel();
  NoticeOutputFailure();
}

void Console::ShowTreeProgressRun(std::uint32_t first, const std::int32_t* replicates,
                                  std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    BreakPoint();
    std::size_t shown = 0;
    if (IoStatus() == 0 && progressShown_) {
      // The device shows the lines alone: they go to it in runs, the model keeps the last.
      ConsoleDevice::ProgressRun run;
      run.firstTree = first + static_cast<std::uint32_t>(i);
      run.replicates = replicates + i;
      run.count = count - i;
      shown = device_.ShowProgressRun(run);
    }
    if (shown == 0) {
      ShowTreeProgress(first + static_cast<std::uint32_t>(i), replicates[i]);
      ++i;
      if (IoStatus() != 0) return;
      continue;
    }
    i += shown;
    // The model keeps the numbers of the last line shown.
    static_assert(ProgressLineRoom - ProgressLabel.size() <= sizeof heldNumbers_);
    const std::uint32_t last = first + static_cast<std::uint32_t>(i - 1);
    char line[ProgressLineRoom];
    heldLength_ = FormProgressLine(line, last, replicates[i - 1]) - ProgressLabel.size();
    std::memcpy(heldNumbers_, line + ProgressLabel.size(), heldLength_);
    progressHeld_ = true;
    NoticeOutputFailure();
    if (IoStatus() != 0) return;
  }
}

void Console::Finish() {
  device_.Refresh(Model(), true);
  device_.Restore();
  NoticeOutputFailure();
}

void Console::Refresh() {
  device_.Refresh(Model(), true);
  NoticeOutputFailure();
}

void Console::WriteStandardOutput(std::string_view text) {
  BreakPoint();
  Model().Put(text);
  device_.StandardText(text);
  device_.Refresh(Model(), false);
  NoticeOutputFailure();
}

void Console::ShowStopText(std::string_view text) {
  Model().Put(text);
  device_.StandardText(text);
  device_.Refresh(Model(), true);
  // A stop that nobody could read would be a silent one: its line goes to the standard error.
  if (device_.OutputFailure() != 0) WriteAll(2, text.data(), text.size());
}

void Console::ShowBreakText(std::string_view text) {
  Model().Put(text);
  device_.ConsoleText(text);
  device_.Refresh(Model(), true);
}

void Console::RestoreDevice() {
  device_.Refresh(Model(), true);
  device_.Restore();
}

void Show(Console& console, std::string_view text) {
  console.Write(text);
  CheckIo();
}

void ShowLine(Console& console, std::string_view text) {
  if (!text.empty()) Show(console, text);
  console.WriteLineEnd();
  CheckIo();
}

}  // namespace kesp
