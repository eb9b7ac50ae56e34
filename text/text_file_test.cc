#include "text/text_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/memory_file_system.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/limits.h"

namespace kesp {
namespace {

using test::FileExists;
using test::MemoryFileSystem;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// Collects what reaches the standard output, one entry per delivery.
struct CapturedOutput : StandardOutput {
  std::vector<std::string> deliveries;
  void WriteStandardOutput(std::string_view text) override { deliveries.emplace_back(text); }
  std::string All() const {
    std::string all;
    for (const std::string& d : deliveries) all += d;
    return all;
  }
};

// The ways a text reaches a reader: an in-memory file, a disk file, and a file system that
// gives one byte per read, so that every line end straddles a refill of the buffer.
enum class Backing { memory, disk, trickle };
const Backing AllBackings[] = {Backing::memory, Backing::disk, Backing::trickle};

class TextFileTest : public testing::Test {
 protected:
  void SetUp() override { TakeIoStatus(); }
  void TearDown() override {
    for (TextFile& f : files_)
      if (f.mode != FileMode::closed) Close(f);
    Env().fileSystem = nullptr;
    Env().standardOutput = nullptr;
    TakeIoStatus();
  }

  // A file holding `contents`, open for reading.
  TextFile& Reading(std::string_view contents, Backing backing = Backing::memory) {
    files_.emplace_back();
    TextFile& f = files_.back();
    switch (backing) {
      case Backing::memory:
        BindMemory(f, "lines");
        f.memory.assign(contents);
        break;
      case Backing::disk:
        WriteFile("input.txt", contents);
        Bind(f, "input.txt");
        break;
      case Backing::trickle:
        trickle_.readChunk = 1;
        trickle_.files["input.txt"].assign(contents);
        Env().fileSystem = &trickle_;
        Bind(f, "input.txt");
        break;
    }
    OpenRead(f);
    Env().fileSystem = nullptr;
    EXPECT_EQ(IoStatus(), 0);
    return f;
  }

  ScratchDir dir_;
  MemoryFileSystem trickle_;
  std::deque<TextFile> files_;
};

const char* BackingName(Backing b) {
  return b == Backing::memory ? "memory" : b == Backing::disk ? "disk" : "trickle";
}

TEST_F(TextFileTest, ReadStringStopsAtLineEndsAndEndOfData) {
  const struct {
    const char* contents;
    int n;
    const char* expected;
    char next;  // ReadChar after the read
  } cases[] = {
      // clang-format off
      {"#NEXUS\r\n", 5, "#NEXU", 'S'},
      {"#NEXUS\r\n", 40, "#NEXUS", '\r'},
      {"\r\nabc", 40, "", '\r'},  // at a line end: empty, nothing consumed
      {"ab\ncd", 40, "ab", '\n'},
      {"ab\rcd", 40, "ab", '\r'},
      {"ab\x1a" "cd", 40, "ab", EndOfData},
      {"abc", 40, "abc", EndOfData},
      {"", 40, "", EndOfData},
      {"abc", 0, "", 'a'},
      {"abc", 3, "abc", EndOfData},
      // clang-format on
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << BackingName(backing) << " " << testing::PrintToString(std::string(c.contents))
                   << " n=" << c.n);
      TextFile& f = Reading(c.contents, backing);
      EXPECT_EQ(ReadString(f, c.n), c.expected);
      EXPECT_EQ(ReadChar(f), c.next);
      EXPECT_EQ(IoStatus(), 0);
    }
  }
}

TEST_F(TextFileTest, ReadStringIntoTakesLongLinesWithoutTerminator) {
  std::string line(3000, 'x');
  line[2999] = 'y';
  for (Backing backing : AllBackings) {
    SCOPED_TRACE(BackingName(backing));
    TextFile& f = Reading(line + "\r\nnext\n", backing);
    std::vector<char> out(4000, '#');
    EXPECT_EQ(ReadStringInto(f, out.data(), 4000), 3000);
    EXPECT_EQ(std::string(out.data(), 3000), line);
    EXPECT_EQ(out[3000], '#');
    EXPECT_EQ(ReadStringInto(f, out.data(), 4000), 0);  // at the line end
    SkipLine(f);
    EXPECT_EQ(ReadStringInto(f, out.data(), 2), 2);
    EXPECT_EQ(std::string(out.data(), 2), "ne");
    EXPECT_EQ(ReadString(f, 10), "xt");
  }
}

TEST_F(TextFileTest, ReadCharGivesLineEndsUnchangedAnd26AtTheEnd) {
  const struct {
    const char* contents;
    std::vector<int> expected;
  } cases[] = {
      // clang-format off
      {"a\r\nb", {'a', 13, 10, 'b', 26, 26, 26}},
      {"a\nb", {'a', 10, 'b', 26, 26}},
      {"a\rb", {'a', 13, 'b', 26}},
      {"a\x1a" "b", {'a', 26, 26, 26}},  // nothing behind a 26 is reached
      {"", {26, 26}},
      {"\xe9\t", {0xe9, '\t', 26}},
      // clang-format on
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << BackingName(backing) << " "
                                      << testing::PrintToString(std::string(c.contents)));
      TextFile& f = Reading(c.contents, backing);
      for (int expected : c.expected) EXPECT_EQ(static_cast<unsigned char>(ReadChar(f)), expected);
      EXPECT_TRUE(AtEof(f));
      EXPECT_TRUE(AtEoln(f));
      EXPECT_EQ(IoStatus(), 0);
    }
  }
}

