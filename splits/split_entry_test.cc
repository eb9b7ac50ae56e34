/*
 * Drives split entry through scripted dialogues: answers are queued in advance, the entry
 * functions consume them, and the checks look at the run context, the text shown, the screen rows
 * and the number of answers taken. Keyboard cases build a fresh dialogue and call EnterSplit
 * directly. File cases go through a fixture that writes split files into a scratch directory,
 * enters their name at the prompt, then reopens the file and reads its splits as the split loop
 * does. The I/O status is shared between dialogues, so it has to be cleared before the next one
 * starts. The last case expects the process itself to end.
 */
#include "splits/split_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {
namespace {

using test::Dialogue;
using test::JoinLines;
using test::ScratchDir;
using test::WriteFile;

int Occurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  // The search resumes one character behind the start of a match, not behind its end, so
  // overlapping matches count too: "aa" in "aaa" gives 2.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++n;
  return n;
}

// Row `row` of the dialogue's screen without its trailing blanks.
std::string ScreenRow(const Dialogue& d, int row) {
  std::string text = d.console.Screen().Row(row);
  // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
  // erased and compares equal to "".
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The first split is refused with "n", so the prompt runs twice. Rows 13 and 14 must hold the
// second round alone, which shows that the area was cleared in between.
TEST(KeyboardSplit, PromptAndConfirmationStandAtTheTopOfTheClearedPromptArea) {
  Dialogue d({"0", "n", "11 0z 0", "y"});
  d.ctx->taxonCount = 6;
  EnterSplit(*d.ctx);
  EXPECT_EQ(ScreenRow(d, 13), "Enter split: 11 0z 0");
  EXPECT_EQ(ScreenRow(d, 14), "use this split 110?0? (y/n) : y");
  EXPECT_EQ(ScreenRow(d, 15), "");
}

TEST(KeyboardSplit, TypedLineGivesTheSplit) {
  const struct {
    std::uint32_t taxa;
    std::string typed;
    std::string split;
    const char* why;
  } cases[] = {
      // clang-format off
      {6, "11 0z 0", "110?0?", "blanks skipped, z open, sixth taxon behind the text"},
      {6, "", "??????", "empty line"},
      {5, "11 00 1", "11001", "groups typed with blanks"},
      {5, "11001", "11001", "the same without blanks"},
      {5, "1100111111", "11001", "more characters than taxa"},
      {4, " f01", "?01?", "a blank before f does not switch"},
      {4, "F01", "?01?", "an upper-case F does not switch"},
      {4, "1\t01", "1?01", "a tab fills a taxon"},
      {60, std::string(55, '1'), std::string(50, '1') + std::string(10, '?'), "only 50 characters can be typed"},
      {60, JoinLines(std::vector<std::string>(25, "1"), " "), std::string(25, '1') + std::string(35, '?'), "blanks take typed room"},
      // clang-format on
  };
  // In " f01" the first character is a blank, so the switch to a file is not taken; the blank is
  // then skipped, f becomes '?', and the missing fourth taxon is filled: "?01?".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Dialogue d({c.typed, "y"});
    d.ctx->taxonCount = c.taxa;
    // Preset to the other source, so that the check below proves EnterSplit sets keyboard itself.
    d.ctx->splitSource = SplitSource::splitFile;
    EnterSplit(*d.ctx);
    EXPECT_EQ(SplitPatternText(*d.ctx), c.split);
    EXPECT_EQ(d.ctx->splitSource, SplitSource::keyboard);
    EXPECT_EQ(d.device.answersRead, 2u);
    EXPECT_EQ(Occurrences(d.Shown(), "Enter split: "), 1);
    EXPECT_NE(d.Shown().find("use this split " + c.split + " (y/n) : "), std::string::npos)
        << d.Shown();
  }
}

