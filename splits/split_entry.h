// Split entry: a split typed and confirmed at the keyboard, or a split file named after a line
// that begins with 'f', whose splits are then read one per line.
#ifndef KESP_SPLITS_SPLIT_ENTRY_H_
#define KESP_SPLITS_SPLIT_ENTRY_H_

#include "run/run_context.h"

namespace kesp {

// Leaves a confirmed split in splitPattern (splitSource keyboard), or a split file open with
// splitFileName and splitCount set (splitSource splitFile).
void EnterSplit(RunContext& ctx);
// Asks for split file names until one opens and announces a count.
void SelectSplitFile(RunContext& ctx);
// One attempt: a name that opens and a count read from its first line.
bool TryOpenSplitFile(RunContext& ctx);
// The next split line of the split file into splitPattern, characters unchanged. Guarded.
void ReadFileSplit(RunContext& ctx);

}  // namespace kesp

#endif  // KESP_SPLITS_SPLIT_ENTRY_H_