TEST_F(TextFileTest, EndTestsLookAtTheNextCharacter) {
  const struct {
    const char* contents;
    bool eoln;
    bool eof;
  } cases[] = {
      {"", true, true},    {"\x1a", true, true}, {"\r\n", true, false}, {"\r", true, false},
      {"\n", true, false}, {"a", false, false},  {" ", false, false},   {"\t\r", false, false},
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << BackingName(backing) << " "
                                      << testing::PrintToString(std::string(c.contents)));
      TextFile& f = Reading(c.contents, backing);
      EXPECT_EQ(AtEoln(f), c.eoln);
      EXPECT_EQ(AtEof(f), c.eof);
      EXPECT_EQ(AtEoln(f), c.eoln);  // consumes nothing
      EXPECT_EQ(static_cast<unsigned char>(ReadChar(f)),
                c.contents[0] ? static_cast<unsigned char>(c.contents[0]) : 26);
    }
  }
}

TEST_F(TextFileTest, SkipLineMovesBehindTheNextLineEnd) {
  const struct {
    const char* contents;
    int skips;
    const char* rest;  // the rest of the file, read by ReadChar
  } cases[] = {
      {"one\r\ntwo\r\n", 1, "two\r\n"},
      {"one\ntwo\n", 1, "two\n"},
      {"one\rtwo", 1, "two"},
      {"one\r\n\r\ntwo", 2, "two"},
      {"one\n\rtwo", 1, "\rtwo"},  // LF then CR: two line ends
      {"one\r\rtwo", 1, "\rtwo"},
      {"last", 1, ""},        // a last line without a line end
      {"", 3, ""},            // at the end: nothing happens
      {"a\x1a\r\nb", 1, ""},  // stops in front of the 26
      {"a\r\n", 1, ""},
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << BackingName(backing) << " "
                                      << testing::PrintToString(std::string(c.contents)));
      TextFile& f = Reading(c.contents, backing);
      for (int i = 0; i < c.skips; ++i) SkipLine(f);
      std::string rest;
      for (char ch; (ch = ReadChar(f)) != EndOfData;) rest += ch;
      EXPECT_EQ(rest, c.rest);
      EXPECT_EQ(IoStatus(), 0);
    }
  }
}

// A file read line by line gives the same lines whichever line ends it was written with.
TEST_F(TextFileTest, CrLfLfAndCrFilesReadAlike) {
  const std::vector<std::string> lines = {
      "#NEXUS", "", "[Trees from 2 replicates #", "  3  ", "tree 1 = (1,(2,3));", "$1F"};
  for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
    for (Backing backing : AllBackings) {
      SCOPED_TRACE(testing::Message()
                   << BackingName(backing) << " " << testing::PrintToString(std::string(lineEnd)));
      TextFile& f = Reading(test::JoinLines(lines, lineEnd), backing);
      EXPECT_EQ(ReadString(f, 5), "#NEXU");
      EXPECT_FALSE(AtEoln(f));
      SkipLine(f);
      EXPECT_TRUE(AtEoln(f));  // the empty line
      EXPECT_EQ(ReadString(f, 40), "");
      SkipLine(f);
      EXPECT_EQ(ReadString(f, 40), lines[2]);
      EXPECT_EQ(ReadInteger(f), 3);  // across the line end
      SkipLine(f);
      EXPECT_EQ(ReadString(f, 4), "tree");
      SkipLine(f);
      EXPECT_EQ(ReadInteger(f), 31);
      EXPECT_FALSE(AtEof(f));
      EXPECT_EQ(ReadInteger(f), 0);
      EXPECT_TRUE(AtEof(f));
      EXPECT_EQ(IoStatus(), 0);
    }
  }
}

// Each step reads one number and gives its value and the status it leaves (taken at once).
struct NumberCase {
  const char* contents;
  std::vector<std::pair<std::int64_t, int>> steps;
};

TEST_F(TextFileTest, ReadIntegerTakesOneNumberTextEach) {
  std::string thirtyTwo = std::string(30, '0') + "12";
  std::string longRun = thirtyTwo + "5 6";
  const NumberCase cases[] = {
      {"3 7 :", {{3, 0}, {7, 0}, {0, 106}, {0, 0}}},  // the ':' is consumed by the failed read
      {"   \r\n  \r\n42\r\n", {{42, 0}, {0, 0}}},
      {"  \n\n 12\n-4", {{12, 0}, {-4, 0}, {0, 0}}},
      {"\r 8\r9", {{8, 0}, {9, 0}}},
      {"$1F $ff -$10", {{31, 0}, {255, 0}, {-16, 0}}},
      {"- 5", {{0, 106}, {5, 0}}},
      {"70000", {{70000, 0}}},
      {"2147483648 1", {{0, 106}, {1, 0}}},
      {longRun.c_str(), {{12, 0}, {5, 0}, {6, 0}}},  // 33 characters: the 33rd is left
      {"\t\x01\x7f 9", {{0, 106}}},                  // 127 is no separator
      {"\t\x01 9", {{9, 0}}},
      {"5\x1a 6", {{5, 0}, {0, 0}, {0, 0}}},
      {"12\x1a", {{12, 0}, {0, 0}}},
      {"", {{0, 0}}},
      {"1.5", {{0, 106}, {0, 0}}},
      {"\xe9", {{0, 106}}},
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << BackingName(backing) << " "
                                      << testing::PrintToString(std::string(c.contents)));
      TextFile& f = Reading(c.contents, backing);
      for (const auto& [value, status] : c.steps) {
        EXPECT_EQ(ReadInteger(f), value);
        EXPECT_EQ(TakeIoStatus(), status);
      }
    }
  }
}

