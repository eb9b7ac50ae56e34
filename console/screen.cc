/*
 * Turns text into character cells inside a window and keeps the cursor within it. Put splits its
 * input into plain runs, single characters and line ends; whatever fills the last column or ends a
 * line goes through LineEnd, which scrolls on the bottom row. SetWindow clamps the coordinates, so
 * the private writers index the arrays unchecked and rely on the cursor lying inside the window.
 * The writers raise a row's extent and only BlankCells lowers it, so it may be too large but must
 * never be too small, or clearing would leave text behind.
 */
#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace kesp {

namespace {

int Clamp(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

// The bytes of the UTF-8 character that `lead` begins (2..4), or 0 when it begins none.
int Utf8Length(unsigned char lead) {
  // C0 and C1 could only begin overlong forms, and F5 and above lie past the last Unicode code
  // point, so they yield 0.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsWide(char c) {
  return Utf8Length(static_cast<unsigned char>(c)) > 0;
}

}  // namespace

ScreenModel::ScreenModel() {
  std::memset(cells_, ' ', sizeof cells_);
  std::memset(wide_, 0, sizeof wide_);
  for (int& e : extent_) e = 0;
}

void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
  left = Clamp(left, 1, ScreenColumns);
  right = Clamp(right, 1, ScreenColumns);
  top = Clamp(top, 1, ScreenRows);
  bottom = Clamp(bottom, 1, ScreenRows);
  if (left > right || top > bottom) return;
  left_ = left;
  top_ = top;
  right_ = right;
  bottom_ = bottom;
  cursorColumn_ = left_;
  cursorRow_ = top_;
  afterReturn_ = false;
}

void ScreenModel::BlankCells(int row, int from, int to) {
  int& extent = extent_[row - 1];
  to = std::min(to, extent);
  if (from > to) return;
  std::memset(&Cell(row, from), ' ', static_cast<std::size_t>(to - from + 1));
  // The extent can shrink only when its own last cell was blanked. With "ab cd" (extent 5),
  // blanking 4..80 clears just 4..5 and the extent falls to 2, past the blank in column 3.
  if (to == extent) {
    while (extent > 0 && Cell(row, extent) == ' ') --extent;
  }
}

void ScreenModel::ClearWindow() {
  for (int row = top_; row <= bottom_; ++row) BlankCells(row, left_, right_);
  cursorColumn_ = left_;
  cursorRow_ = top_;
  afterReturn_ = false;
}

void ScreenModel::ScrollWindow() {
  const std::size_t width = static_cast<std::size_t>(right_ - left_ + 1);
  for (int row = top_; row < bottom_; ++row) {
    int below = extent_[row];  // extent of row + 1
    BlankCells(row, left_, right_);
    // With no text at or beyond the left edge in the row below, the blanking above is already the
    // whole result.
    if (below >= left_) {
      std::memcpy(&Cell(row, left_), &Cell(row + 1, left_), width);
      std::memcpy(wide_[row - 1][left_ - 1], wide_[row][left_ - 1], width * sizeof wide_[0][0]);
      int& extent = extent_[row - 1];
      // Text of the lower row right of the window is not copied, hence the cap; the row's own text
      // out there keeps its larger extent.
      extent = std::max(extent, std::min(below, right_));
    }
  }
  BlankCells(bottom_, left_, right_);
}

void ScreenModel::LineEnd() {
  afterReturn_ = false;
  cursorColumn_ = left_;
  if (cursorRow_ < bottom_) {
    ++cursorRow_;
  } else {
    ScrollWindow();
  }
}

void ScreenModel::PutChar(char c) {
  Cell(cursorRow_, cursorColumn_) = c;
  int& extent = extent_[cursorRow_ - 1];
  if (c != ' ') extent = std::max(extent, cursorColumn_);
  if (cursorColumn_ < right_) {
    ++cursorColumn_;
  } else {
    LineEnd();
  }
}

