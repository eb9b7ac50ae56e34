#include "trees/tree_file_lines.h"

#include <string>

#include "text/io_status.h"

namespace kesp {

bool AtEndOfData(TextFile& f) {
  bool end = AtEof(f);
  CheckIo();
  return end;
}

bool FindLineStart(TextFile& f, int length, std::string_view first, std::string_view second) {
  for (;;) {
    std::string start = ReadString(f, length);
    CheckIo();
    if (start == first || start == second) return true;
    SkipLine(f);
    CheckIo();
    if (AtEndOfData(f)) return false;
  }
}

namespace {

// The first `length` bytes at p (all in the read buffer) as ReadString gives them: true when
// none of them ends the line or the data, so that ReadString would take them all.
bool WholeLineText(const char* p, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (p[i] == '\r' || p[i] == '\n' || p[i] == EndOfData) return false;
  }
  return true;
}

}  // namespace

bool FindLineStartUnguarded(TextFile& f, int length, std::string_view first,
                            std::string_view second) {
  const std::size_t n = length > 0 ? static_cast<std::size_t>(length) : 0;
  for (;;) {
    // A line whose first characters are already read into the buffer is looked at there:
    // ReadString would take them without a read of the file.
    const std::string_view held = HeldUnread(f);
    if (IoStatus() == 0 && !held.empty() && held.size() >= n && WholeLineText(held.data(), n)) {
      const std::string_view start(held.data(), n);
      Consume(f, n);
      if (start == first || start == second) return true;
    } else {
      std::string start = ReadString(f, length);
      if (IoStatus() != 0) return false;
      if (start == first || start == second) return true;
    }
    SkipLine(f);
    if (IoStatus() != 0 || AtEof(f)) return false;
  }
}

}  // namespace kesp
