// The terminal device: draws the screen model with cursor addressing, cell by cell where it
// changed, and reads answers key by key with its own echo into the model.
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/console_device.h"
#include "text/file_system.h"

namespace kesp {

namespace {

// What the signal handlers and the exit hook need to give the terminal back.
struct termios savedMode;
volatile std::sig_atomic_t modeFd = -1;  // the terminal in our mode, -1 when none
volatile std::sig_atomic_t drawFd = 1;

constexpr char ShowCursor[] = "\x1b[?25h";
constexpr char HideCursor[] = "\x1b[?25l";

void GiveTerminalBack() {
  int fd = modeFd;
  if (fd < 0) return;
  modeFd = -1;
  tcsetattr(fd, TCSANOW, &savedMode);
  ssize_t ignored = write(drawFd, ShowCursor, sizeof ShowCursor - 1);
  (void)ignored;
}

extern "C" void OnEndSignal(int signal) {
  GiveTerminalBack();
  // The handler was reset to the default action: the signal ends the process as it would have.
  raise(signal);
}

extern "C" void GiveTerminalBackAtExit() {
  GiveTerminalBack();
}

// Takes the terminal of fd into non-canonical, no-echo mode; the break key stays a signal,
// the suspend key is switched off.
bool EnterKeyMode(int fd) {
  if (tcgetattr(fd, &savedMode) != 0) return false;
  struct termios mode = savedMode;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL));
  mode.c_lflag |= ISIG;
  mode.c_iflag &= static_cast<tcflag_t>(~ICRNL);  // Enter gives CR, so a pasted CR LF is one
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(GiveTerminalBackAtExit);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  }
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  modeFd = fd;
  return true;
}

// The bytes a cell is drawn with: printable ASCII as it is, a UTF-8 character of the model as
// its bytes, anything else as '?'.
std::string_view Drawn(std::string_view cell) {
  if (cell.size() > 1) return cell;
  unsigned char u = static_cast<unsigned char>(cell[0]);
  return u >= 32 && u < 127 ? cell : std::string_view("?");
}

long long MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Drawing between two waits is held back to one draw per this many milliseconds.
constexpr long long DrawInterval = 33;
// Unchanged cells between two changed ones that are rewritten rather than skipped.
constexpr int MaxRewrittenGap = 4;

// The bytes (1..4) of the UTF-8 character that `lead` begins; 1 for any other byte.
int CharacterLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}
bool IsContinuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Which rows of the model a terminal of `rows` x `columns` shows, and where. A terminal of
// 80 x 25 or more shows the model as it is, in its top left corner. A smaller one keeps the
// PromptArea whole at its bottom (or, with fewer than 14 rows, the rows of it around the
// cursor), above it one line that says the screen wants 80 x 25, and above that as many of the
// banner's rows as fit; columns beyond the terminal's are cut. At 80 x 24 the banner's ten text
// rows stay and its two empty rows give way to the line.
struct Layout {
  int rows = ScreenRows;        // terminal rows drawn
  int columns = ScreenColumns;  // terminal columns drawn
  bool whole = true;            // the model as it is
  int bannerRows = 0;           // model rows 1..bannerRows on terminal rows 1..bannerRows
  int noticeRow = 0;            // the terminal row of the line, 0 for none
  int promptRow = 0;            // the terminal row of model row promptModelRow
  int promptModelRow = PromptTop;
  int promptRows = 0;  // model rows shown from promptModelRow

  // The model row that terminal row `row` shows, 0 for the notice line.
  int ModelRow(int row) const {
    if (whole) return row;
    if (row <= bannerRows) return row;
    if (row == noticeRow) return 0;
    return promptModelRow + (row - promptRow);
  }
  // The terminal row that shows model row `row`, or the nearest one shown.
  int TerminalRow(int row) const {
    if (whole) return row;
    if (row <= bannerRows) return row;
    if (row < promptModelRow) return noticeRow > 0 ? noticeRow : promptRow;
    if (row >= promptModelRow + promptRows) return rows;
    return promptRow + (row - promptModelRow);
  }
};

