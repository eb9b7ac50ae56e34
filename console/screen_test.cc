#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kesp {
namespace {

std::string Padded(std::string text) {
  text.resize(ScreenColumns, ' ');
  return text;
}

// Fills every row with its own letter ('a' for row 1), so that a stray write shows. The last
// cell stays blank: a character there would scroll the screen.
void FillScreen(ScreenModel& screen) {
  screen.SetWindow(1, 1, ScreenColumns, ScreenRows);
  for (int row = 1; row <= ScreenRows; ++row) {
    int width = row < ScreenRows ? ScreenColumns : ScreenColumns - 1;
    screen.Put(std::string(width, static_cast<char>('a' + row - 1)));
  }
}

// Row `row` of a filled screen whose columns left..right were replaced by `inside`.
std::string FilledRow(int row, int left, int right, const std::string& inside) {
  std::string text(ScreenColumns, static_cast<char>('a' + row - 1));
  if (row == ScreenRows) text.back() = ' ';
  std::string window = inside;
  window.resize(static_cast<std::size_t>(right - left + 1), ' ');
  text.replace(static_cast<std::size_t>(left - 1), window.size(), window);
  return text;
}

TEST(ScreenModelTest, WritesInsideTheWindowOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> puts;
    std::vector<std::string> rows;  // window rows 3..5 (columns 11..15) afterwards
    int cursorColumn, cursorRow;
  };
  const Case cases[] = {
      {"short text", {"abc"}, {"abc", "", ""}, 14, 3},
      {"wraps at the right edge", {"abcdefg"}, {"abcde", "fg", ""}, 13, 4},
      {"a character at the right edge moves on at once", {"abcde"}, {"abcde", "", ""}, 11, 4},
      {"CR LF", {"ab\r\ncd"}, {"ab", "cd", ""}, 13, 4},
      {"lone CR", {"ab\rcd"}, {"ab", "cd", ""}, 13, 4},
      {"lone LF", {"ab\ncd"}, {"ab", "cd", ""}, 13, 4},
      {"CR and LF in two writes", {"ab\r", "\ncd"}, {"ab", "cd", ""}, 13, 4},
      {"LF CR is two line ends", {"ab\n\rcd"}, {"ab", "", "cd"}, 13, 5},
      {"scrolls at the bottom", {"1\r\n2\r\n3\r\n4"}, {"2", "3", "4"}, 12, 5},
      {"wrapping scrolls too", {"1\r\n2\r\n3456789"}, {"2", "34567", "89"}, 13, 5},
      {"many scrolls", {"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"}, {"5", "6", ""}, 11, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenModel screen;
    FillScreen(screen);
    screen.SetWindow(11, 3, 15, 5);
    screen.ClearWindow();
    for (const std::string& text : c.puts) screen.Put(text);
    for (int row = 1; row <= ScreenRows; ++row) {
      SCOPED_TRACE(row);
      if (row >= 3 && row <= 5) {
        EXPECT_EQ(screen.Row(row), FilledRow(row, 11, 15, c.rows[row - 3]));
      } else {
        EXPECT_EQ(screen.Row(row), FilledRow(row, 1, 0, ""));
      }
    }
    EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
    EXPECT_EQ(screen.CursorRow(), c.cursorRow);
  }
}

TEST(ScreenModelTest, BadWindowsAreClampedOrIgnored) {
  struct Case {
    int left, top, right, bottom;
    int wantLeft, wantTop, wantRight, wantBottom;
  };
  const Case cases[] = {
      {0, 0, 100, 100, 1, 1, 80, 25},    // clamped to the screen
      {-5, 30, 90, -1, 5, 5, 10, 10},    // empty after clamping: ignored
      {50, 3, 40, 5, 5, 5, 10, 10},      // left beyond right: ignored
      {1, 9, 80, 8, 5, 5, 10, 10},       // top below bottom: ignored
      {80, 25, 80, 25, 80, 25, 80, 25},  // one cell
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << "," << c.top << "," << c.right << "," << c.bottom);
    ScreenModel screen;
    screen.SetWindow(5, 5, 10, 10);
    screen.Put("xy");
    screen.SetWindow(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(screen.WindowLeft(), c.wantLeft);
    EXPECT_EQ(screen.WindowTop(), c.wantTop);
    EXPECT_EQ(screen.WindowRight(), c.wantRight);
    EXPECT_EQ(screen.WindowBottom(), c.wantBottom);
    screen.ClearWindow();
    screen.Put("long text that wraps and scrolls\r\nmore\r\n");
    EXPECT_GE(screen.CursorColumn(), screen.WindowLeft());
    EXPECT_LE(screen.CursorColumn(), screen.WindowRight());
  }
  EXPECT_EQ(ScreenModel().Row(0), Padded(""));
  EXPECT_EQ(ScreenModel().Row(26), Padded(""));
}

TEST(ScreenModelTest, BackspaceRemovesTheLastTypedCell) {
  ScreenModel screen;
  screen.SetWindow(1, 13, 6, 14);
  screen.Put("Q: abcd");  // "abc" ends row 13, "d" wrapped to row 14
  screen.Backspace();
  EXPECT_EQ(screen.Row(14), Padded(""));
  EXPECT_EQ(screen.CursorColumn(), 1);
  screen.Backspace();  // back over the wrap to the row above
  EXPECT_EQ(screen.Row(13), Padded("Q: ab"));
  EXPECT_EQ(screen.CursorColumn(), 6);
  EXPECT_EQ(screen.CursorRow(), 13);
  for (int i = 0; i < 10; ++i) screen.Backspace();  // stops at the window's top left
  EXPECT_EQ(screen.Row(13), Padded(""));
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 13);
}

