// The file system of the tests: named texts in memory under the TextFiles, with settings for
// the faults a real system shows. Header only, so that the fuzz targets (built with clang and
// libFuzzer) use the same one as the unit tests.
//
//   MemoryFileSystem files;
//   files.files["boot.tre"] = "...";
//   files.readChunk = 1;          // every read gives one byte: each line end straddles a refill
//   files.capacity = 0;           // a full disk: every write puts nothing and fails with 101
//   files.failAt = 3;             // the third operation (of any kind) fails ...
//   files.failCode = IoAccessDenied;  // ... with this code (a write puts half its bytes first)
//   Env().fileSystem = &files;
#ifndef KESP_TESTS_MEMORY_FILE_SYSTEM_H_
#define KESP_TESTS_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "text/environment.h"
#include "text/file_system.h"
#include "text/io_status.h"

namespace kesp::test {

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  std::size_t readChunk = 0;  // most bytes one read gives; 0: as many as asked for
  // All files together hold at most this many bytes; a write beyond it puts what fits and fails
  // with 101, as a full disk does.
  std::size_t capacity = static_cast<std::size_t>(-1);
  int failAt = 0;      // the operation (counted from 1 over every call) that fails; 0: none
  int failCode = 0;    // its code
  int operations = 0;  // calls of every kind so far

  // The file `replacedName` is given the text `replacement` at its `replacedAtOpen`-th opening
  // for reading: another program replaced it between two passes.
  std::string replacedName, replacement;
  int replacedAtOpen = 0;

  int OpenForReading(const std::string& name, int& handle) override {
    if (Failing()) return failCode;
    auto file = files.find(name);
    if (file == files.end()) return IoFileNotFound;
    if (name == replacedName && --replacedAtOpen == 0) file->second = replacement;
    handle = NewHandle(name, false);
    return 0;
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    if (Failing()) return failCode;
    if (name.find('/') != std::string::npos) return IoPathNotFound;  // no folders in memory
    files[name].clear();  // the emptied bytes stay counted against the capacity
    handle = NewHandle(name, true);
    return 0;
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    if (Failing()) return -failCode;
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
    const bool failing = Failing();
    Open* open = Find(handle);
    if (open == nullptr || !open->writing) return IoNotOpenForWriting;
    std::size_t room = capacity > used_ ? capacity - used_ : 0;
    std::size_t n = size < room ? size : room;
    if (failing && n > size / 2) n = size / 2;  // a short write: half of it reaches the file
    files[open->name].append(data, n);
    used_ += n;
    if (failing) return failCode;
    return n == size ? 0 : IoDiskWrite;
  }
  int CloseHandle(int handle) override {
    if (Failing()) return failCode;
    Open* open = Find(handle);
    if (open == nullptr) return IoNotOpen;
    open->name.clear();
    open->live = false;
    return 0;
  }
  int Remove(const std::string& name) override {
    if (Failing()) return failCode;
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
  // Counts the files given so far against the capacity.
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
  bool Failing() { return ++operations == failAt; }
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

// Puts a MemoryFileSystem under every TextFile opened during its lifetime.
class MemoryFiles {
 public:
  MemoryFiles() { Env().fileSystem = &system; }
  ~MemoryFiles() { Env().fileSystem = nullptr; }
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;
  MemoryFileSystem system;
};

}  // namespace kesp::test

#endif  // KESP_TESTS_MEMORY_FILE_SYSTEM_H_