TEST_F(TextFileTest, ReadIntegerKeepsTheLow16BitsWhenStored) {
  TextFile& f = Reading("70000 -70000");
  std::int16_t stored = static_cast<std::int16_t>(ReadInteger(f));
  EXPECT_EQ(stored, 70000 - 65536);
  stored = static_cast<std::int16_t>(ReadInteger(f));
  EXPECT_EQ(stored, -70000 + 65536);
}

TEST_F(TextFileTest, ReadRealTakesOneNumberTextEach) {
  std::string sixtyFour = std::string(63, '0') + "1";
  std::string longRun = sixtyFour + "2";
  const struct {
    const char* contents;
    std::vector<std::pair<double, int>> steps;
  } cases[] = {
      {" 5.0000000000E-01\r\n-2.5000000000E-01\r\n", {{0.5, 0}, {-0.25, 0}, {0, 0}}},
      {"  .5 7 +3.", {{0.5, 0}, {7, 0}, {3, 0}}},
      {"1E64 2", {{0, 106}, {2, 0}}},
      {"1.2.3\n4", {{0, 106}, {4, 0}}},
      {longRun.c_str(), {{1, 0}, {2, 0}}},  // 65 characters: the 65th is left
      {"", {{0, 0}}},
      {"   58.13\x1a", {{58.13, 0}, {0, 0}}},
      // The floating form, read where it stands, and texts that only look like it.
      {" 3.3333333333E-01 12 4\r\n", {{3.3333333333e-01, 0}, {12, 0}, {4, 0}}},
      {"+1.0000000000E+00\x1a", {{1, 0}, {0, 0}}},
      {"5.0000000000E-01x 2", {{0, 106}, {2, 0}}},
      {"5.0000000000E-0 2", {{5, 0}, {2, 0}}},
      {"5.0000000000E+33 5.0000000000E-13", {{5e33, 0}, {5e-13, 0}}},
      {"5.0000000000E-01\x1a", {{0.5, 0}, {0, 0}}},
      {"5.0000000000E-01", {{0.5, 0}, {0, 0}}},
  };
  for (Backing backing : AllBackings) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << BackingName(backing) << " "
                                      << testing::PrintToString(std::string(c.contents)));
      TextFile& f = Reading(c.contents, backing);
      for (const auto& [value, status] : c.steps) {
        EXPECT_EQ(ReadReal(f), value);
        EXPECT_EQ(TakeIoStatus(), status);
      }
    }
  }
}

TEST_F(TextFileTest, WritesUseCrLfAndTheNumberForms) {
  TextFile f;
  BindMemory(f, "cluster lines");
  OpenWrite(f);
  WriteString(f, "tree");
  WriteChar(f, ' ');
  WriteInteger(f, -12);
  WriteLineEnd(f);
  WriteFloating(f, 0.5);
  WriteFixed(f, 0.125, 8, 2);
  WriteLineEnd(f);
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_EQ(f.memory, "tree -12\r\n 5.0000000000E-01    0.13\r\n");

  // What was written reads back through the same file.
  OpenRead(f);
  EXPECT_EQ(ReadString(f, 4), "tree");
  EXPECT_EQ(ReadInteger(f), -12);
  EXPECT_EQ(ReadReal(f), 0.5);
  EXPECT_EQ(ReadReal(f), 0.13);
  EXPECT_TRUE(AtEoln(f));
  SkipLine(f);
  EXPECT_TRUE(AtEof(f));
  EXPECT_EQ(IoStatus(), 0);
}

