// The plain device, the break key and the line input the devices share.
#include <errno.h>
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstring>
#include <utility>

#include "console/console_device.h"
#include "text/file_system.h"

namespace kesp {

namespace {

// The break key's flag, set by the signal handler, and whether the handler is installed (once
// per process): signal state, the one kind kept at file scope beside the environment. The
// flags are lock-free atomics, so that a handler may set them and any thread read them.
static_assert(std::atomic<int>::is_always_lock_free, "the signal flags need lock-free atomics");
std::atomic<int> breakKeyFlag{0};
bool breakKeyInstalled = false;

extern "C" void OnBreakKey(int) {
  breakKeyFlag = 1;
}

std::atomic<int> resizeFlag{0};
bool resizeInstalled = false;

extern "C" void OnResize(int) {
  resizeFlag = 1;
}

}  // namespace

void InstallBreakKey() {
  if (breakKeyInstalled) return;
  breakKeyInstalled = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnBreakKey;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a pending read is interrupted
  struct sigaction previous;
  sigaction(SIGINT, &action, &previous);
  // A process started with SIGINT ignored gets that setting back. breakKeyInstalled stays true, so
  // later calls change nothing.
  if (previous.sa_handler == SIG_IGN) sigaction(SIGINT, &previous, nullptr);
}

bool BreakKeyPressed() {
  return breakKeyFlag != 0;
}

bool TakeBreakKey() {
  return breakKeyFlag.exchange(0) != 0;
}

void InstallResizeSignal() {
  if (resizeInstalled) return;
  resizeInstalled = true;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGWINCH, &action, nullptr);
}

bool TakeResize() {
  return resizeFlag.exchange(0) != 0;
}

bool WaitForInput(int fd, bool wakeOnResize) {
  // FD_SET with a descriptor outside 0 to FD_SETSIZE - 1 would write outside the set, so such a
  // descriptor skips the wait.
  if (fd < 0 || fd >= FD_SETSIZE) return true;  // the read alone (interrupted by SIGINT)
  sigset_t awaited, previous;
  sigemptyset(&awaited);
  sigaddset(&awaited, SIGINT);
  if (wakeOnResize) sigaddset(&awaited, SIGWINCH);
  // Blocked before the flags are checked: a signal that comes between the check and pselect stays
  // pending until pselect puts the old mask in place, and then ends the wait at once.
  sigprocmask(SIG_BLOCK, &awaited, &previous);
  bool readable = false;
  // A flag already set gives false even when input is ready. Another handled signal only makes
  // pselect fail with EINTR, and the loop waits again with a newly filled set.
  while (!BreakKeyPressed() && !(wakeOnResize && resizeFlag != 0)) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    // SIGINT (and SIGWINCH) are let through only while waiting, so a Ctrl-C (or a resize)
    // after the check ends the wait.
    int n = pselect(fd + 1, &set, nullptr, nullptr, nullptr, &previous);
    if (n > 0) {
      readable = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      readable = true;  // let the read itself report the failure
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return readable;
}

// --- PlainForm ---

void PlainForm::Text(std::string& out, std::string_view text) {
  for (char c : text) {
    // The LF of a CR LF pair was already answered by its CR, also when the two come in separate
    // calls: "a\r" and then "\nb" give one line end. Clearing the flag makes a second LF count
    // again, so "\r\n\n" gives two.
    if (c == '\n' && afterReturn_) {
      afterReturn_ = false;
      continue;
    }
    afterReturn_ = c == '\r';
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      midLine_ = false;
    } else {
      out += c;
      midLine_ = true;
    }
  }
}

void PlainForm::EndLine(std::string& out) {
  afterReturn_ = false;
  if (midLine_) out += "\r\n";
  midLine_ = false;
}

// The line is appended without passing through Text, so it must hold no line ends of its own.
// EndLine has already left both flags clear, which is right again after the closing CR LF.
void PlainForm::Line(std::string& out, std::string_view line) {
  EndLine(out);
  out += line;
  out += "\r\n";
}

void PlainForm::Echo(std::string& out, std::string_view answer) {
  afterReturn_ = false;
  Text(out, answer);
  out += "\r\n";
  afterReturn_ = false;
  midLine_ = false;
}

// --- LineReader ---

void ShowControlsAsOpen(std::string& line) {
  for (char& c : line) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and so below 32; the cast
    // keeps such bytes from turning into '?'.
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
}

namespace {

LineResult EndOfLine(std::string& line) {
  // The order matters: the CR goes before the cut, so 1000 characters and a CR keep all 1000, and
  // before the control characters are replaced, or it would end the answer as '?'.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > MaxTypedLine) line.resize(MaxTypedLine);
  ShowControlsAsOpen(line);
  return LineResult::line;
}

}  // namespace

LineResult LineReader::Next(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    while (position_ < filled_) {
      char c = buffer_[position_++];
      if (c == '\n') return EndOfLine(line);
      any = true;
      if (line.size() < MaxTypedLine + 1) line += c;  // one more for a CR before the LF
    }
    if (end_) break;
    if (TakeBreakKey()) return LineResult::breakKey;
    // Without wakeOnResize a false result can only mean the break key. The flag is taken here so
    // that one press ends one read and not the next one too.
    if (!WaitForInput(fd_)) {
      TakeBreakKey();
      return LineResult::breakKey;
    }
    ssize_t n = read(fd_, buffer_, sizeof buffer_);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      end_ = true;  // a failing input ends like an empty one
    } else if (n == 0) {
      end_ = true;
    } else {
      position_ = 0;
      filled_ = static_cast<std::size_t>(n);
    }
  }
  return any ? EndOfLine(line) : LineResult::endOfInput;
}

