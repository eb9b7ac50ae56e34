#include "text/io_status.h"

#include <cstdio>
#include <cstdlib>

#include "text/file_system.h"
#include "text/limits.h"
#include "text/text_file.h"
#include "text/thread.h"

namespace kesp {
namespace {

// Writes the stop text to the environment's stop console, else straight to descriptor 1.
void ShowOnStandardOutput(std::string_view text) {
  if (Env().stopConsole != nullptr) {
    Env().stopConsole->ShowStopText(text);
    return;
  }
  (void)WriteAll(1, text.data(), text.size());  // nowhere to tell a failure
}

[[noreturn]] void EndProcess(int status) {
  if (Env().stopConsole != nullptr) Env().stopConsole->RestoreDevice();
  if (Env().processEnd != nullptr) Env().processEnd(status);
  AbandonWorkers();  // no worker is waited for, none is left unjoined
  std::exit(status);
}

void FlushReport() {
  // The report keeps what was written: its held-back text goes out before the run ends.
  TextFile* report = Env().report;
  Env().report = nullptr;
  if (report != nullptr && report->mode == FileMode::writing) Flush(*report);
}

}  // namespace

void SetIoError(int code, std::string_view operation, std::string_view fileName) {
  PendingIo& pending = Env().pending;
  pending.code = code;
  pending.place.assign(operation);
  if (!fileName.empty()) {
    pending.place += ' ';
    pending.place += fileName;
  }
}

int TakeIoStatus() {
  PendingIo& pending = Env().pending;
  int code = pending.code;
  pending.code = 0;
  pending.place.clear();
  return code;
}

void ErrorStop(int code) {
  // A chunk of the report that failed before the stop was reached stops the run in its place.
  const int behind = AwaitWrittenBehind();
  if (behind != 0) code = behind;
  PendingIo& pending = Env().pending;
  std::string place = pending.place.empty() ? std::string("unknown place") : pending.place;
  pending.code = 0;  // the stop's own writes must not be swallowed by the pending status
  FlushReport();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", code);
  std::string line = "Runtime error ";
  line += digits;
  line += " at ";
  line += place;
  line += ".\r\n";
  ShowOnStandardOutput(line);
  EndProcess(code);
}

void BreakStop() {
  const int behind = AwaitWrittenBehind();
  if (behind != 0) ErrorStop(behind);
  Env().pending.code = 0;
  FlushReport();
  if (Env().stopConsole != nullptr) {
    Env().stopConsole->ShowBreakText("^C\r\n");
  } else {
    ShowOnStandardOutput("^C\r\n");
  }
  EndProcess(BreakExitStatus);
}

void StopOnTableIndex(const char* tableName) {
  SetIoError(TableIndexFault, "index of", tableName);
  ErrorStop(TableIndexFault);
}

}  // namespace kesp
