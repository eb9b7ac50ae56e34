// The line-level steps the survey and the extraction both take through the tree file, every
// operation guarded (CheckIo behind it).
#ifndef KESP_TREES_TREE_FILE_LINES_H_
#define KESP_TREES_TREE_FILE_LINES_H_

#include <string_view>

#include "text/text_file.h"

namespace kesp {

// AtEof, guarded.
bool AtEndOfData(TextFile& f);

// Reads the first `length` characters of each line until they are `first` or `second`, or the
// data end: true when a line matched, the file then right behind the matched characters.
bool FindLineStart(TextFile& f, int length, std::string_view first, std::string_view second);
// The same unguarded: false also at a pending code (a failed read), which it leaves pending.
bool FindLineStartUnguarded(TextFile& f, int length, std::string_view first,
                            std::string_view second);

}  // namespace kesp

#endif  // KESP_TREES_TREE_FILE_LINES_H_
