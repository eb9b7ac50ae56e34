// The screen model: 80 x 25 character cells, the current window and the cursor. It knows no
// device; a device reads it row by row, and so does a test.
#ifndef KESP_RUN_SCREEN_H_
#define KESP_RUN_SCREEN_H_

#include <string>
#include <string_view>

namespace kesp {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

class ScreenModel {
 public:
  ScreenModel();

  // Makes the rectangle (screen coordinates from 1) the window; cursor to its top left.
  void SetWindow(int left, int top, int right, int bottom);
  // Blanks the window; cursor to its top left.
  void ClearWindow();
  // Writes text at the cursor: wraps at the window's right edge, "\r\n", "\r" or "\n" is a line
  // end, going past the bottom row scrolls the window's rows up by one.
  void Put(std::string_view text);
  void LineEnd();
  // Removes the character left of the cursor within the current row of the window (Backspace).
  void Backspace();

  std::string Row(int row) const;  // the 80 characters of a row, 1..25
  int CursorColumn() const { return cursorColumn_; }
  int CursorRow() const { return cursorRow_; }
  int WindowLeft() const { return left_; }
  int WindowTop() const { return top_; }
  int WindowRight() const { return right_; }
  int WindowBottom() const { return bottom_; }

 private:
  char cells_[ScreenRows][ScreenColumns];
  int left_ = 1, top_ = 1, right_ = ScreenColumns, bottom_ = ScreenRows;
  int cursorColumn_ = 1, cursorRow_ = 1;
};

}  // namespace kesp

#endif  // KESP_RUN_SCREEN_H_
