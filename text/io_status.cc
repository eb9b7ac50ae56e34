#include "text/io_status.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "text/fixed_table.h"
#include "text/limits.h"

namespace kesp {
namespace {

using io_detail::pendingCode;
std::string pendingPlace;
StopHook reportFlush = nullptr;
StopConsole* stopConsole = nullptr;
ProcessEnd processEnd = nullptr;

// Writes the stop text to the console when one is installed, else straight to descriptor 1.
void ShowOnStandardOutput(std::string_view text) {
  if (stopConsole != nullptr) {
    stopConsole->ShowStopText(text);
    return;
  }
  while (!text.empty()) {
    ssize_t n = ::write(1, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void EndProcess(int status) {
  if (stopConsole != nullptr) stopConsole->RestoreDevice();
  if (processEnd != nullptr) processEnd(status);
  std::exit(status);
}

void FlushReport() {
  // The report keeps what was written: its held-back text goes out before the run ends.
  StopHook flush = reportFlush;
  reportFlush = nullptr;
  if (flush != nullptr) flush();
}

}  // namespace

void SetIoError(int code, std::string_view operation, std::string_view fileName) {
  pendingCode = code;
  pendingPlace.assign(operation);
  if (!fileName.empty()) {
    pendingPlace += ' ';
    pendingPlace += fileName;
  } else if (operation.rfind("Write", 0) == 0 || operation == "OpenWrite" || operation == "Close") {
    pendingPlace += " standard output";
  }
}

int TakeIoStatus() {
  int code = pendingCode;
  pendingCode = 0;
  pendingPlace.clear();
  return code;
}

void CheckIo() {
  if (pendingCode != 0) ErrorStop(pendingCode);
}

void ErrorStop(int code) {
  std::string place = pendingPlace.empty() ? std::string("unknown place") : pendingPlace;
  pendingCode = 0;  // the stop's own writes must not be swallowed by the pending status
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
  pendingCode = 0;
  FlushReport();
  if (stopConsole != nullptr) {
    stopConsole->ShowBreakText("^C\r\n");
  } else {
    ShowOnStandardOutput("^C\r\n");
  }
  EndProcess(BreakExitStatus);
}

void StopOnTableIndex(const char* tableName) {
  SetIoError(TableIndexFault, "index of", tableName);
  ErrorStop(TableIndexFault);
}

void SetReportFlush(StopHook flush) {
  reportFlush = flush;
}
void SetStopConsole(StopConsole* console) {
  stopConsole = console;
}
void SetProcessEnd(ProcessEnd end) {
  processEnd = end;
}

int IoCodeFromErrno(int error, std::string_view fileName) {
  switch (error) {
    case ENOENT: {
      std::string name(fileName);
      std::size_t slash = name.find_last_of('/');
      if (slash == std::string::npos) return IoFileNotFound;
      std::string directory = slash == 0 ? std::string("/") : name.substr(0, slash);
      struct stat info;
      if (::stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return IoFileNotFound;
      return IoPathNotFound;
    }
    case ENOTDIR:
      return IoPathNotFound;
    case EMFILE:
    case ENFILE:
      return IoTooManyFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return IoAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return IoDiskWrite;
    default:
      return error;
  }
}

}  // namespace kesp
