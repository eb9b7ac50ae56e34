// The screen model: 80 x 25 character cells, the current window and the cursor. It knows no
// device; a device reads it row by row, and so does a test.
//
// Coordinates are screen columns 1..80 and rows 1..25. Nothing outside the current window is
// ever changed by Put, LineEnd, Backspace or ClearWindow. A character of UTF-8 ("ä", two bytes)
// takes one cell, which keeps its bytes; a byte of 128 or more that begins no whole UTF-8
// character within one Put takes a cell of its own as '?'. Each row keeps the extent of its
// text, so clearing a window costs in proportion to the text it holds, not to its size.
#ifndef KESP_CONSOLE_SCREEN_H_
#define KESP_CONSOLE_SCREEN_H_

#include <string>
#include <string_view>

namespace kesp {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

class ScreenModel {
 public:
  ScreenModel();

  // Makes the rectangle (screen coordinates from 1) the window; cursor to its top left.
  // Coordinates are clamped to the screen; a rectangle left empty after that (left > right or
  // top > bottom) is ignored and the window stays as it was.
  void SetWindow(int left, int top, int right, int bottom);
  // Blanks the window; cursor to its top left.
  void ClearWindow();
  // Writes text at the cursor: wraps at the window's right edge, "\r\n", "\r" or "\n" is a line
  // end, going past the bottom row scrolls the window's rows up by one. A "\r" that ends one
  // Put and a "\n" that begins the next make one line end.
  void Put(std::string_view text);
  // Cursor to the first window column of the next row, scrolling the window at its bottom.
  void LineEnd();
  // Removes the character left of the cursor (Backspace): the cell before the cursor in its
  // row, or at the window's left edge the last cell of the row above (a typed answer that
  // wrapped); nothing at the window's top left.
  void Backspace();

  // The 80 cells of a row, 1..25 (blanks for others), each cell's bytes ("ä" as two).
  std::string Row(int row) const;
  // The first byte of each of the 80 cells of a row without a copy (row clamped to 1..25).
  std::string_view RowView(int row) const;
  // The bytes of one cell: one byte, or the two to four of a UTF-8 character (clamped).
  std::string_view CellText(int row, int column) const;
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

 private:
  void PutChar(char c);
  // One UTF-8 character of `length` (2..4) bytes into one cell.
  void PutWide(const char* bytes, int length);
  // `length` characters that are no line end, all left of the window's right edge.
  void PutRun(const char* text, int length);
  void ScrollWindow();
  void BlankCells(int row, int from, int to);  // columns from..to of a row, extent kept
  char& Cell(int row, int column) { return cells_[row - 1][column - 1]; }

  char cells_[ScreenRows][ScreenColumns];
  // The bytes of a cell whose first byte (in cells_) begins a UTF-8 character of several.
  char wide_[ScreenRows][ScreenColumns][4];
  // Per row: every cell right of this column is blank (0 for an empty row).
  int extent_[ScreenRows];
  int left_ = 1, top_ = 1, right_ = ScreenColumns, bottom_ = ScreenRows;
  int cursorColumn_ = 1, cursorRow_ = 1;
  bool afterReturn_ = false;  // the last character put was a "\r" line end
};

}  // namespace kesp

#endif  // KESP_CONSOLE_SCREEN_H_