// A UTF-8 character takes one cell and keeps its bytes, also across a wrap and a scroll; a byte
// that begins no whole character within its Put is one '?' cell.
TEST(ScreenModelTest, AUtf8CharacterTakesOneCell) {
  struct Case {
    const char* what;
    std::string text;
    std::string row;  // row 13 afterwards, without its trailing blanks
    int cursorColumn;
  };
  // clang-format off
  const Case cases[] = {
      {"two bytes",                    "b\xc3\xa4r",        "b\xc3\xa4r",      5},
      {"three bytes",                  "\xe2\x82\xac 5",    "\xe2\x82\xac 5",  5},
      {"four bytes",                   "\xf0\x9f\x8c\xb3", "\xf0\x9f\x8c\xb3", 3},
      {"a character cut short",        "a\xc3" "b",         "a?b",           5},
      {"a lone continuation byte",     "\xa4",              "?",             3},
      {"a byte that begins nothing",   "\xff\xc0\x80",      "???",           5},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScreenModel screen;
    screen.SetWindow(2, 13, 60, 25);
    screen.Put(c.text);
    std::string row = screen.Row(13);
    EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), " " + c.row);
    EXPECT_EQ(screen.CursorColumn(), c.cursorColumn);
  }

  ScreenModel screen;
  screen.SetWindow(1, 24, 3, 25);
  screen.Put("ab\xc3\xa4\xc3\xb6");  // "ab\xc3\xa4" fills row 24, "\xc3\xb6" wraps to row 25
  EXPECT_EQ(screen.CellText(24, 3), "\xc3\xa4");
  EXPECT_EQ(screen.CellText(25, 1), "\xc3\xb6");
  screen.LineEnd();  // scrolls the window: both rows up by one
  EXPECT_EQ(screen.Row(24), "\xc3\xb6" + std::string(ScreenColumns - 1, ' '));
  EXPECT_EQ(screen.CellText(24, 1), "\xc3\xb6");
  EXPECT_EQ(screen.Row(25), Padded(""));
}

// The screen as plainly as it can be written: every operation cell by cell over the window.
struct PlainScreen {
  char cells[ScreenRows][ScreenColumns];
  int left = 1, top = 1, right = ScreenColumns, bottom = ScreenRows, column = 1, row = 1;
  PlainScreen() { std::memset(cells, ' ', sizeof cells); }
  void Window(int l, int t, int r, int b) {
    left = l, top = t, right = r, bottom = b, column = l, row = t;
  }
  void Clear() {
    for (int y = top; y <= bottom; ++y)
      for (int x = left; x <= right; ++x) cells[y - 1][x - 1] = ' ';
    column = left, row = top;
  }
  void NextRow() {
    column = left;
    if (row < bottom) {
      ++row;
      return;
    }
    for (int y = top; y < bottom; ++y)
      for (int x = left; x <= right; ++x) cells[y - 1][x - 1] = cells[y][x - 1];
    for (int x = left; x <= right; ++x) cells[bottom - 1][x - 1] = ' ';
  }
  void Put(char c) {
    if (c == '\n') return NextRow();
    cells[row - 1][column - 1] = c;
    if (column < right) {
      ++column;
    } else {
      NextRow();
    }
  }
};

// Long random runs of windows, clears, text and scrolling against the plain screen: the row
// extents that make clearing cheap must never lose a character or leave one behind.
TEST(ScreenModelTest, AgreesWithACellByCellScreen) {
  std::mt19937 random(12345);
  auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  ScreenModel screen;
  PlainScreen plain;
  for (int step = 0; step < 20000; ++step) {
    int what = pick(0, 9);
    if (what == 0) {
      int l = pick(1, 80), r = pick(l, 80), t = pick(1, 25), b = pick(t, 25);
      screen.SetWindow(l, t, r, b);
      plain.Window(l, t, r, b);
    } else if (what == 1) {
      screen.ClearWindow();
      plain.Clear();
    } else {
      std::string text;
      for (int n = pick(0, 30); n > 0; --n) {
        int k = pick(0, 12);
        text += k == 0 ? '\n' : k <= 3 ? ' ' : static_cast<char>('A' + pick(0, 25));
      }
      screen.Put(text);
      for (char c : text) plain.Put(c);
    }
    ASSERT_EQ(screen.CursorColumn(), plain.column) << "step " << step;
    ASSERT_EQ(screen.CursorRow(), plain.row) << "step " << step;
    for (int row = 1; row <= ScreenRows; ++row) {
      ASSERT_EQ(screen.Row(row), std::string(plain.cells[row - 1], ScreenColumns))
          << "step " << step << " row " << row;
    }
  }
}

}  // namespace
}  // namespace kesp
