// The terminal device: draws the screen model with cursor addressing, cell by cell where it
// changed, and reads answers key by key with its own echo into the model.
#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>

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
    action.sa_flags = SA_RESETHAND;
    for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  }
  if (tcsetattr(fd, TCSANOW, &mode) != 0) return false;
  modeFd = fd;
  return true;
}

// Cells are drawn as they are when printable ASCII, else as '?'.
char Printable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 32 && u < 127 ? c : '?';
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

class TerminalDevice : public ConsoleDevice {
 public:
  TerminalDevice(int inputFd, int outputFd)
      : inputFd_(inputFd), outputFd_(outputFd), lines_(inputFd) {
    drawFd = outputFd;
    keyMode_ = isatty(inputFd) && EnterKeyMode(inputFd);
    std::memset(shown_, ' ', sizeof shown_);
    buffer_.reserve(16384);
    static constexpr char clear[] = "\x1b[H\x1b[2J";
    Send(clear, sizeof clear - 1);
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
  void Send(const char* data, std::size_t size) {
    int code = WriteAll(outputFd_, data, size);
    if (failure_ == 0) failure_ = code;
  }
  void Draw(const ScreenModel& screen);
  void MoveTo(int row, int column);
  void EraseLast(ScreenModel& screen, std::string& line);

  int inputFd_, outputFd_;
  int failure_ = 0;       // the code of the first failed write
  bool keyMode_ = false;  // answers are typed at this terminal, key by key
  bool restored_ = false;
  LineReader lines_;  // answers from a redirected standard input
  char keys_[256];    // keys read but not yet taken (typed ahead)
  std::size_t keyPosition_ = 0, keyCount_ = 0;
  bool afterReturn_ = false;               // the last key taken was a CR
  char shown_[ScreenRows][ScreenColumns];  // what the terminal shows
  int cursorRow_ = 1, cursorColumn_ = 1;   // where the terminal's cursor stands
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

void TerminalDevice::Draw(const ScreenModel& screen) {
  lastDraw_ = MonotonicMilliseconds();
  buffer_.clear();
  buffer_ += HideCursor;
  const std::size_t start = buffer_.size();
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string_view cells = screen.RowView(row);
    char* shown = shown_[row - 1];
    if (std::memcmp(cells.data(), shown, ScreenColumns) == 0) continue;
    int column = 0;
    while (column < ScreenColumns) {
      if (cells[column] == shown[column]) {
        ++column;
        continue;
      }
      int last = column;
      for (int j = column + 1; j < ScreenColumns && j - last <= MaxRewrittenGap; ++j) {
        if (cells[j] != shown[j]) last = j;
      }
      MoveTo(row, column + 1);
      for (int j = column; j <= last; ++j) {
        buffer_ += Printable(cells[j]);
        shown[j] = cells[j];
      }
      column = last + 1;
    }
  }
  const bool cellsChanged = buffer_.size() > start;
  const bool cursorMoved =
      screen.CursorRow() != cursorRow_ || screen.CursorColumn() != cursorColumn_;
  if (!cellsChanged && !cursorMoved) return;
  cursorRow_ = screen.CursorRow();
  cursorColumn_ = screen.CursorColumn();
  MoveTo(cursorRow_, cursorColumn_);
  if (cellsChanged) {
    buffer_ += ShowCursor;
    Send(buffer_.data(), buffer_.size());
  } else {
    Send(buffer_.data() + start, buffer_.size() - start);
  }
}

void TerminalDevice::EraseLast(ScreenModel& screen, std::string& line) {
  // A character of several bytes (UTF-8) goes as a whole; each byte has a cell of its own.
  char removed;
  do {
    removed = line.back();
    line.pop_back();
    screen.Backspace();
  } while (!line.empty() && (static_cast<unsigned char>(removed) & 0xC0) == 0x80);
}

LineResult TerminalDevice::ReadLine(ScreenModel& screen, std::string& line) {
  line.clear();
  Draw(screen);
  if (!keyMode_) {
    LineResult result = lines_.Next(line);
    if (result == LineResult::line) screen.Put(line);
    return result;
  }
  int escape = 0;  // 1 after ESC, 2 inside the sequence of a cursor or function key
  for (;;) {
    while (keyPosition_ < keyCount_) {
      char c = keys_[keyPosition_++];
      unsigned char u = static_cast<unsigned char>(c);
      const bool afterReturn = afterReturn_;
      afterReturn_ = c == '\r';
      if (escape == 1) {
        escape = (c == '[' || c == 'O') ? 2 : 0;
      } else if (escape == 2) {
        if (u >= 0x40 && u <= 0x7E) escape = 0;
      } else if (u == 27) {
        escape = 1;
      } else if (c == '\n' && afterReturn) {
        // the LF of a CR LF: the line ended at the CR
      } else if (c == '\r' || c == '\n') {
        return LineResult::line;
      } else if (u == 127 || u == 8) {
        if (!line.empty()) EraseLast(screen, line);
      } else if (u == 4) {
        if (line.empty()) return LineResult::endOfInput;  // Ctrl-D on an empty line
      } else if (u >= 32 && line.size() < MaxTypedLine) {
        line += c;
        screen.Put(std::string_view(&c, 1));
      }
    }
    Draw(screen);
    if (TakeBreakKey()) return LineResult::breakKey;
    if (!WaitForInput(inputFd_)) {
      TakeBreakKey();
      return LineResult::breakKey;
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
