// Layer splits/: splits typed at the keyboard and read from split files. Includes text/,
// console/, core/ and splits/ only. Its unit:
//   split_entry      a split typed and confirmed, or the splits of a split file
//
// Split entry: a split typed and confirmed at the keyboard, or a split file named after a line
// that begins with 'f', whose splits are then read one per line.
//
// Console prompts, messages and keyboard reads are guarded (CheckIo after each). Opening the
// split file and reading its count are unguarded: their status is taken with TakeIoStatus.
#ifndef KESP_SPLITS_SPLIT_ENTRY_H_
#define KESP_SPLITS_SPLIT_ENTRY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace kesp {

// Largest count a split file may announce: a count outside 0..MaxSplitCount is no count.
constexpr std::int32_t MaxSplitCount = 65535;

// Sets splitSource to keyboard, then leaves a split confirmed with 'y' in splitPattern; or,
// after a typed line that begins with 'f', runs SelectSplitFile and returns with splitPattern
// untouched and splitSource splitFile.
void EnterSplit(RunContext& ctx);
// Runs TryOpenSplitFile until it succeeds, then sets splitSource to splitFile; the split file
// stays open behind its first line with splitFileName and splitCount set.
void SelectSplitFile(RunContext& ctx);
// One attempt: asks for names until one opens (an empty name never does) that is neither the
// report, nor the tree file, nor a scratch file (each refused with a message naming which),
// then reads the count from the first line. True with splitCount set and the file open; false
// after the split file error message and its wait, with the split file closed and no status
// pending.
bool TryOpenSplitFile(RunContext& ctx);
// The next split line of the split file into splitPattern, taxa 1..taxonCount, characters
// unchanged; taxa behind the line's end (or the end of the data, or a 26) are '?'. The line end
// is skipped. Guarded.
void ReadFileSplit(RunContext& ctx);
// The splits that ReadFileSplit would give next, as far as the split file's read buffer holds
// them whole: up to `most` patterns of taxonCount characters appended to `out`, from the
// text already read (no file operation, nothing consumed). A line cut by the buffer's end, or a
// 26, ends the look. A guess only: the caller compares each with what ReadFileSplit gives.
void PeekFileSplits(const RunContext& ctx, std::size_t most, std::vector<std::string>& out);

// The split a typed entry line gives for taxonCount taxa: blanks skipped, '0' and '1' kept,
// every other character and every position behind the first MaxEntryLine characters '?'.
// "11 0z 0" with 6 taxa gives "110?0?".
std::string SplitFromEntryLine(std::string_view typed, std::uint32_t taxonCount);
// The taxonCount characters of splitPattern as one text.
std::string SplitPatternText(const RunContext& ctx);

}  // namespace kesp

#endif  // KESP_SPLITS_SPLIT_ENTRY_H_
