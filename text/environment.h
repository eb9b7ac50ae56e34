// The environment of a run: the one record through which the program reaches the outside world
// (the file system under every TextFile, the standard output, the console side and the end of
// a stop, the report written out at a stop, the clock) and which holds the run's pending I/O
// status. main installs one for the program, the test fixture one for every test; nothing else
// in the program keeps state of its own at file scope (the signal handlers' flags and the POSIX
// file system's lock on the scratch files aside: both belong to the process, not to a run).
//
// Every field may be left at its default: the POSIX file system, descriptor 1 for the standard
// output and for the text of a stop, std::exit, no report, the system clock.
#ifndef KESP_TEXT_ENVIRONMENT_H_
#define KESP_TEXT_ENVIRONMENT_H_

#include <ctime>
#include <string>
#include <string_view>

namespace kesp {

class FileSystem;
struct TextFile;

// Where the text of a TextFile bound to the empty name goes when it is opened for writing (the
// console in a run).
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void WriteStandardOutput(std::string_view text) = 0;
};

// Console side of a stop: shows text on the console (the "^C" line, the ErrorStop line) and
// restores the terminal.
class StopConsole {
 public:
  virtual ~StopConsole() = default;
  virtual void ShowStopText(std::string_view text) = 0;   // through the standard output channel
  virtual void ShowBreakText(std::string_view text) = 0;  // through the console
  virtual void RestoreDevice() = 0;
};

// How a stop ends the process. A harness that runs whole runs inside one process (the fuzz
// targets) installs its own end, which must not return.
using ProcessEnd = void (*)(int status);
// The time of day for the report's date.
using Clock = std::time_t (*)();

// The pending I/O status: one code, set by a failed file or console operation, and the place
// mark of that failure ("OpenRead boot.tre"). While a code is pending every read, write, line
// skip and end test on any file (the console included) does nothing; OpenRead, OpenWrite, Close
// and Erase still act, and a failure of one of them replaces the pending code. It is taken by
// TakeIoStatus or acted on by CheckIo (io_status.h).
struct PendingIo {
  int code = 0;  // 0 when none
  std::string place;
};

struct Environment {
  FileSystem* fileSystem = nullptr;          // nullptr: the POSIX file system
  StandardOutput* standardOutput = nullptr;  // nullptr: descriptor 1
  StopConsole* stopConsole = nullptr;        // nullptr: the stop's text to descriptor 1
  ProcessEnd processEnd = nullptr;           // nullptr: std::exit
  TextFile* report = nullptr;  // written out at a stop while open for writing (the run's report)
  // The file written behind whose writer may still hold chunks not known to be written
  // (text_file.h); nullptr when none.
  TextFile* writtenBehind = nullptr;
  Clock clock = nullptr;  // nullptr: std::time
  PendingIo pending;
};

namespace environment_detail {
// The environment installed; never null (a program that installs none has this one).
inline Environment defaultEnvironment;
inline Environment* installed = &defaultEnvironment;
}  // namespace environment_detail

// The environment installed now.
inline Environment& Env() {
  return *environment_detail::installed;
}
// Makes `env` the environment from now on (nullptr: the default one); it must outlive its use.
inline void InstallEnvironment(Environment* env) {
  environment_detail::installed = env ? env : &environment_detail::defaultEnvironment;
}

// The file system of the environment (POSIX when none is set).
FileSystem& CurrentFileSystem();
// The time of the environment's clock.
std::time_t Now();

}  // namespace kesp

#endif  // KESP_TEXT_ENVIRONMENT_H_
