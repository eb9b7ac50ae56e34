#include "support/kesp_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kesp_support {
namespace {

// Bytes of the end of kesp's console output that are kept.
constexpr std::size_t kConsoleKept = 65536;
// Bytes of kesp's console output the pipe may hold.
constexpr int kPipeRoom = 1 << 20;

// The kesp that runs (0 when none does), and whether the job is ending by a signal (no kesp
// is started then). The process id is let go only once kesp is reaped, under the lock, so
// that a signal passed on never meets another process of the same id.
std::mutex kespLock;
pid_t runningKesp = 0;
bool ending = false;

// The signal that kesp's run sets aside: a kesp that stops before reading every answer must
// not end this program by SIGPIPE.
class SetAsideSignals {
 public:
  void Ignore() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe_);
  }
  // The signals as they were before Ignore.
  void Restore() const { sigaction(SIGPIPE, &previousPipe_, nullptr); }

 private:
  struct sigaction previousPipe_ = {};
};

// In the child: kesp started in folder on the pipes' ends, meeting the signals as this
// program met them, or the child's end with status 127.
[[noreturn]] void BecomeKesp(const std::string& program, const std::string& folder,
                             const int toChild[2], const int fromChild[2],
                             const SetAsideSignals& signals) {
  dup2(toChild[0], 0);
  dup2(fromChild[1], 1);
  dup2(fromChild[1], 2);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
  if (chdir(folder.c_str()) != 0) _exit(127);
  signals.Restore();  // kesp meets the signals as this program met them
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  char* argv[] = {const_cast<char*>("kesp"), nullptr};
  execv(program.c_str(), argv);
  _exit(127);
}

// The answers written to kesp as it takes them, and its console output read until it closes
// it; the end of that output is kept in *console. Both ends are closed on return.
void TalkToKesp(int inFd, int outFd, const std::string& answers, std::string* console) {
  fcntl(inFd, F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  bool outOpen = true;
  while (outOpen) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    int ready = poll(fds, inFd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[65536];
      ssize_t got = read(outFd, buffer, sizeof buffer);
      if (got > 0) {
        // Only the end matters (a stop's runtime error line): a long run's progress lines
        // are let go.
        if (console->size() > 2 * kConsoleKept) {
          console->erase(0, console->size() - kConsoleKept);
        }
        console->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        outOpen = false;
      }
    }
    if (inFd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, answers.data() + sent, answers.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) sent = answers.size();
      if (sent >= answers.size()) {
        close(inFd);
        inFd = -1;
      }
    }
  }
  if (inFd >= 0) close(inFd);
  close(outFd);
}

// kesp's last "Runtime error ..." line in its console output, or empty.
std::string ErrorLineOf(const std::string& console) {
  std::size_t at = console.rfind("Runtime error ");
  if (at == std::string::npos) return "";
  std::size_t end = console.find_first_of("\r\n", at);
  return console.substr(at, end == std::string::npos ? end : end - at);
}

}  // namespace

bool SignalRunningKesp(int signal) {
  std::lock_guard<std::mutex> lock(kespLock);
  ending = true;
  if (runningKesp <= 0) return false;
  kill(runningKesp, signal);
  return true;
}

std::string FindKesp(std::string* error) {
  const char* chosen = std::getenv("KESP_PROGRAM");
  std::string program;
  if (chosen != nullptr && chosen[0] != '\0') {
    program = chosen;
  } else {
    char self[4096];
    ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
    if (got <= 0) {
      *error = "cannot find its own folder to find kesp beside it";
      return "";
    }
    std::string path(self, static_cast<std::size_t>(got));
    std::size_t slash = path.rfind('/');
    program = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/kesp";
  }
  if (access(program.c_str(), X_OK) != 0) {
    *error = program + ": cannot run kesp: " + std::strerror(errno);
    return "";
  }
  // kesp runs in another folder, where a relative name would not find it.
  char* absolute = realpath(program.c_str(), nullptr);
  if (absolute != nullptr) {
    program = absolute;
    free(absolute);
  }
  return program;
}

std::string KespAnswers(const std::string& treeFile, const std::string& splitFile, bool rooted,
                        std::size_t splitCount) {
  std::string answers = treeFile + "\nreport.txt\n";
  answers += rooted ? "y\n" : "n\n";
  answers += "f\n" + splitFile + "\n";
  for (std::size_t k = 0; k < splitCount; ++k) answers += "\n";  // "Hit ENTER to continue"
  return answers;
}

KespOutcome RunKesp(const std::string& program, const std::string& folder,
                    const std::string& answers) {
  KespOutcome outcome;
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0) return outcome;
  if (pipe(fromChild) != 0) {
    close(toChild[0]);
    close(toChild[1]);
    return outcome;
  }
  // Room in the pipe for a few milliseconds of kesp's progress lines, so that kesp seldom
  // waits for this program to read them (a smaller pipe is kept where the system refuses).
  fcntl(fromChild[0], F_SETPIPE_SZ, kPipeRoom);
  SetAsideSignals signals;
  signals.Ignore();
  std::unique_lock<std::mutex> lock(kespLock);
  pid_t pid = ending ? -1 : fork();
  if (pid < 0) {
    lock.unlock();
    signals.Restore();
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
    return outcome;
  }
  if (pid == 0) BecomeKesp(program, folder, toChild, fromChild, signals);
  runningKesp = pid;
  lock.unlock();
  outcome.started = true;
  close(toChild[0]);
  close(fromChild[1]);
  TalkToKesp(toChild[1], fromChild[0], answers, &outcome.console);
  // Its end awaited first and its id let go under the lock before it is reaped.
  siginfo_t ended = {};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  lock.lock();
  runningKesp = 0;
  lock.unlock();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  signals.Restore();
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.errorLine = ErrorLineOf(outcome.console);
  return outcome;
}

}  // namespace kesp_support