TEST(KeyboardSplit, OnlyALowerCaseYFirstConfirms) {
  const struct {
    const char* answer;
    bool confirms;
  } cases[] = {{"y", true},  {"yes", true}, {"y n", true}, {"Y", false},
               {"n", false}, {"", false},   {" y", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("answer '") + c.answer + "'");
    // A confirming answer leaves "0" and "y" unread, with "1?" as the split. A refusing one sends
    // the loop round again, which takes them and ends with "0?" after four answers.
    Dialogue d({"1", c.answer, "0", "y"});
    d.ctx->taxonCount = 2;
    EnterSplit(*d.ctx);
    EXPECT_EQ(SplitPatternText(*d.ctx), c.confirms ? "1?" : "0?");
    EXPECT_EQ(Occurrences(d.Shown(), "Enter split: "), c.confirms ? 1 : 2);
    EXPECT_EQ(d.device.answersRead, c.confirms ? 2u : 4u);
  }
}

// A scratch directory with split files, a dialogue that switches to one, and the split loop's
// reading of its splits.
class SplitFileTest : public testing::Test {
 protected:
  // Types `answers` at the split prompt and after it; taxonCount is `taxa`.
  void Enter(std::vector<std::string> answers, std::uint32_t taxa = 6) {
    Start(std::move(answers));
    // Set after Start, which replaces the context, and before EnterSplit, which sizes the split by
    // it.
    ctx().taxonCount = taxa;
    EnterSplit(ctx());
  }

  // A new dialogue; the last one's split file is closed first.
  void Start(std::vector<std::string> answers) {
    // There is no dialogue yet on the first call, so nothing is closed then.
    if (dialogue_) Close(ctx().splitFile);
    // Destroyed before the new one is built; the assignment below alone would have both alive for
    // a moment.
    dialogue_.reset();
    // Drops a code left by Close, such as 103 for a file that was not open. A pending code would
    // turn the reads of the next dialogue into no-ops.
    TakeIoStatus();
    dialogue_ = std::make_unique<Dialogue>(std::move(answers));
  }

  // Reads the file from its start, past the count line, and gives `n` splits.
  std::vector<std::string> ReadSplits(int n) {
    // Reopening starts again at the first byte, so the count line has to be skipped before the
    // splits.
    OpenRead(ctx().splitFile);
    SkipLine(ctx().splitFile);
    EXPECT_EQ(TakeIoStatus(), 0);
    std::vector<std::string> splits;
    for (int i = 0; i < n; ++i) {
      ReadFileSplit(ctx());
      splits.push_back(SplitPatternText(ctx()));
    }
    return splits;
  }

  // Valid after Start or Enter has run; a reference kept across another Start would dangle.
  RunContext& ctx() { return *dialogue_->ctx; }
  const std::string& Shown() { return dialogue_->Shown(); }

  // Declared before the dialogue and so destroyed after it: the directory outlives the files the
  // dialogue may hold open.
  ScratchDir dir_;
  std::unique_ptr<Dialogue> dialogue_;
};

