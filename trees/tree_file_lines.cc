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

bool FindLineStartUnguarded(TextFile& f, int length, std::string_view first,
                            std::string_view second) {
  for (;;) {
    std::string start = ReadString(f, length);
    if (IoStatus() != 0) return false;
    if (start == first || start == second) return true;
    SkipLine(f);
    if (IoStatus() != 0 || AtEof(f)) return false;
  }
}

}  // namespace kesp
