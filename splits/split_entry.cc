#include "splits/split_entry.h"

#include <utility>

#include "console/console.h"
#include "text/file_system.h"
#include "text/fixed_table.h"
#include "text/io_status.h"
#include "text/limits.h"
#include "text/text_file.h"

namespace kesp {
namespace {

constexpr char OpenTaxon = '?';

void ClearPrompt(RunContext& ctx) {
  ctx.console->ClearPromptArea();
  CheckIo();
}

void StorePattern(RunContext& ctx, std::string_view pattern) {
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    ctx.splitPattern.At(t, "SplitPattern") = t <= pattern.size() ? pattern[t - 1] : OpenTaxon;
  }
}

// Step of TryOpenSplitFile that reads the count: true with splitCount set.
bool ReadSplitCount(RunContext& ctx) {
  std::int32_t count = ReadInteger(ctx.splitFile);
  SkipLine(ctx.splitFile);
  if (TakeIoStatus() != 0 || count < 0 || count > MaxSplitCount) return false;
  ctx.splitCount = static_cast<std::uint16_t>(count);
  return true;
}

// Why a split file that opened cannot be the split file: it is a file the run writes or the
// tree file (by device and inode, whatever its name). Empty when it can.
std::string_view RefusalOfSplitFile(const RunContext& ctx) {
  const std::string& name = ctx.splitFileName;
  if (SameFile(name, ctx.reportFileName)) return " is the output file, try again";
  if (SameFile(name, ctx.treeFileName)) return " is the input file, try again";
  if (SameFile(name, ConflictStoreName) || SameFile(name, WorkFileName))
    return " is a scratch file, try again";
  return {};
}

}  // namespace

std::string SplitFromEntryLine(std::string_view typed, std::uint32_t taxonCount) {
  FixedTable<char, MaxEntryLine> entryLine;
  for (int p = 1; p <= MaxEntryLine; ++p) {
    entryLine.At(p, "entryLine") = static_cast<std::size_t>(p) <= typed.size()
                                       ? typed[static_cast<std::size_t>(p) - 1]
                                       : OpenTaxon;
  }
  std::string split;
  split.reserve(taxonCount);
  // Positions behind the entry line read as '?', which is no blank, so the scan always ends.
  for (int p = 1; split.size() < taxonCount; ++p) {
    char c = p <= MaxEntryLine ? entryLine.At(p, "entryLine") : OpenTaxon;
    if (c == ' ') continue;
    split.push_back(c == '0' || c == '1' ? c : OpenTaxon);
  }
  return split;
}

std::string SplitPatternText(const RunContext& ctx) {
  std::string text;
  text.reserve(ctx.taxonCount);
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    text.push_back(ctx.splitPattern.At(t, "SplitPattern"));
  }
  return text;
}

void EnterSplit(RunContext& ctx) {
  ctx.splitSource = SplitSource::keyboard;
  for (;;) {
    ClearPrompt(ctx);
    Show(*ctx.console, "Enter split: ");
    std::string typed = ctx.console->ReadAnswer(MaxEntryLine);
    CheckIo();
    if (!typed.empty() && typed[0] == 'f') {
      SelectSplitFile(ctx);
      return;
    }
    StorePattern(ctx, SplitFromEntryLine(typed, ctx.taxonCount));
    Show(*ctx.console, "use this split " + SplitPatternText(ctx) + " (y/n) : ");
    char answer = ctx.console->ReadAnswerChar();
    CheckIo();
    if (answer == 'y') return;
  }
}

void SelectSplitFile(RunContext& ctx) {
  while (!TryOpenSplitFile(ctx)) {
  }
  ctx.splitSource = SplitSource::splitFile;
}

bool TryOpenSplitFile(RunContext& ctx) {
  ClearPrompt(ctx);
  for (;;) {
    Show(*ctx.console, "Enter SPLIT file name: ");
    ctx.splitFileName = ctx.console->ReadAnswer(MaxFileName);
    CheckIo();
    // The empty name would be the standard input, which holds the typed answers: no file.
    std::string_view refusal = " does not exist, try again";
    if (!ctx.splitFileName.empty()) {
      Bind(ctx.splitFile, ctx.splitFileName);
      OpenRead(ctx.splitFile);
      if (TakeIoStatus() == 0) {
        std::string_view refused = RefusalOfSplitFile(ctx);
        if (refused.empty()) break;
        refusal = refused;
        Close(ctx.splitFile);
        CheckIo();
      }
    }
    ClearPrompt(ctx);
    ShowLine(*ctx.console, "File " + ctx.splitFileName + std::string(refusal));
  }
  if (ReadSplitCount(ctx)) return true;

  ClearPrompt(ctx);
  ShowLine(*ctx.console, "SPLITFILE ERROR - Number of Splits Expected");
  ShowLine(*ctx.console, "Press Control-Break to Abort or Enter to Try a different file name");
  ctx.console->WaitForBreak();
  CheckIo();
  ClearPrompt(ctx);
  Close(ctx.splitFile);
  CheckIo();
  return false;
}

void ReadFileSplit(RunContext& ctx) {
  // A line end (CR, LF or CR LF), a 26 or the end of the data closes the split line: the taxa
  // behind it stay open, and no control character ever enters the split.
  bool lineEnded = false;
  for (std::uint32_t t = 1; t <= ctx.taxonCount; ++t) {
    char& cell = ctx.splitPattern.At(t, "SplitPattern");
    if (!lineEnded) {
      lineEnded = AtEoln(ctx.splitFile);
      CheckIo();
    }
    if (lineEnded) {
      cell = OpenTaxon;
    } else {
      cell = ReadChar(ctx.splitFile);
      CheckIo();
      // Any character but '0' and '1' leaves its taxon open; a control character (a tab, a
      // DEL) is shown as '?' so that it never breaks the report's support line.
      unsigned char code = static_cast<unsigned char>(cell);
      if (code < 32 || code == 127) cell = OpenTaxon;
    }
  }
  SkipLine(ctx.splitFile);
  CheckIo();
}

void PeekFileSplits(const RunContext& ctx, std::size_t most, std::vector<std::string>& out) {
  const std::string_view rest = HeldUnread(ctx.splitFile);
  std::size_t at = 0;
  for (std::size_t n = 0; n < most; ++n) {
    // The line up to its end; a CR must show what follows it (a LF or not).
    std::size_t end = at;
    while (end < rest.size() && rest[end] != '\r' && rest[end] != '\n' && rest[end] != EndOfData)
      ++end;
    if (end >= rest.size() || rest[end] == EndOfData) return;
    std::size_t next = end + 1;
    if (rest[end] == '\r') {
      if (next >= rest.size()) return;
      if (rest[next] == '\n') ++next;
    }
    std::string pattern(ctx.taxonCount, OpenTaxon);
    for (std::size_t t = 0; t < ctx.taxonCount && at + t < end; ++t) {
      const unsigned char code = static_cast<unsigned char>(rest[at + t]);
      pattern[t] = code < 32 || code == 127 ? OpenTaxon : static_cast<char>(code);
    }
    out.push_back(std::move(pattern));
    at = next;
  }
}

}  // namespace kesp
