// The harness shared by the fuzz targets and by the replay of their regression cases: files held
// in memory behind the text layer (tests/memory_file_system.h), a trap that catches the stops of a
// run inside the process, and the report of a finding.
//
// Header only, so that the libFuzzer entry points (built with clang) and the GoogleTest replay
// (built with the project's compiler) run exactly the same target bodies.
#ifndef KESP_TESTS_FUZZ_FUZZ_HARNESS_H_
#define KESP_TESTS_FUZZ_FUZZ_HARNESS_H_

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/memory_file_system.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp::fuzz {

// --- Findings ---

// Where a finding goes: by default it is printed and the process aborts (the fuzzer keeps the
// input as a crash); a replay installs a reporter that records it, and the target then returns.
using FindingReporter = void (*)(const std::string& what);
inline FindingReporter findingReporter = nullptr;
inline int findingCount = 0;

inline void Finding(const std::string& what) {
  ++findingCount;
  if (findingReporter != nullptr) {
    findingReporter(what);
    return;
  }
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Findings that have been reported and wait for their mend are excused while this is set, each
// by a test in its target that names it; the replay of tests/corpus/open_findings/ clears it,
// to see that every such input is still found (once one is mended, its excuse goes and its
// input moves into tests/corpus/regressions/).
inline bool excuseOpenFindings = true;

// True when the text holds a quoted word of one of the characters ( ) , ; : alone, "')'":
// the NEXUS Class Library takes it for that character, and a quoted ')' as a label stops the
// process (an open finding of the companions' targets).
inline bool HasQuotedPunctuation(std::string_view text) {
  for (const char* word : {"'('", "')'", "','", "';'", "':'"}) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

// A printable form of a text for a finding: control characters as \xNN.
inline std::string Shown(std::string_view text, std::size_t limit = 160) {
  std::string out;
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c >= 127 || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

// --- Files in memory ---

using test::MemoryFiles;
using test::MemoryFileSystem;

// --- Stops inside the process ---

// A stop (ErrorStop, BreakStop) ends the process through the installed process end; while a
// trap is set, that end jumps back to it instead. Objects between the trap and the stop are
// not destroyed (a whole run fuzzed in process leaks the little they hold).
inline sigjmp_buf* stopJump = nullptr;
inline int stopStatus = 0;

inline void JumpBackOnStop(int status) {
  stopStatus = status;
  if (stopJump == nullptr) std::_Exit(status);
  siglongjmp(*stopJump, 1);
}

// No stop: the body returned.
constexpr int NoStop = -1;

// Runs body(argument) with the trap set; gives NoStop when it returned, else the exit status of
// the stop that ended it. The I/O status is clear before and after.
inline int RunTrapped(void (*body)(void*), void* argument) {
  sigjmp_buf here;
  sigjmp_buf* outer = stopJump;
  TakeIoStatus();
  Env().processEnd = JumpBackOnStop;
  stopJump = &here;
  volatile int status = NoStop;
  if (sigsetjmp(here, 0) == 0) {
    body(argument);
  } else {
    status = stopStatus;
  }
  stopJump = outer;
  if (outer == nullptr) Env().processEnd = nullptr;
  Env().report = nullptr;
  TakeIoStatus();
  return status;
}

// --- Reading the fuzzer's bytes ---

// Takes small numbers from the front of the input and leaves the rest as text.
class InputBytes {
 public:
  InputBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // The next byte, or 0 when none is left.
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  // A number from 0 to n - 1 (n at least 1).
  unsigned Below(unsigned n) { return n <= 1 ? 0 : Byte() % n; }
  bool Flag() { return (Byte() & 1) != 0; }
  std::string_view Rest() const {
    return std::string_view(reinterpret_cast<const char*>(data_) + position_, size_ - position_);
  }
  // The next `n` bytes (fewer at the end) as text.
  std::string_view Take(std::size_t n) {
    if (n > size_ - position_) n = size_ - position_;
    std::string_view taken(reinterpret_cast<const char*>(data_) + position_, n);
    position_ += n;
    return taken;
  }
  bool Empty() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// True when every CR of the text is followed by LF and every LF follows a CR, and no other
// character below 32 (or 127) stands in it: its lines are whole.
inline bool LinesWhole(std::string_view text, std::size_t& badAt) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool good = true;
    if (c == '\r') {
      good = i + 1 < text.size() && text[i + 1] == '\n';
    } else if (c == '\n') {
      good = i > 0 && text[i - 1] == '\r';
    } else if (c < 32 || c == 127) {
      good = false;
    }
    if (!good) {
      badAt = i;
      return false;
    }
  }
  return true;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_FUZZ_HARNESS_H_