TEST_F(SplitFileTest, CountOnTheFirstLine) {
  const struct {
    std::string contents;
    std::uint16_t count;
    const char* why;
  } cases[] = {
      {"", 0, "empty file"},
      {"  \r\n \r\n\r\n", 0, "blanks and line ends only (CR LF)"},
      {"  \n \n\n", 0, "blanks and line ends only (LF)"},
      {"0\r\n", 0, "no splits"},
      {"3 splits\r\n110011\r\n", 3, "the first item only"},
      {"  2\n110011\n", 2, "leading blanks, LF"},
      {"65535\r\n", 65535, "largest count"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile("s.txt", c.contents);
    Enter({"f", "s.txt"});
    EXPECT_EQ(ctx().splitSource, SplitSource::splitFile);
    EXPECT_EQ(ctx().splitFileName, "s.txt");
    EXPECT_EQ(ctx().splitCount, c.count);
    EXPECT_EQ(ctx().splitFile.mode, FileMode::reading);
    EXPECT_EQ(dialogue_->device.answersRead, 2u);
    EXPECT_EQ(IoStatus(), 0);
  }
}

TEST_F(SplitFileTest, SwitchLeavesTheSplitUntouched) {
  WriteFile("s.txt", "1\r\n000111\r\n");
  Start({"file please", "s.txt"});
  ctx().taxonCount = 3;
  // The preset "10?" differs from the file's first split, so reading a split line too early would
  // show.
  for (int t = 1; t <= 3; ++t) ctx().splitPattern.At(t) = "10?"[t - 1];
  EnterSplit(ctx());
  EXPECT_EQ(ctx().splitSource, SplitSource::splitFile);
  EXPECT_EQ(SplitPatternText(ctx()), "10?");
  EXPECT_EQ(Occurrences(Shown(), "use this split"), 0);
}

TEST_F(SplitFileTest, PromptStandsBelowTheMessageOfANameThatDoesNotOpen) {
  WriteFile("s.txt", "1\r\n000111\r\n");
  // After the failed name the area is cleared before the message, not after it, so the message
  // stays on row 13 and the new prompt lands on row 14.
  Enter({"1", "n", "f", "missing.txt", "s.txt"});
  EXPECT_EQ(ScreenRow(*dialogue_, 13), "File missing.txt does not exist, try again");
  EXPECT_EQ(ScreenRow(*dialogue_, 14), "Enter SPLIT file name: s.txt");
  EXPECT_EQ(ScreenRow(*dialogue_, 15), "");
}

TEST_F(SplitFileTest, NameIsAskedAnewInAClearedAreaAfterTheCountMessage) {
  WriteFile("bad.txt", "none\r\n");
  WriteFile("s.txt", "1\r\n000111\r\n");
  // The empty answer ends the wait after the count message; the next attempt clears the area,
  // which puts the prompt back on row 13.
  Enter({"f", "bad.txt", "", "s.txt"});
  EXPECT_EQ(ScreenRow(*dialogue_, 13), "Enter SPLIT file name: s.txt");
  EXPECT_EQ(ScreenRow(*dialogue_, 14), "");
}

TEST_F(SplitFileTest, NamesThatDoNotOpenAreAskedAgain) {
  WriteFile("s.txt", "1\r\n000111\r\n");
  Enter({"f", "missing.txt", "", "s.txt"});
  EXPECT_EQ(ctx().splitFileName, "s.txt");
  EXPECT_EQ(ctx().splitCount, 1);
  EXPECT_EQ(Occurrences(Shown(), "Enter SPLIT file name: "), 3);
  EXPECT_NE(Shown().find("File missing.txt does not exist, try again\r\n"), std::string::npos)
      << Shown();
  // Two blanks stand after "File" because the empty name sits between them.
  EXPECT_NE(Shown().find("File  does not exist, try again\r\n"), std::string::npos);
  EXPECT_EQ(IoStatus(), 0);
}

// The range is checked before the count is narrowed to 16 bits; otherwise 70000 would pass as 4464
// and 65536 as 0.
TEST_F(SplitFileTest, NoCountDrawsTheMessageAndTheWait) {
  const struct {
    std::string firstLine;
    const char* why;
  } cases[] = {
      {"x3", "no number"},    {"3.5", "no whole number"},  {"-1", "negative"},
      {"70000", "too large"}, {"65536", "just too large"}, {"-70000", "negative and large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile("bad.txt", c.firstLine + "\r\n110011\r\n");
    WriteFile("good.txt", "2\r\n110011\r\n");
    Enter({"f", "bad.txt", "", "good.txt"});
    EXPECT_NE(Shown().find("SPLITFILE ERROR - Number of Splits Expected\r\n"
                           "Press Control-Break to Abort or Enter to Try a different file name"),
              std::string::npos)
        << Shown();
    EXPECT_EQ(Occurrences(Shown(), "Enter SPLIT file name: "), 2);
    EXPECT_EQ(ctx().splitFileName, "good.txt");
    EXPECT_EQ(ctx().splitCount, 2);
    EXPECT_EQ(dialogue_->device.answersRead, 4u);
    EXPECT_EQ(IoStatus(), 0);
    // Reading a split shows that the failed attempt left neither a pending code nor the wrong file
    // behind.
    EXPECT_EQ(ReadSplits(1), std::vector<std::string>{"110011"});
  }
}

TEST_F(SplitFileTest, FailedAttemptClosesTheFile) {
  WriteFile("bad.txt", "many\r\n");
  // Calls the single attempt directly, since EnterSplit would go on asking for another name.
  Start({"bad.txt", ""});
  EXPECT_FALSE(TryOpenSplitFile(ctx()));
  EXPECT_EQ(ctx().splitFile.mode, FileMode::closed);
  EXPECT_EQ(IoStatus(), 0);
}

TEST_F(SplitFileTest, SplitLinesTakenCharacterByCharacter) {
  // clang-format off
  const struct {
    // Some literals are split in two, as in "\x1a" "0011", because a hex escape would otherwise
    // take the digits behind it. That 26 ends the first split after "11"; SkipLine stays in front
    // of it, so the second split comes out all open.
    std::string contents;
    std::uint32_t taxa;
    std::vector<std::string> splits;
    const char* why;
  } cases[] = {
      // clang-format off
      {"2\r\n110011\r\n001100\r\n", 6, {"110011", "001100"}, "CR LF"},
      {"2\n110011\n001100\n", 6, {"110011", "001100"}, "LF"},
      {"2\r110011\r001100\r", 6, {"110011", "001100"}, "CR"},
      {"2\r\n1100110000\r\n001100xx\r\n", 6, {"110011", "001100"}, "longer lines"},
      {"1\r\n1 0x?\xe9\r\n", 6, {"1 0x?\xe9"}, "characters unchanged"},
      {"1\r\n1\t0\x7f\x01" "1\r\n", 6, {"1?0??1"}, "control characters shown as open"},
      {"3\r\n11\r\n\r\n000111\r\n", 6, {"11????", "??????", "000111"}, "short lines, CR LF"},
      {"3\n11\n\n000111\n", 6, {"11????", "??????", "000111"}, "short lines, LF"},
      {"4\r\n110011\r\n", 6, {"110011", "??????", "??????", "??????"}, "missing lines"},
      {"1\r\n110", 6, {"110???"}, "last line without a line end"},
      {"2\r\n11\x1a" "0011\r\n000111\r\n", 6, {"11????", "??????"}, "26 ends the data"},
      {"1\r\n" + std::string(30, '1') + std::string(30, '0') + "\r\n", 60, {std::string(30, '1') + std::string(30, '0')}, "60 taxa from a file"},
      // clang-format on
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    WriteFile("s.txt", c.contents);
    Enter({"f", "s.txt"}, c.taxa);
    // An assertion, since the expected splits also decide how many lines are read; "missing lines"
    // announces 4 and holds one.
    ASSERT_EQ(ctx().splitCount, c.splits.size());
    EXPECT_EQ(ReadSplits(static_cast<int>(c.splits.size())), c.splits);
    EXPECT_EQ(IoStatus(), 0);
  }
}

TEST(SplitFileFailure, ReadingASplitFileThatIsNotOpenEndsTheRun) {
  auto ctx = std::make_unique<RunContext>();
  ctx->taxonCount = 3;
  Bind(ctx->splitFile, "never-opened.txt");
  // The read leaves its code, and the CheckIo in ReadFileSplit ends the process with that code as
  // exit status. EXPECT_EXIT runs this in a child process, so the test program goes on.
  EXPECT_EXIT(ReadFileSplit(*ctx), testing::ExitedWithCode(IoNotOpenForReading), "");
}

}  // namespace
}  // namespace kesp
