#include "trees/tree_file_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/memory_file_system.h"
#include "text/environment.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp::test {
namespace {

// What searches for line starts leave: their answers, the pending code and place, the reads of
// the file they made, and the rest of the file behind them.
struct Found {
  std::vector<bool> found;
  int code = 0;
  std::string place;
  int operations = 0;
  std::string rest;
};

// The search one line at a time, with ReadString and SkipLine: the reads the tree file pass
// must keep making.
bool LineByLine(TextFile& f, int length, std::string_view first, std::string_view second) {
  for (;;) {
    const std::string start = ReadString(f, length);
    if (IoStatus() != 0) return false;
    if (start == first || start == second) return true;
    SkipLine(f);
    if (IoStatus() != 0 || AtEof(f)) return false;
  }
}

// `searches` searches for "tree"/"utre" over `text`, read `chunk` bytes at a time (0: all
// at once), operation `failAt` failing (0: none).
Found Search(const std::string& text, std::size_t chunk, int failAt, int searches, bool model) {
  MemoryFileSystem files;
  files.files["t.tre"] = text;
  files.readChunk = chunk;
  Env().fileSystem = &files;
  TextFile f;
  Bind(f, "t.tre");
  OpenRead(f);
  files.failAt = failAt == 0 ? 0 : files.operations + failAt;
  files.failCode = IoAccessDenied;
  Found out;
  for (int s = 0; s < searches && IoStatus() == 0; ++s) {
    out.found.push_back(model ? LineByLine(f, 4, "tree", "utre")
                              : FindLineStartUnguarded(f, 4, "tree", "utre"));
    if (!out.found.back()) break;
  }
  out.code = IoStatus();
  out.place = Env().pending.place;
  out.operations = files.operations;
  TakeIoStatus();
  files.failAt = 0;
  for (char c = ReadChar(f); c != EndOfData; c = ReadChar(f)) out.rest += c;
  TakeIoStatus();
  Close(f);
  TakeIoStatus();
  Env().fileSystem = nullptr;
  return out;
}

// The search takes the first characters of a line from the read buffer where they lie there
// whole; it gives what the line-by-line reading gives (answer, place behind the line start,
// the reads made, a failed read's code and place) wherever lines, their line ends and the end
// of the data fall against the ends of the buffer.
TEST(TreeFileLines, FindsLineStartsAsTheLineByLineReadingDoes) {
  const std::vector<std::string> texts = {
      "#NEXUS\r\n[Trees #1]\r\ntree a = (1,2);\r\nutre b = (2,1);\r\nend;\r\n",
      "tr\nee\ntre\ntree\nutree x\n",  // short lines, a line of the four alone
      "\r\n\r\n\n\rtrees\r\n",         // empty lines, a lone CR and a lone LF
      "[c]\r\ntre\x1a"
      "e x\r\ntree y\r\n",                // a 26 inside the line start ends the data
      "xx\r\nTREE\r\ntreE\r\n tree\r\n",  // no tree line: case and place count
      "abc",                              // no line end at all
      "#\r\n[c] d\x1a"
      "e\r\ntree y\r\n",             // a 26 behind the line start ends the data
      "#\n[Trees]\rtree z;\r[x]\r",  // lone CRs, the last one at the data's end
      "",
  };
  for (const std::string& text : texts) {
    for (int chunk : {0, 1, 2, 3, 5, 7}) {
      for (int failAt = 0; failAt <= 12; ++failAt) {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(text) << " read " << chunk
                                        << " at a time, operation " << failAt << " fails");
        const std::size_t bytes = static_cast<std::size_t>(chunk);
        const Found want = Search(text, bytes, failAt, 3, true);
        const Found got = Search(text, bytes, failAt, 3, false);
        EXPECT_EQ(got.found, want.found);
        EXPECT_EQ(got.code, want.code);
        EXPECT_EQ(got.place, want.place);
        EXPECT_EQ(got.operations, want.operations);
        EXPECT_EQ(got.rest, want.rest);
      }
    }
  }
  // The table finds lines at all and fails reads in it: the comparison is not between two
  // searches that never get anywhere.
  EXPECT_EQ(Search(texts[0], 0, 0, 2, false).found, (std::vector<bool>{true, true}));
  EXPECT_EQ(Search(texts[0], 3, 0, 2, false).rest, " b = (2,1);\r\nend;\r\n");
  EXPECT_EQ(Search(texts[0], 3, 4, 2, false).code, IoAccessDenied);
}

}  // namespace
}  // namespace kesp::test
