// The harness shared by the fuzz targets and by the replay of their regression cases: files held
// in memory behind the text layer, a trap that catches the stops of a run inside the process,
// and the report of a finding.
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

// A file system of named texts in memory. Reads give at most `readChunk` bytes at a time (so the
// text layer's buffer is refilled often); all files together hold at most `capacity` bytes, and
// a write beyond it puts what fits and fails with 101, as a full disk does.
class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::size_t readChunk = 0;  // 0: as many bytes as asked for
  std::size_t capacity = static_cast<std::size_t>(-1);
  int operations = 0;  // calls of every kind, for the bound of a run

  // The file `replacedName` is given the text `replacement` at its `replacedAtOpen`-th opening
  // for reading: another program replaced it meanwhile.
  std::string replacedName, replacement;
  int replacedAtOpen = 0;

  int OpenForReading(const std::string& name, int& handle) override {
    ++operations;
    auto file = files.find(name);
    if (file == files.end()) return IoFileNotFound;
    if (name == replacedName && --replacedAtOpen == 0) file->second = replacement;
    handle = NewHandle(name, false);
    return 0;
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    ++operations;
    if (name.find('/') != std::string::npos) return IoPathNotFound;
    files[name].clear();
    handle = NewHandle(name, true);
    return 0;
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    ++operations;
    Open* open = Find(handle);
    if (open == nullptr || open->writing) return -IoNotOpenForReading;
    const std::string& text = files[open->name];
    if (open->position >= text.size()) return 0;
    std::size_t n = text.size() - open->position;
    if (n > size) n = size;
    if (readChunk != 0 && n > readChunk) n = readChunk;
    text.copy(buffer, n, open->position);
    open->position += n;
    return static_cast<long>(n);
  }
  int Write(int handle, const char* data, std::size_t size) override {
    ++operations;
    Open* open = Find(handle);
    if (open == nullptr || !open->writing) return IoNotOpenForWriting;
    std::size_t room = capacity > used_ ? capacity - used_ : 0;
    std::size_t n = size < room ? size : room;
    files[open->name].append(data, n);
    used_ += n;
    return n == size ? 0 : IoDiskWrite;
  }
  int CloseHandle(int handle) override {
    ++operations;
    Open* open = Find(handle);
    if (open == nullptr) return IoNotOpen;
    open->name.clear();
    open->live = false;
    return 0;
  }
  int Remove(const std::string& name) override {
    ++operations;
    auto file = files.find(name);
    if (file == files.end()) return IoFileNotFound;
    used_ -= file->second.size() < used_ ? file->second.size() : used_;
    files.erase(file);
    return 0;
  }

  // Open handles: every handle a run opened and did not close.
  int OpenHandles() const {
    int n = 0;
    for (const Open& open : open_) n += open.live ? 1 : 0;
    return n;
  }
  // Bytes held, counted against the capacity (files given by the harness count as well).
  void CountStartingFiles() {
    used_ = 0;
    for (const auto& file : files) used_ += file.second.size();
  }

 private:
  struct Open {
    std::string name;
    std::size_t position = 0;
    bool writing = false;
    bool live = false;
  };
  int NewHandle(const std::string& name, bool writing) {
    open_.push_back(Open{name, 0, writing, true});
    return static_cast<int>(open_.size()) + 100;
  }
  Open* Find(int handle) {
    std::size_t i = static_cast<std::size_t>(handle - 101);
    if (handle < 101 || i >= open_.size() || !open_[i].live) return nullptr;
    return &open_[i];
  }
  std::vector<Open> open_;
  std::size_t used_ = 0;
};

// Installs a MemoryFileSystem under every TextFile for its lifetime.
class MemoryFiles {
 public:
  MemoryFiles() { Env().fileSystem = &system; }
  ~MemoryFiles() { Env().fileSystem = nullptr; }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
  MemoryFileSystem system;
};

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