Layout LayoutFor(int rows, int columns, int cursorRow) {
  Layout layout;
  if (rows <= 0 || columns <= 0 || (rows >= ScreenRows && columns >= ScreenColumns)) {
    return layout;
  }
  layout.whole = false;
  layout.rows = std::min(rows, ScreenRows);
  layout.columns = std::min(columns, ScreenColumns);
  const int promptHeight = PromptBottom - PromptTop + 1;
  layout.promptRows = layout.rows >= 2 ? std::min(promptHeight, layout.rows - 1) : 1;
  layout.noticeRow = layout.rows >= 2 ? layout.rows - layout.promptRows : 0;
  layout.bannerRows = std::max(0, std::min(PromptTop - 2, layout.noticeRow - 1));
  if (layout.noticeRow > 0) layout.noticeRow = layout.bannerRows + 1;
  layout.promptRow = layout.rows - layout.promptRows + 1;
  layout.promptModelRow = PromptTop;
  if (layout.promptRows < promptHeight) {
    layout.promptModelRow = std::clamp(cursorRow - layout.promptRows + 1, PromptTop,
                                       PromptBottom - layout.promptRows + 1);
  }
  return layout;
}

class TerminalDevice : public ConsoleDevice {
 public:
  TerminalDevice(int inputFd, int outputFd)
      : inputFd_(inputFd), outputFd_(outputFd), lines_(inputFd) {
    drawFd = outputFd;
    keyMode_ = isatty(inputFd) && EnterKeyMode(inputFd);
    if (isatty(outputFd)) InstallResizeSignal();
    TakeResize();
    TakeSize();
    ClearShown();
    buffer_.reserve(16384);
    Send(ClearScreen, sizeof ClearScreen - 1);
  }
  ~TerminalDevice() override { Restore(); }

  void ConsoleText(std::string_view) override {}
  void StandardText(std::string_view) override {}
  void WindowCleared() override {}
  void ProgressLine(std::string_view) override {}
  bool EchoesIntoModel() const override { return true; }

  void Refresh(const ScreenModel& screen, bool now) override {
    if (!now && MonotonicMilliseconds() - lastDraw_ < DrawInterval) return;
    Draw(screen);
  }

  LineResult ReadLine(ScreenModel& screen, std::string& line) override;

  int OutputFailure() const override { return failure_; }

  void Restore() override {
    if (restored_) return;
    restored_ = true;
    if (keyMode_) GiveTerminalBack();
    if (cursorColumn_ != 1) Send("\r\n", 2);
  }

 private:
  static constexpr char ClearScreen[] = "\x1b[H\x1b[2J";

  void Send(const char* data, std::size_t size) {
    int code = WriteAll(outputFd_, data, size);
    if (failure_ == 0) failure_ = code;
  }
  // The terminal's size now (0 x 0 when it tells none, as a file does).
  void TakeSize() {
    struct winsize size;
    std::memset(&size, 0, sizeof size);
    if (ioctl(outputFd_, TIOCGWINSZ, &size) != 0) std::memset(&size, 0, sizeof size);
    terminalRows_ = size.ws_row;
    terminalColumns_ = size.ws_col;
  }
  void ClearShown() {
    std::memset(shown_, ' ', sizeof shown_);
    std::memset(shownWide_, 0, sizeof shownWide_);
  }
  // After a resize the terminal is cleared and drawn anew from the model.
  void Redraw() {
    TakeSize();
    ClearShown();
    Send(ClearScreen, sizeof ClearScreen - 1);
    cursorRow_ = cursorColumn_ = 1;
  }
  // The text of terminal row `row`: `cells` cells of the model row, or the notice line.
  void DrawRow(const ScreenModel& screen, const Layout& layout, int row);
  bool SameCell(std::string_view cell, int row, int column) const;
  void Draw(const ScreenModel& screen);
  void MoveTo(int row, int column);
  void EraseLast(ScreenModel& screen, std::string& line);
  void EraseWord(ScreenModel& screen, std::string& line);

