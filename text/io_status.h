// The I/O status of the run: one pending code, set by a failed file or console operation,
// taken by TakeIoStatus or acted on by CheckIo, which ends the run with the ErrorStop.
//
// While a code is pending every read, write, line skip and end test on any file (the console
// included) does nothing; OpenRead, OpenWrite, Close and Erase still act, and a failure of one
// of them replaces the pending code. The place mark of the pending failure names the failed
// operation and its file, e.g. "Runtime error 002 at OpenRead boot.tre."
#ifndef KESP_TEXT_IO_STATUS_H_
#define KESP_TEXT_IO_STATUS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kesp {

// Status codes of the text-file layer (the system's own errno values pass through unchanged
// where no code below applies).
constexpr int IoFileNotFound = 2;
constexpr int IoPathNotFound = 3;
constexpr int IoTooManyFiles = 4;
constexpr int IoAccessDenied = 5;
constexpr int IoDiskWrite = 101;
constexpr int IoNotOpen = 103;
constexpr int IoNotOpenForReading = 104;
constexpr int IoNotOpenForWriting = 105;
constexpr int IoInvalidNumber = 106;

namespace io_detail {
inline int pendingCode = 0;  // the pending code; read on every character, so kept inline
}  // namespace io_detail

// The pending code, 0 when none.
inline int IoStatus() {
  return io_detail::pendingCode;
}
// Records a failure: sets the pending code and its place mark ("OpenRead boot.tre").
void SetIoError(int code, std::string_view operation, std::string_view fileName);
// Gives the pending code and clears it.
int TakeIoStatus();
// Ends the run with the ErrorStop when a code is pending; otherwise does nothing.
void CheckIo();
// Ends the run: writes out the report registered with SetReportFlush (text already written
// stays in the report), writes "Runtime error NNN at PLACE." and a line end to the standard
// output, restores the terminal and exits with status `code`. Closes and erases nothing else.
[[noreturn]] void ErrorStop(int code);
// Ends the run at the break key or at end of input at a question: "^C" and a line end on the
// console, the report written out as for the ErrorStop, exit status 255.
[[noreturn]] void BreakStop();

// Hooks that the run installs; both may be left unset (tests).
using StopHook = void (*)();
// Writes out what the report file holds back (called before the run ends on a stop).
void SetReportFlush(StopHook flush);
// Console side of a stop: shows text on the console (the "^C" line, the ErrorStop line) and
// restores the terminal.
struct StopConsole {
  virtual ~StopConsole() = default;
  virtual void ShowStopText(std::string_view text) = 0;   // through the standard output channel
  virtual void ShowBreakText(std::string_view text) = 0;  // through the console
  virtual void RestoreDevice() = 0;
};
void SetStopConsole(StopConsole* console);
// How a stop ends the process: std::exit by default. A harness that runs whole runs inside one
// process (the fuzz targets) installs its own end, which must not return.
using ProcessEnd = void (*)(int status);
void SetProcessEnd(ProcessEnd end);

// Converts an errno value of a failed system call to the code of the text-file layer:
// ENOENT 2 (3 when the name's directory does not exist), ENOTDIR 3, EMFILE/ENFILE 4,
// EACCES/EPERM/EISDIR/EROFS 5, ENOSPC/EDQUOT/EFBIG 101, anything else unchanged.
int IoCodeFromErrno(int error, std::string_view fileName);

}  // namespace kesp

#endif  // KESP_TEXT_IO_STATUS_H_
