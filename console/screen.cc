#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace kesp {

namespace {

int Clamp(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

}  // namespace

ScreenModel::ScreenModel() {
  std::memset(cells_, ' ', sizeof cells_);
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
    if (below >= left_) {
      std::memcpy(&Cell(row, left_), &Cell(row + 1, left_), width);
      int& extent = extent_[row - 1];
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
    std::size_t end = i;
    while (end < limit && text[end] != '\r' && text[end] != '\n') ++end;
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
      afterReturn_ = true;
    } else {
      afterReturn_ = false;
      PutChar(c);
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
  return std::string(RowView(row));
}

std::string_view ScreenModel::RowView(int row) const {
  row = Clamp(row, 1, ScreenRows);
  return std::string_view(cells_[row - 1], ScreenColumns);
}

}  // namespace kesp