  int inputFd_, outputFd_;
  int failure_ = 0;       // the code of the first failed write
  bool keyMode_ = false;  // answers are typed at this terminal, key by key
  bool restored_ = false;
  LineReader lines_;  // answers from a redirected standard input
  char keys_[256];    // keys read but not yet taken (typed ahead)
  std::size_t keyPosition_ = 0, keyCount_ = 0;
  bool afterReturn_ = false;  // the last key taken was a CR
  int terminalRows_ = 0, terminalColumns_ = 0;
  char shown_[ScreenRows][ScreenColumns];  // what the terminal shows, by its rows
  char shownWide_[ScreenRows][ScreenColumns][4];
  int cursorRow_ = 1, cursorColumn_ = 1;  // where the terminal's cursor stands
  long long lastDraw_ = 0;
  std::string buffer_;
};

void TerminalDevice::MoveTo(int row, int column) {
  char number[16];
  buffer_ += "\x1b[";
  buffer_.append(number, std::to_chars(number, number + sizeof number, row).ptr);
  buffer_ += ';';
  buffer_.append(number, std::to_chars(number, number + sizeof number, column).ptr);
  buffer_ += 'H';
}

bool TerminalDevice::SameCell(std::string_view cell, int row, int column) const {
  if (cell[0] != shown_[row - 1][column - 1]) return false;
  return cell.size() == 1 ||
         std::memcmp(cell.data(), shownWide_[row - 1][column - 1], cell.size()) == 0;
}

void TerminalDevice::DrawRow(const ScreenModel& screen, const Layout& layout, int row) {
  // The notice of a small terminal, padded with blanks; else the model row's cells.
  char notice[ScreenColumns];
  std::memset(notice, ' ', sizeof notice);
  const int modelRow = layout.ModelRow(row);
  if (modelRow == 0) {
    std::string text = "KESP wants a screen of 80 x 25";
    const std::string size = " (this one is " + std::to_string(terminalColumns_) + " x " +
                             std::to_string(terminalRows_) + ")";
    // The size of this terminal only where the whole line fits.
    if (text.size() + size.size() <= static_cast<std::size_t>(layout.columns)) text += size;
    std::memcpy(notice, text.data(), std::min(text.size(), sizeof notice));
  }
  auto cellAt = [&](int column) {
    return modelRow == 0 ? std::string_view(&notice[column - 1], 1)
                         : screen.CellText(modelRow, column);
  };
  if (modelRow > 0 && std::memcmp(screen.RowView(modelRow).data(), shown_[row - 1],
                                  static_cast<std::size_t>(layout.columns)) == 0) {
    bool wide = false;
    for (int column = 1; column <= layout.columns && !wide; ++column) {
      wide = cellAt(column).size() > 1;
    }
    if (!wide) return;
  }
  int column = 1;
  while (column <= layout.columns) {
    if (SameCell(cellAt(column), row, column)) {
      ++column;
      continue;
    }
    int last = column;
    for (int j = column + 1; j <= layout.columns && j - last <= MaxRewrittenGap; ++j) {
      if (!SameCell(cellAt(j), row, j)) last = j;
    }
    MoveTo(row, column);
    for (int j = column; j <= last; ++j) {
      std::string_view cell = cellAt(j);
      buffer_ += Drawn(cell);
      shown_[row - 1][j - 1] = cell[0];
      if (cell.size() > 1) std::memcpy(shownWide_[row - 1][j - 1], cell.data(), cell.size());
    }
    column = last + 1;
  }
}

void TerminalDevice::Draw(const ScreenModel& screen) {
  lastDraw_ = MonotonicMilliseconds();
  if (TakeResize()) Redraw();
  const Layout layout = LayoutFor(terminalRows_, terminalColumns_, screen.CursorRow());
  buffer_.clear();
  buffer_ += HideCursor;
  const std::size_t start = buffer_.size();
  for (int row = 1; row <= layout.rows; ++row) DrawRow(screen, layout, row);
  const bool cellsChanged = buffer_.size() > start;
  const int cursorRow = layout.TerminalRow(screen.CursorRow());
  const int cursorColumn = std::min(screen.CursorColumn(), layout.columns);
  const bool cursorMoved = cursorRow != cursorRow_ || cursorColumn != cursorColumn_;
  if (!cellsChanged && !cursorMoved) return;
  cursorRow_ = cursorRow;
  cursorColumn_ = cursorColumn;
  MoveTo(cursorRow_, cursorColumn_);
  if (cellsChanged) {
    buffer_ += ShowCursor;
    Send(buffer_.data(), buffer_.size());
  } else {
    Send(buffer_.data() + start, buffer_.size() - start);
  }
}