// --- The progress line ---

namespace {

// The parts of a progress line behind the label, each made at `out` and giving its length:
// the tree's digits ("12"), then a blank and the replicate in parentheses (" (3)").
std::size_t FormTreeNumber(char* out, std::uint32_t tree) {
  return static_cast<std::size_t>(std::to_chars(out, out + 10, tree).ptr - out);
}

std::size_t FormReplicatePart(char* out, std::int32_t replicate) {
  out[0] = ' ';
  out[1] = '(';
  char* end = std::to_chars(out + 2, out + 2 + 11, replicate).ptr;
  *end++ = ')';
  return static_cast<std::size_t>(end - out);
}

struct ProgressForm {
  std::size_t treeEnd = 0;  // behind the tree's digits
  std::size_t length = 0;
};

ProgressForm FormProgressParts(char* out, std::uint32_t tree, std::int32_t replicate) {
  std::memcpy(out, ProgressLabel.data(), ProgressLabel.size());
  ProgressForm form;
  form.treeEnd = ProgressLabel.size() + FormTreeNumber(out + ProgressLabel.size(), tree);
  form.length = form.treeEnd + FormReplicatePart(out + form.treeEnd, replicate);
  return form;
}

}  // namespace

std::size_t FormProgressLine(char* out, std::uint32_t tree, std::int32_t replicate) {
  return FormProgressParts(out, tree, replicate).length;
}

std::string_view ProgressLines::Next(std::uint32_t tree, std::int32_t replicate) {
  if (formed_ && tree == tree_ + 1 && tree % 10 != 0) {
    ++line_[treeEnd_ - 1];  // the last digit goes up by one, no carry
    if (replicate != replicate_)
      length_ = treeEnd_ + FormReplicatePart(line_ + treeEnd_, replicate);
  } else {
    const ProgressForm form = FormProgressParts(line_, tree, replicate);
    treeEnd_ = form.treeEnd;
    length_ = form.length;
  }
  tree_ = tree;
  replicate_ = replicate;
  formed_ = true;
  return std::string_view(line_, length_);
}

// --- The plain device ---

namespace {

constexpr std::size_t PlainBufferSize = 1 << 16;

class PlainDevice : public ConsoleDevice {
 public:
  PlainDevice(int inputFd, int outputFd) : input_(inputFd), outputFd_(outputFd) {
    pending_.reserve(PlainBufferSize + 256);
  }
  ~PlainDevice() override { WriteOut(); }

  void ConsoleText(std::string_view text) override { Add(text); }
  void StandardText(std::string_view text) override { Add(text); }
  void WindowCleared() override { form_.EndLine(pending_); }
  void ProgressLine(std::string_view line) override {
    form_.Line(pending_, line);
    if (pending_.size() >= PlainBufferSize) WriteOut();
  }
  std::size_t ShowProgressRun(const ProgressRun& run) override {
    ProgressLines lines;
    std::size_t shown = 0;
    for (; shown < run.count; ++shown) {
      if (BreakKeyPressed()) break;
      const std::uint32_t tree = run.firstTree + static_cast<std::uint32_t>(shown);
      form_.Line(pending_, lines.Next(tree, run.replicates[shown]));
      if (pending_.size() >= PlainBufferSize) {
        WriteOut();
        ++shown;
        break;
      }
    }
    return shown;
  }
  LineResult ReadLine(ScreenModel&, std::string& line) override {
    WriteOut();
    LineResult result = input_.Next(line);
    if (result == LineResult::line) form_.Echo(pending_, line);
    return result;
  }
  bool EchoesIntoModel() const override { return false; }
  void Refresh(const ScreenModel&, bool now) override {
    if (now) WriteOut();
  }
  bool ShowsModel() const override { return false; }
  void Restore() override { WriteOut(); }
  int OutputFailure() const override { return failure_; }

 private:
  void Add(std::string_view text) {
    form_.Text(pending_, text);
    if (pending_.size() >= PlainBufferSize) WriteOut();
  }
  void WriteOut() {
    int code = WriteAll(outputFd_, pending_.data(), pending_.size());
    // The first failure is kept, since later writes may fail differently. The buffer is emptied
    // even then, so text that could not be written is not tried again.
    if (failure_ == 0) failure_ = code;
    pending_.clear();
  }

  LineReader input_;
  int outputFd_;
  int failure_ = 0;
  std::string pending_;
  PlainForm form_;
};

}  // namespace

std::unique_ptr<ConsoleDevice> MakePlainDevice(int inputFd, int outputFd) {
  return std::make_unique<PlainDevice>(inputFd, outputFd);
}

std::unique_ptr<ConsoleDevice> OpenConsoleDevice() {
  InstallBreakKey();
  // Only standard output decides: with answers from a pipe and output on a terminal, the terminal
  // device is still chosen.
  if (isatty(1)) return MakeTerminalDevice(0, 1);
  return MakePlainDevice(0, 1);
}

}  // namespace kesp
