#include "trees/tree_survey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"
#include "trees/tree_file_lines.h"

namespace kesp {
namespace {

constexpr std::uint32_t CountCeiling = UINT32_MAX;
// Replicate numbers are kept in the 32-bit signed field of the TreeWeightTable.
constexpr std::uint32_t ReplicateCeiling = INT32_MAX;

// One character of a replicate comment or body: the character read, with the line end behind
// it passed over. Guarded.
char ReadSurveyChar(TextFile& f) {
  char c = ReadChar(f);
  CheckIo();
  bool lineEnd = AtEoln(f);
  CheckIo();
  if (lineEnd) {
    SkipLine(f);
    CheckIo();
  }
  return c;
}

// The characters a survey loop looks for, and the 26 that ends the data.
struct StopSet {
  char first, second;
  StopSet(char a, char b) : first(a), second(b) {}
  // Bytes of `chunk` before the first of the stops (all of them when it holds none).
  std::size_t SpanBefore(std::string_view chunk) const {
    std::size_t n = chunk.size();
    for (char c : {first, second, EndOfData}) {
      const void* at = std::memchr(chunk.data(), c, n);
      if (at != nullptr) n = static_cast<std::size_t>(static_cast<const char*>(at) - chunk.data());
    }
    return n;
  }
};
const StopSet CommentStops('#', 'j');
const StopSet BodyStops(';', 'f');

// What ReadSurveyChar gives, call after call, until it gives one of `stops`, taken from the
// read buffer in bulk: that character, read, with the line end behind it passed over; or 26,
// unread, at the end of the data. The characters passed over count for nothing in the loops,
// line ends or not. Guarded.
char NextSurveyStop(TextFile& f, const StopSet& stops) {
  for (;;) {
    std::string_view chunk = PeekBuffered(f);
    CheckIo();
    if (chunk.empty()) return EndOfData;
    const std::size_t i = stops.SpanBefore(chunk);
    Consume(f, i);
    if (i == chunk.size()) continue;
    if (chunk[i] == EndOfData) return EndOfData;
    return ReadSurveyChar(f);
  }
}

}  // namespace

void CheckTreeFileHeader(RunContext& ctx) {
  if (ReadString(ctx.treeFile, 5) == "#NEXU") return;
  Console& console = *ctx.console;
  console.Write("Input file Error - Nexus Tree File expected");
  console.WriteLineEnd();
  console.Write("Hit Control-Break");
  console.WriteLineEnd();
  console.WaitForBreak();
}

void CountTaxa(RunContext& ctx) {
  TextFile& f = ctx.treeFile;
  ctx.taxonCount = 1;
  // The first read starts where the header check stopped, inside line 1.
  FindLineStart(f, 4, "tree", "utre");
  if (AtEndOfData(f)) {
    Show(*ctx.console, "No Trees Found - Press Control+Break");
    ctx.console->WaitForBreak();
    CheckIo();
    return;
  }
  for (;;) {
    char c = ReadSurveyChar(f);
    if (c == ',' && ctx.taxonCount < CountCeiling) ++ctx.taxonCount;
    if (c == ';' || AtEndOfData(f)) break;
  }
  OpenRead(f);
  CheckIo();
}

bool CheckTaxonLimit(RunContext& ctx) {
  if (ctx.taxonCount <= static_cast<std::uint32_t>(MaxTaxa)) return true;
  Console& console = *ctx.console;
  console.Write("Sorry, Number of Taxa (");
  console.Write(FormatInteger(ctx.taxonCount));
  console.Write(") exceeds maximum of ");
  console.Write(FormatInteger(MaxTaxa));
  console.WriteLineEnd();
  console.Write("Hit  Control-Break");
  console.WriteLineEnd();
  console.WaitForBreak();
  return false;
}

bool ScanReplicates(RunContext& ctx) {
  TextFile& f = ctx.treeFile;
  ctx.jackknife = false;
  ctx.replicateCount = 0;
  ctx.treeCount = 0;
  OpenRead(f);
  CheckIo();

  FindLineStart(f, 6, "[Trees", "[Trees");
  if (AtEndOfData(f)) {
    ShowLine(*ctx.console, "Input File Error");
    ctx.console->WaitForBreak();
    CheckIo();
  }

  do {
    if (!ScanReplicate(ctx)) {
      Show(*ctx.console, "Sorry, Number of Trees exceeds maximum of ");
      ShowLine(*ctx.console, FormatInteger(MaxTrees));
      ShowLine(*ctx.console, "Hit  Control-Break");
      ctx.console->WaitForBreak();
      CheckIo();
      return false;
    }
  } while (!AtEndOfData(f));

  OpenRead(f);
  CheckIo();
  ctx.console->ClearPromptArea();
  CheckIo();

  // The closing semicolon was counted as a tree of the last replicate: its trees are one fewer.
  for (std::uint32_t i = 1; i <= ctx.treeCount; ++i) {
    TreeWeight& entry = ctx.treeWeights.At(i, "TreeWeightTable");
    if (static_cast<std::uint32_t>(entry.replicate) == ctx.replicateCount) --entry.groupSize;
  }
  return true;
}

bool ScanReplicate(RunContext& ctx) {
  TextFile& f = ctx.treeFile;
  if (ctx.replicateCount < ReplicateCeiling) ++ctx.replicateCount;

  // The replicate comment, up to and including its '#'.
  for (;;) {
    char c = NextSurveyStop(f, CommentStops);
    if (c == 'j') ctx.jackknife = true;
    if (c == '#' || AtEndOfData(f)) break;
  }
  if (AtEndOfData(f)) return true;

  // The body: one tree per ';', up to and including the next 'f'.
  std::uint32_t count = 0;
  for (;;) {
    char c = NextSurveyStop(f, BodyStops);
    if (c == ';') {
      // Every ';' takes an entry of the table, the closing semicolon's included.
      if (ctx.treeCount >= static_cast<std::uint32_t>(MaxTreeEntries)) return false;
      ++ctx.treeCount;
      ++count;
    }
    if (c == 'f' || AtEndOfData(f)) break;
  }

  for (std::uint32_t i = ctx.treeCount - count + 1; i <= ctx.treeCount; ++i) {
    TreeWeight& entry = ctx.treeWeights.At(i, "TreeWeightTable");
    entry.groupSize = static_cast<std::int32_t>(count);
    entry.replicate = static_cast<std::int32_t>(ctx.replicateCount);
  }
  // The last body runs to the end of the data: its last ';' is the closing semicolon.
  if (AtEndOfData(f) && ctx.treeCount > 0) --ctx.treeCount;
  return true;
}

}  // namespace kesp