void TerminalDevice::EraseLast(ScreenModel& screen, std::string& line) {
  // A character of several bytes (UTF-8) goes as a whole, as it has one cell.
  while (line.size() > 1 && IsContinuation(line.back())) line.pop_back();
  line.pop_back();
  screen.Backspace();
}

void TerminalDevice::EraseWord(ScreenModel& screen, std::string& line) {
  // As a Unix terminal does: the blanks before the cursor, then the word before them.
  while (!line.empty() && line.back() == ' ') EraseLast(screen, line);
  while (!line.empty() && line.back() != ' ') EraseLast(screen, line);
}

LineResult TerminalDevice::ReadLine(ScreenModel& screen, std::string& line) {
  line.clear();
  Draw(screen);
  if (!keyMode_) {
    LineResult result = lines_.Next(line);
    if (result == LineResult::line) screen.Put(line);
    return result;
  }
  int escape = 0;           // 1 after ESC, 2 inside the sequence of a cursor or function key
  std::size_t unshown = 0;  // bytes of a UTF-8 character typed but not yet echoed
  for (;;) {
    while (keyPosition_ < keyCount_) {
      char c = keys_[keyPosition_++];
      unsigned char u = static_cast<unsigned char>(c);
      const bool afterReturn = afterReturn_;
      afterReturn_ = c == '\r';
      if (unshown > 0 && !IsContinuation(c)) {
        // A character cut short is no character: its bytes are dropped.
        line.resize(line.size() - unshown);
        unshown = 0;
      }
      if (escape == 1) {
        // ESC '[' or ESC 'O' begins the sequence of a key; any other key after a lone ESC is
        // taken as it is, so a lone ESC does nothing.
        escape = 0;
        if (c == '[' || c == 'O') {
          escape = 2;
          continue;
        }
      } else if (escape == 2) {
        if (u >= 0x40 && u <= 0x7E) escape = 0;
        continue;
      }
      if (u == 27) {
        escape = 1;
      } else if (c == '\n' && afterReturn) {
        // the LF of a CR LF: the line ended at the CR
      } else if (c == '\r' || c == '\n') {
        return LineResult::line;
      } else if (u == 127 || u == 8) {
        if (!line.empty()) EraseLast(screen, line);
      } else if (u == 21) {
        while (!line.empty()) EraseLast(screen, line);  // Ctrl-U: the whole line
      } else if (u == 23) {
        EraseWord(screen, line);  // Ctrl-W: the last word
      } else if (u == 4) {
        if (line.empty()) return LineResult::endOfInput;  // Ctrl-D on an empty line
      } else if (u >= 128) {
        // UTF-8: the bytes of one character are echoed together, into one cell.
        if (IsContinuation(c) && unshown == 0) continue;  // begins no character: dropped
        if (unshown == 0 && line.size() + 4 > MaxTypedLine) continue;
        line += c;
        ++unshown;
        const std::size_t begin = line.size() - unshown;
        if (unshown ==
            static_cast<std::size_t>(CharacterLength(static_cast<unsigned char>(line[begin])))) {
          screen.Put(std::string_view(line).substr(begin));
          unshown = 0;
        }
      } else if (u >= 32 && line.size() < MaxTypedLine) {
        line += c;
        screen.Put(std::string_view(&c, 1));
      }
    }
    Draw(screen);
    if (TakeBreakKey()) return LineResult::breakKey;
    if (!WaitForInput(inputFd_, true)) {
      if (TakeBreakKey()) return LineResult::breakKey;
      continue;  // resized: the next Draw draws the screen anew
    }
    ssize_t n = read(inputFd_, keys_, sizeof keys_);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return LineResult::endOfInput;  // the terminal is gone
    keyPosition_ = 0;
    keyCount_ = static_cast<std::size_t>(n);
  }
}

}  // namespace

std::unique_ptr<ConsoleDevice> MakeTerminalDevice(int inputFd, int outputFd) {
  return std::make_unique<TerminalDevice>(inputFd, outputFd);
}

}  // namespace kesp
