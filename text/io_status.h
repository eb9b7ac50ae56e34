// The I/O status of the run and the stops. The pending status itself, and the rule of what acts
// while a code is pending, live in the environment (environment.h).
//
// The place mark of the pending failure names the failed operation and its file, e.g.
// "Runtime error 002 at OpenRead boot.tre."
#ifndef KESP_TEXT_IO_STATUS_H_
#define KESP_TEXT_IO_STATUS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "text/environment.h"

namespace kesp {

// Status codes of the text-file layer (the system's own errno values pass through unchanged
// where no code below applies).
constexpr int IoFileNotFound = 2;
constexpr int IoPathNotFound = 3;
constexpr int IoTooManyFiles = 4;
constexpr int IoAccessDenied = 5;
constexpr int IoLocked = 11;  // the file is locked by another process (EAGAIN)
constexpr int IoDiskWrite = 101;
constexpr int IoNotOpen = 103;
constexpr int IoNotOpenForReading = 104;
constexpr int IoNotOpenForWriting = 105;
constexpr int IoInvalidNumber = 106;
// An index outside a table's bounds: a fault of the program, never of the input.
constexpr int TableIndexFault = 201;

// The pending code, 0 when none. Read on every character, so kept inline.
inline int IoStatus() {
  return Env().pending.code;
}
// Records a failure: sets the pending code and its place mark, the operation and, when given,
// the file ("OpenRead boot.tre").
void SetIoError(int code, std::string_view operation, std::string_view fileName);
// Gives the pending code and clears it.
int TakeIoStatus();
// Ends the run: writes out the environment's report (text already written stays in it),
// writes "Runtime error NNN at PLACE." and a line end to the standard output, restores the
// terminal and exits with status `code`. Closes and erases nothing else.
[[noreturn]] void ErrorStop(int code);
// Ends the run with the ErrorStop when a code is pending; otherwise does nothing.
inline void CheckIo() {
  if (IoStatus() != 0) ErrorStop(IoStatus());
}
// Ends the run at the break key or at end of input at a question: "^C" and a line end on the
// console, the report written out as for the ErrorStop, exit status 255.
[[noreturn]] void BreakStop();
// Ends the run with the ErrorStop 201 naming the table: "Runtime error 201 at index of NAME."
[[noreturn]] void StopOnTableIndex(const char* tableName);

}  // namespace kesp

#endif  // KESP_TEXT_IO_STATUS_H_