void ScreenModel::PutWide(const char* bytes, int length) {
  // The bytes go in before PutChar, which moves the cursor and may scroll this very row up.
  std::memcpy(wide_[cursorRow_ - 1][cursorColumn_ - 1], bytes, static_cast<std::size_t>(length));
  PutChar(bytes[0]);
}

void ScreenModel::PutRun(const char* text, int length) {
  std::memcpy(&Cell(cursorRow_, cursorColumn_), text, static_cast<std::size_t>(length));
  int last = length - 1;
  while (last >= 0 && text[last] == ' ') --last;
  int& extent = extent_[cursorRow_ - 1];
  if (last >= 0) extent = std::max(extent, cursorColumn_ + last);
  cursorColumn_ += length;
  afterReturn_ = false;
}

void ScreenModel::Put(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Characters that are no line end and stop short of the window's right edge go in as one.
    const std::size_t limit =
        std::min(text.size(), i + static_cast<std::size_t>(std::max(right_ - cursorColumn_, 0)));
    // The run stops one cell short of the right edge, so that PutChar does the wrap: in columns
    // 11..15, "abcdefg" goes in as "abcd", then "e", then "fg" on the next row.
    std::size_t end = i;
    while (end < limit && text[end] != '\r' && text[end] != '\n' &&
           static_cast<unsigned char>(text[end]) < 0x80) {
      ++end;
    }
    if (end > i) {
      PutRun(text.data() + i, static_cast<int>(end - i));
      i = end;
      continue;
    }
    const char c = text[i++];
    if (c == '\n') {
      if (afterReturn_) {
        afterReturn_ = false;  // the second half of "\r\n"
      } else {
        LineEnd();
      }
    } else if (c == '\r') {
      LineEnd();
      // Set after LineEnd, which resets the flag.
      afterReturn_ = true;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      afterReturn_ = false;
      PutChar(c);
    } else {
      afterReturn_ = false;
      // A whole UTF-8 character takes one cell; a byte that begins none is shown as '?'.
      const std::size_t length =
          static_cast<std::size_t>(Utf8Length(static_cast<unsigned char>(c)));
      bool whole = length > 0 && i - 1 + length <= text.size();
      for (std::size_t k = 1; whole && k < length; ++k) {
        whole = (static_cast<unsigned char>(text[i - 1 + k]) & 0xC0) == 0x80;
      }
      if (whole) {
        PutWide(text.data() + i - 1, static_cast<int>(length));
        i += length - 1;
      } else {
        // Only the first byte is used up; those after it are judged anew, so C3 followed by "b"
        // gives "?b".
        PutChar('?');
      }
    }
  }
}

void ScreenModel::Backspace() {
  afterReturn_ = false;
  if (cursorColumn_ > left_) {
    --cursorColumn_;
  } else if (cursorRow_ > top_) {
    --cursorRow_;
    cursorColumn_ = right_;
  } else {
    return;
  }
  BlankCells(cursorRow_, cursorColumn_, cursorColumn_);
}

std::string ScreenModel::Row(int row) const {
  if (row < 1 || row > ScreenRows) return std::string(ScreenColumns, ' ');
  std::string text;
  text.reserve(ScreenColumns);
  for (int column = 1; column <= ScreenColumns; ++column) text += CellText(row, column);
  return text;
}

std::string_view ScreenModel::CellText(int row, int column) const {
  row = Clamp(row, 1, ScreenRows);
  column = Clamp(column, 1, ScreenColumns);
  // A reference, not a copy, because the returned view points into the model and shows later
  // changes.
  const char& first = cells_[row - 1][column - 1];
  if (!IsWide(first)) return std::string_view(&first, 1);
  return std::string_view(wide_[row - 1][column - 1],
                          static_cast<std::size_t>(Utf8Length(static_cast<unsigned char>(first))));
}

std::string_view ScreenModel::RowView(int row) const {
  row = Clamp(row, 1, ScreenRows);
  return std::string_view(cells_[row - 1], ScreenColumns);
}

}  // namespace kesp