// The state table: which operation on which state leaves which code. Each operation tells
// whether it gave what a failed read gives (1), something else (0), or gives nothing (-1).
TEST_F(TextFileTest, OperationsOutsideTheirStateLeaveTheirCode) {
  const std::pair<const char*, std::function<int(TextFile&)>> operations[] = {
      {"ReadString", [](TextFile& f) { return int{ReadString(f, 5).empty()}; }},
      {"ReadChar", [](TextFile& f) { return int{ReadChar(f) == EndOfData}; }},
      {"SkipLine", [](TextFile& f) { return SkipLine(f), -1; }},
      {"ReadInteger", [](TextFile& f) { return int{ReadInteger(f) == 0}; }},
      {"ReadReal", [](TextFile& f) { return int{ReadReal(f) == 0.0}; }},
      {"AtEoln", [](TextFile& f) { return int{AtEoln(f)}; }},
      {"AtEof", [](TextFile& f) { return int{AtEof(f)}; }},
      {"WriteString", [](TextFile& f) { return WriteString(f, "x"), -1; }},
      {"WriteChar", [](TextFile& f) { return WriteChar(f, 'x'), -1; }},
      {"WriteInteger", [](TextFile& f) { return WriteInteger(f, 1), -1; }},
      {"WriteFixed", [](TextFile& f) { return WriteFixed(f, 1, 8, 2), -1; }},
      {"WriteFloating", [](TextFile& f) { return WriteFloating(f, 1), -1; }},
      {"WriteLineEnd", [](TextFile& f) { return WriteLineEnd(f), -1; }},
      {"Close", [](TextFile& f) { return Close(f), -1; }},
  };
  const FileMode modes[] = {FileMode::closed, FileMode::reading, FileMode::writing};
  for (FileMode mode : modes) {
    for (const auto& [name, operation] : operations) {
      std::string op = name;
      SCOPED_TRACE(op + " in mode " + std::to_string(static_cast<int>(mode)));
      WriteFile("data.txt", "12\r\n");
      TextFile f;
      Bind(f, "data.txt");
      if (mode == FileMode::reading) OpenRead(f);
      if (mode == FileMode::writing) OpenWrite(f);
      ASSERT_EQ(IoStatus(), 0);
      int gave = operation(f);
      int expected = 0;
      bool reads = op.rfind("Read", 0) == 0 || op == "SkipLine" || op.rfind("At", 0) == 0;
      if (op == "Close") {
        expected = mode == FileMode::closed ? IoNotOpen : 0;
      } else if (reads) {
        expected = mode == FileMode::reading ? 0 : IoNotOpenForReading;
      } else {
        expected = mode == FileMode::writing ? 0 : IoNotOpenForWriting;
      }
      EXPECT_EQ(TakeIoStatus(), expected);
      if (gave >= 0) {
        EXPECT_EQ(gave, expected != 0 ? 1 : 0);
      }
      if (f.mode != FileMode::closed) Close(f);
      EXPECT_EQ(TakeIoStatus(), 0);
    }
  }
}

// The place mark of a failure names the bound file; the empty name, written to or closed, is
// the standard output, while read from it names no file.
TEST_F(TextFileTest, PlaceMarksNameTheFileOrTheStandardOutput) {
  const struct {
    const char* name;
    std::function<void(TextFile&)> operation;
    int code;
    const char* place;
  } cases[] = {
      // clang-format off
      {"",             [](TextFile& f) { WriteString(f, "x"); }, IoNotOpenForWriting, "WriteString standard output"},
      {"",             [](TextFile& f) { WriteLineEnd(f); },     IoNotOpenForWriting, "WriteLineEnd standard output"},
      {"",             [](TextFile& f) { Close(f); },            IoNotOpen,           "Close standard output"},
      {"",             [](TextFile& f) { OpenRead(f); },         IoFileNotFound,      "OpenRead"},
      {"",             [](TextFile& f) { ReadChar(f); },         IoNotOpenForReading, "ReadChar"},
      {"out.txt",      [](TextFile& f) { WriteString(f, "x"); }, IoNotOpenForWriting, "WriteString out.txt"},
      {"out.txt",      [](TextFile& f) { Close(f); },            IoNotOpen,           "Close out.txt"},
      {"nodir/in.txt", [](TextFile& f) { OpenRead(f); },         IoPathNotFound,      "OpenRead nodir/in.txt"},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.place);
    TextFile f;
    Bind(f, c.name);
    c.operation(f);
    EXPECT_EQ(Env().pending.place, c.place);
    EXPECT_EQ(TakeIoStatus(), c.code);
  }
}

TEST_F(TextFileTest, PendingStatusStopsReadsAndWritesButNotOpens) {
  TextFile& in = Reading("a\r\n12\r\n");
  TextFile out;
  BindMemory(out, "out");
  OpenWrite(out);
  SetIoError(IoInvalidNumber, "ReadInteger", "earlier");

  EXPECT_EQ(ReadChar(in), EndOfData);
  EXPECT_EQ(ReadString(in, 5), "");
  EXPECT_EQ(ReadInteger(in), 0);
  EXPECT_EQ(ReadReal(in), 0.0);
  EXPECT_TRUE(AtEoln(in));
  EXPECT_TRUE(AtEof(in));
  SkipLine(in);
  WriteString(out, "lost");
  WriteLineEnd(out);
  EXPECT_EQ(out.memory, "");
  EXPECT_EQ(IoStatus(), IoInvalidNumber);

  // Opens, closes and erases still act; a success keeps the pending code.
  WriteFile("kept.txt", "x");
  TextFile disk;
  Bind(disk, "kept.txt");
  OpenRead(disk);
  EXPECT_EQ(disk.mode, FileMode::reading);
  Close(disk);
  EXPECT_EQ(disk.mode, FileMode::closed);
  Erase(disk);
  EXPECT_FALSE(FileExists("kept.txt"));
  EXPECT_EQ(IoStatus(), IoInvalidNumber);
  // A failure replaces it.
  OpenRead(disk);
  EXPECT_EQ(IoStatus(), IoFileNotFound);
  Close(disk);
  EXPECT_EQ(TakeIoStatus(), IoNotOpen);

  // Nothing was consumed while the code was pending.
  EXPECT_EQ(ReadChar(in), 'a');
  SkipLine(in);
  EXPECT_EQ(ReadInteger(in), 12);
}

TEST_F(TextFileTest, OpeningDiskFilesLeavesTheSystemsCode) {
  WriteFile("present.txt", "x");
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  const struct {
    std::string name;
    bool forWriting;
    int expected;
  } cases[] = {
      {"present.txt", false, 0},
      {"missing.txt", false, IoFileNotFound},
      {"nowhere/missing.txt", false, IoPathNotFound},
      {"present.txt/x", false, IoPathNotFound},
      {"folder", false, IoAccessDenied},  // a directory given as the name
      {"", false, IoFileNotFound},        // the standard input holds the answers
      {"new.txt", true, 0},
      {"folder", true, IoAccessDenied},
      {"nowhere/new.txt", true, IoPathNotFound},
      // Only a plain file can be read from its start again: a pipe with no writer would block
      // the opening, a device would give data without end.
      {"pipe", false, IoAccessDenied},
      {"/dev/zero", false, IoAccessDenied},
      {"pipe", true, IoAccessDenied},  // no reader: the opening would block
      {"/dev/null", true, 0},
      // A NUL would make the system open the file named by the text before it.
      {std::string("present.txt\0x", 13), false, IoFileNotFound},
      {std::string("new.txt\0x", 9), true, IoPathNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile f;
    Bind(f, c.name);
    if (c.forWriting) {
      OpenWrite(f);
    } else {
      OpenRead(f);
    }
    EXPECT_EQ(TakeIoStatus(), c.expected);
    EXPECT_EQ(f.mode, c.expected != 0 ? FileMode::closed
                      : c.forWriting  ? FileMode::writing
                                      : FileMode::reading);
    if (f.mode != FileMode::closed) Close(f);
    EXPECT_EQ(TakeIoStatus(), 0);
  }
}

TEST_F(TextFileTest, EraseDeletesTheBoundFile) {
  WriteFile("store.tmp", "x");
  TextFile f;
  Bind(f, "store.tmp");
  Erase(f);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_FALSE(FileExists("store.tmp"));
  Erase(f);
  EXPECT_EQ(TakeIoStatus(), IoFileNotFound);
  Bind(f, "nowhere/store.tmp");
  Erase(f);
  EXPECT_EQ(TakeIoStatus(), IoPathNotFound);
}

TEST_F(TextFileTest, ReopeningStartsAgainOrEmptiesTheFile) {
  WriteFile("store.tmp", "first\r\nsecond\r\n");
  TextFile f;
  Bind(f, "store.tmp");
  OpenRead(f);
  SkipLine(f);
  OpenRead(f);  // open: starts again at its beginning
  EXPECT_EQ(ReadString(f, 10), "first");
  OpenWrite(f);  // open for reading: emptied, open for writing
  EXPECT_EQ(f.mode, FileMode::writing);
  EXPECT_EQ(ReadFile("store.tmp"), "");
  WriteString(f, "third");
  WriteLineEnd(f);
  OpenRead(f);  // open for writing: its text written out first
  EXPECT_EQ(ReadString(f, 10), "third");
  Close(f);
  EXPECT_EQ(IoStatus(), 0);
}

// A file's buffer is not cleared when it is taken or filled again: the bytes behind what the
// last read gave are those of an earlier read (or whatever the memory held). Short files read
// into a buffer full of digits of a longer one give their own characters only, to each reader,
// also when their last line has no line end.
TEST_F(TextFileTest, AShortFileReadIntoABufferOfOtherBytesGivesOnlyItsOwn) {
  WriteFile("long.txt", std::string(ReadBufferSize + 10, '9'));
  struct Case {
    const char* text;
    const char* line;  // ReadString's first text
    std::int32_t integer;
    double real;
    int chars;  // ReadChar until the end of the data
  };
  const Case cases[] = {
      {"7", "7", 7, 7.0, 1},       {"12\r\n", "12", 12, 12.0, 4}, {"3.5", "3.5", 0, 3.5, 3},
      {"-4 ", "-4 ", -4, -4.0, 3}, {"", "", 0, 0.0, 0},           {"\r", "", 0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
    WriteFile("short.txt", c.text);
    TextFile f;
    auto refill = [&f] {
      Bind(f, "long.txt");
      OpenRead(f);
      EXPECT_EQ(ReadString(f, 255), std::string(255, '9'));  // the whole buffer filled
      Bind(f, "short.txt");
      OpenRead(f);
    };
    refill();
    EXPECT_EQ(ReadString(f, 255), c.line);
    refill();
    if (std::string_view(c.text).find('.') == std::string_view::npos) {
      EXPECT_EQ(ReadInteger(f), c.integer);
    } else {
      EXPECT_EQ(ReadInteger(f), 0);  // the '.' is no integer's character
      TakeIoStatus();
    }
    refill();
    EXPECT_EQ(ReadReal(f), c.real);
    TakeIoStatus();
    refill();
    int chars = 0;
    while (!AtEof(f) && chars < 100) {
      ReadChar(f);
      ++chars;
    }
    EXPECT_EQ(chars, c.chars);
    refill();
    EXPECT_EQ(PeekBuffered(f).size(), std::string_view(c.text).size());
    Close(f);
    EXPECT_EQ(IoStatus(), 0);
  }
}

// HeldUnread gives the unread bytes read in so far as they stand, a 26 and what follows it
// included, without a read of the file and without a status of its own: empty at a buffer's
// end while the file goes on, and for a file not open for reading.
TEST_F(TextFileTest, HeldUnreadGivesTheBytesReadInAndNotYetTaken) {
  struct Case {
    const char* name;
    const char* contents;
    Backing backing;
    std::function<void(TextFile&)> before;
    std::string_view held;
    int status;  // pending after the look
  };
  const auto nothing = [](TextFile&) {};
  const auto readOne = [](TextFile& f) { ReadChar(f); };
  const auto readLine = [](TextFile& f) { ReadString(f, 255); };
  const Case cases[] = {
      {"memory, nothing read", "ab\r\ncd", Backing::memory, nothing, "ab\r\ncd", 0},
      {"memory, behind a read", "ab\r\ncd", Backing::memory, readOne, "b\r\ncd", 0},
      {"disk, nothing read yet", "ab\r\ncd", Backing::disk, nothing, "", 0},
      {"disk, behind a read", "ab\r\ncd", Backing::disk, readOne, "b\r\ncd", 0},
      {"at a buffer's end, the file going on", "abc", Backing::trickle, readOne, "", 0},
      {"every byte taken", "ab", Backing::memory, readLine, "", 0},
      {"in front of a 26",
       "ab\x1a"
       "cd",
       Backing::memory, readLine,
       "\x1a"
       "cd",
       0},
      {"after the 26, read again",
       "ab\x1a"
       "cd",
       Backing::disk,
       [](TextFile& f) {
         ReadString(f, 255);
         EXPECT_EQ(ReadChar(f), EndOfData);
         EXPECT_TRUE(AtEof(f));
       },
       "\x1a"
       "cd",
       0},
      {"passed over with Consume", "abcd", Backing::memory, [](TextFile& f) { Consume(f, 3); }, "d",
       0},
      {"Consume beyond the held bytes", "abcd", Backing::memory,
       [](TextFile& f) { Consume(f, 10); }, "", 0},
      {"a code pending", "ab", Backing::memory,
       [](TextFile& f) {
         ReadChar(f);
         SetIoError(IoInvalidNumber, "ReadInteger", f.name);
       },
       "b", IoInvalidNumber},
      {"closed", "ab", Backing::disk, [](TextFile& f) { Close(f); }, "", 0},
      {"open for writing", "ab", Backing::memory, [](TextFile& f) { OpenWrite(f); }, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextFile& f = Reading(c.contents, c.backing);
    c.before(f);
    EXPECT_EQ(HeldUnread(f), c.held);
    EXPECT_EQ(HeldUnread(f), c.held);  // the look took nothing
    EXPECT_EQ(TakeIoStatus(), c.status);
    if (!c.held.empty() && c.held.front() != EndOfData) {
      EXPECT_EQ(ReadChar(f), c.held.front());
    }
  }
}

TEST_F(TextFileTest, DiskTextIsWrittenOutAtFlushAndClose) {
  TextFile f;
  Bind(f, "report.txt");
  OpenWrite(f);
  WriteString(f, "held");
  Flush(f);
  EXPECT_EQ(ReadFile("report.txt"), "held");
  WriteString(f, " back");
  // A stop writes out the report while its code is pending.
  SetIoError(IoInvalidNumber, "ReadInteger", "boot.tre");
  Flush(f);
  EXPECT_EQ(ReadFile("report.txt"), "held back");
  EXPECT_EQ(TakeIoStatus(), IoInvalidNumber);
  Close(f);
  EXPECT_EQ(ReadFile("report.txt"), "held back");

  // More than the buffer holds, in pieces large and small, arrives whole and in order.
  std::string expected;
  OpenWrite(f);
  for (int i = 0; i < 30000; ++i) {
    std::string line = std::to_string(i) + std::string(i % 17, 'a');
    WriteString(f, line);
    WriteLineEnd(f);
    expected += line + "\r\n";
    if (i % 10000 == 0) {
      std::string big(WriteBufferSize + 5, 'b');
      WriteString(f, big);
      expected += big;
    }
  }
  Close(f);
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_EQ(ReadFile("report.txt"), expected);
  EXPECT_GT(expected.size(), 2 * ReadBufferSize);

  // And reads back line by line across the refills of the read buffer.
  OpenRead(f);
  std::string back;
  while (!AtEof(f)) {
    back += ReadString(f, 1000000);
    if (AtEoln(f)) back += "\r\n";
    SkipLine(f);
  }
  EXPECT_EQ(back.size(), expected.size());
  EXPECT_EQ(back, expected);
}

// A line written in one copy (TryWriteHeldLine), or formed in the room HeldLineRoom gives for
// it, or, where they decline, as the two writes leaves the bytes, the code and the line of the
// failure that the two writes alone leave, also for lines that end at, or cross, the end of the
// held-back text and for a disk that fills up.
TEST_F(TextFileTest, HeldLinesWriteWhatTheTwoWritesWrite) {
  // Sets of lines: the second line's end lands `shift` bytes from the end of the held-back
  // text (before, at, in its line end, behind), then lines of 0 to 300 characters, some 2.5
  // buffers together, a line that fills a buffer alone and one longer than any buffer.
  std::vector<std::vector<std::string>> sets;
  for (int shift = -3; shift <= 3; ++shift) {
    const std::size_t first = WriteBufferSize / 3;
    std::vector<std::string> lines = {
        std::string(first, 'f'),
        std::string(static_cast<std::size_t>(static_cast<int>(WriteBufferSize - first - 4) + shift),
                    's')};
    std::size_t total = 0;
    for (int i = 0; total < 5 * WriteBufferSize / 2; ++i) {
      lines.push_back(std::string(static_cast<std::size_t>(i * 37 % 301), char('a' + i % 26)));
      total += lines.back().size() + 2;
    }
    lines.push_back(std::string(WriteBufferSize - 2, 'x'));
    lines.push_back(std::string(WriteBufferSize, 'y'));
    sets.push_back(lines);
  }
  struct Outcome {
    std::string bytes;
    int code = 0;
    std::size_t failedLine = 0;  // the line after whose writes the code stood
  };
  enum class Way { twoWrites, heldLine, room };
  auto write = [](const std::vector<std::string>& lines, std::size_t capacity, Way way) {
    MemoryFileSystem system;
    system.capacity = capacity;
    Env().fileSystem = &system;
    TextFile f;
    Bind(f, "report.txt");
    OpenWrite(f);
    Outcome out;
    for (std::size_t i = 0; i < lines.size() && IoStatus() == 0; ++i) {
      bool written = false;
      if (way == Way::heldLine) written = TryWriteHeldLine(f, lines[i]);
      if (way == Way::room) {
        if (char* room = HeldLineRoom(f, lines[i].size() + 2)) {
          lines[i].copy(room, lines[i].size());
          room[lines[i].size()] = '\r';
          room[lines[i].size() + 1] = '\n';
          KeepHeldLine(f, lines[i].size() + 2);
          written = true;
        }
      }
      if (!written) {
        WriteString(f, lines[i]);
        if (IoStatus() == 0) WriteLineEnd(f);
      }
      out.failedLine = i;
    }
    if (IoStatus() == 0) Close(f);
    out.code = TakeIoStatus();
    if (f.mode != FileMode::closed) Close(f);
    TakeIoStatus();
    out.bytes = system.files["report.txt"];
    Env().fileSystem = nullptr;
    return out;
  };
  const std::size_t capacities[] = {static_cast<std::size_t>(-1), WriteBufferSize - 1,
                                    WriteBufferSize, WriteBufferSize + 1, 2 * WriteBufferSize + 7};
  for (std::size_t set = 0; set < sets.size(); ++set) {
    for (std::size_t capacity : capacities) {
      SCOPED_TRACE(testing::Message() << "set " << set << ", capacity " << capacity);
      const Outcome two = write(sets[set], capacity, Way::twoWrites);
      for (Way way : {Way::heldLine, Way::room}) {
        SCOPED_TRACE(way == Way::room ? "formed in its room" : "in one copy");
        const Outcome one = write(sets[set], capacity, way);
        EXPECT_EQ(one.code, two.code);
        EXPECT_EQ(one.failedLine, two.failedLine);
        EXPECT_EQ(one.bytes.size(), two.bytes.size());
        EXPECT_TRUE(one.bytes == two.bytes);
      }
    }
  }
  EXPECT_EQ(write(sets[0], static_cast<std::size_t>(-1), Way::heldLine).code, 0);
  EXPECT_EQ(write(sets[0], WriteBufferSize, Way::heldLine).code, IoDiskWrite);
  EXPECT_EQ(write(sets[0], WriteBufferSize, Way::room).code, IoDiskWrite);

  // Declined, with nothing done: a code pending, a file not open for writing.
  TextFile f;
  Bind(f, "report.txt");
  EXPECT_FALSE(TryWriteHeldLine(f, "line"));
  EXPECT_EQ(HeldLineRoom(f, 6), nullptr);
  EXPECT_EQ(TakeIoStatus(), 0);
  OpenWrite(f);
  SetIoError(IoInvalidNumber, "ReadInteger", "boot.tre");
  EXPECT_FALSE(TryWriteHeldLine(f, "line"));
  EXPECT_EQ(HeldLineRoom(f, 6), nullptr);
  EXPECT_EQ(TakeIoStatus(), IoInvalidNumber);
  Close(f);
  EXPECT_EQ(ReadFile("report.txt"), "");
  TextFile memory;
  BindMemory(memory, "memory");
  OpenWrite(memory);
  EXPECT_EQ(HeldLineRoom(memory, 6), nullptr);
  Close(memory);
}

// A line counted beyond the room of the held-back text is a fault of the program's own.
TEST_F(TextFileTest, HeldLineBeyondTheRoomStops) {
  TextFile f;
  Bind(f, "report.txt");
  OpenWrite(f);
  WriteString(f, std::string(WriteBufferSize - 10, '-'));
  ASSERT_NE(HeldLineRoom(f, 10), nullptr);
  EXPECT_EQ(HeldLineRoom(f, 11), nullptr);
  EXPECT_EXIT(KeepHeldLine(f, 11), ::testing::ExitedWithCode(TableIndexFault), "");
  KeepHeldLine(f, 10);
  EXPECT_EQ(HeldLineRoom(f, 1), nullptr);
  Close(f);
  EXPECT_EQ(TakeIoStatus(), 0);
}

TEST_F(TextFileTest, TheEmptyNameWritesToTheStandardOutput) {
  CapturedOutput captured;
  Env().standardOutput = &captured;
  TextFile report;
  Bind(report, "");
  OpenWrite(report);
  WriteString(report, "banner");
  EXPECT_EQ(captured.All(), "banner");  // at the end of each write
  WriteLineEnd(report);
  // Bound anew while open: the standard output stays open and usable.
  Bind(report, "report.txt");
  WriteFixed(report, 100, 8, 2);
  EXPECT_EQ(captured.All(), "banner\r\n  100.00");
  OpenWrite(report);  // closes the standard output file, opens the named one
  WriteString(report, "report");
  Close(report);
  EXPECT_EQ(ReadFile("report.txt"), "report");

  TextFile again;
  Bind(again, "");
  OpenWrite(again);
  WriteString(again, "!");
  Close(again);
  EXPECT_EQ(captured.All(), "banner\r\n  100.00!");
  EXPECT_EQ(IoStatus(), 0);
}

TEST_F(TextFileTest, WithoutAConsoleTheStandardOutputIsDescriptorOne) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  int saved = ::dup(1);
  ::dup2(pipeEnds[1], 1);
  TextFile out;
  Bind(out, "");
  OpenWrite(out);
  WriteString(out, "Runtime");
  WriteLineEnd(out);
  Close(out);
  ::dup2(saved, 1);
  ::close(saved);
  ::close(pipeEnds[1]);
  char got[64];
  ssize_t n = ::read(pipeEnds[0], got, sizeof got);
  ::close(pipeEnds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? n : 0), "Runtime\r\n");
  EXPECT_EQ(IoStatus(), 0);
}

// Each failure of the system leaves its code at the operation that met it.
TEST_F(TextFileTest, SystemFailuresLeaveTheirCode) {
  struct Step {
    const char* name;
    std::function<void(TextFile&)> run;
  };
  const Step openWrite{"OpenWrite", [](TextFile& f) { OpenWrite(f); }};
  const Step openRead{"OpenRead", [](TextFile& f) { OpenRead(f); }};
  const Step writeSmall{"WriteString", [](TextFile& f) { WriteString(f, "small"); }};
  const Step writeBig{"WriteString",
                      [](TextFile& f) { WriteString(f, std::string(WriteBufferSize, 'x')); }};
  const Step read{"ReadChar", [](TextFile& f) { ReadChar(f); }};
  const Step close{"Close", [](TextFile& f) { Close(f); }};
  const Step erase{"Erase", [](TextFile& f) { Erase(f); }};
  const struct {
    const char* what;
    std::vector<Step> steps;
    int failAt;  // system operation that fails
    int code;
    int failingStep;  // index of the step that leaves the code
  } cases[] = {
      {"create fails", {openWrite, writeSmall}, 1, IoTooManyFiles, 0},
      {"short write at Close", {openWrite, writeSmall, close}, 2, IoDiskWrite, 2},
      {"short write at the write", {openWrite, writeBig, close}, 2, IoDiskWrite, 1},
      {"close of the handle fails", {openWrite, writeSmall, close}, 3, IoDiskWrite, 2},
      {"open fails", {openRead, read}, 1, IoAccessDenied, 0},
      {"read fails", {openRead, read}, 2, 5, 1},
      {"remove fails", {erase}, 1, IoAccessDenied, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem system;
    system.files["store.tmp"] = "abc";
    system.failAt = c.failAt;
    system.failCode = c.code;
    Env().fileSystem = &system;
    TextFile f;
    Bind(f, "store.tmp");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i].run(f);
      EXPECT_EQ(IoStatus(), static_cast<int>(i) < c.failingStep ? 0 : c.code) << c.steps[i].name;
    }
    EXPECT_EQ(TakeIoStatus(), c.code);
    if (f.mode != FileMode::closed) Close(f);
    TakeIoStatus();
    Env().fileSystem = nullptr;
  }
}

// The stop line goes to the standard output; the death test reads it on the error stream.
// A stop writes out what the environment's report holds back (the text written stays), then
// ends with its code; after the stop the report is the environment's no longer.
TEST_F(TextFileTest, AStopWritesOutTheEnvironmentsReport) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TextFile report;
        Bind(report, "report.txt");
        OpenWrite(report);
        WriteString(report, "held back");
        Env().report = &report;
        SetIoError(IoDiskWrite, "WriteString", "other.txt");
        CheckIo();
      },
      testing::ExitedWithCode(IoDiskWrite), "Runtime error 101 at WriteString other\\.txt\\.");
  EXPECT_EQ(ReadFile("report.txt"), "held back");
  EXPECT_EXIT(
      {
        TextFile report;
        Bind(report, "break.txt");
        OpenWrite(report);
        WriteString(report, "up to the break");
        Env().report = &report;
        BreakStop();
      },
      testing::ExitedWithCode(BreakExitStatus), "");
  EXPECT_EQ(ReadFile("break.txt"), "up to the break");
}

TEST_F(TextFileTest, CheckIoNamesTheOperationAndTheFile) {
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TextFile f;
        Bind(f, "boot.tre");
        OpenRead(f);
        CheckIo();
      },
      testing::ExitedWithCode(2), "Runtime error 002 at OpenRead boot\\.tre\\.");
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        TextFile f;
        BindMemory(f, "cluster lines");
        f.memory = "3 :";
        OpenRead(f);
        ReadInteger(f);
        CheckIo();  // the 3 was fine
        ReadInteger(f);
        CheckIo();
      },
      testing::ExitedWithCode(106), "Runtime error 106 at ReadInteger cluster lines\\.");
}

}  // namespace
}  // namespace kesp
