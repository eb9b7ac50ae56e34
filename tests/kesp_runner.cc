/*
 * Runs a program over two pipes, feeds it the answers, gathers its output until it ends or a
 * deadline passes, and reduces its end to one number. Both entry points go through Start,
 * WriteAll, Collect and Finish in that order, passing along one Child that holds the pid and the
 * pipe ends. Finish comes last, since it reaps the process and closes what is still open.
 */
#include "tests/kesp_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace kesp::test {
namespace {

// A pid of -1 means no process was started, which both callers test before using the descriptors.
struct Child {
  pid_t pid = -1;
  int input = -1;   // our end of its standard input
  int output = -1;  // our end of its standard output
};

Child Start(const std::string& binary) {
  int in[2];
  int out[2];
  Child child;
  if (pipe(in) != 0 || pipe(out) != 0) return child;
  child.pid = fork();
  if (child.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its copy of in[1], or it would never see the end of its own input.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  // With this write end still open here, read would never report the end of the output.
  close(out[1]);
  child.input = in[1];
  child.output = out[0];
  // Writing to a child that has exited then fails with -1, which ends WriteAll, instead of killing
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  return child;
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads the child's output until it ends, `until` appears, or the deadline passes; gives
// false at the deadline.
bool Collect(Child& child, std::string& output, const std::string& until,
             std::chrono::steady_clock::time_point deadline) {
  char buffer[65536];
  for (;;) {
    // Searching all the output so far also finds a text split across two reads.
    if (!until.empty() && output.find(until) != std::string::npos) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{child.output, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A timeout or interrupted poll goes back to the deadline check above.
    if (ready <= 0) continue;
    ssize_t n = read(child.output, buffer, sizeof buffer);
    if (n <= 0) return until.empty();
    output.append(buffer, static_cast<std::size_t>(n));
  }
}

int Finish(Child& child, bool timedOut) {
  // Killing comes first because waitpid would block on a program still running; SIGKILL then gives
  // 128 + 9 = 137.
  if (timedOut) kill(child.pid, SIGKILL);
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.output);
  if (child.input >= 0) close(child.input);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RunResult RunKesp(const std::string& answers, int timeoutSeconds, const std::string& binary) {
  RunResult result;
  Child child = Start(binary);
  if (child.pid <= 0) return result;
  WriteAll(child.input, answers);
  close(child.input);
  // Tells Finish that this end is already closed.
  child.input = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool finished = Collect(child, result.output, "", deadline);
  result.exitStatus = Finish(child, !finished);
  return result;
}

RunResult RunKespAndSignal(const std::string& answers, const std::string& waitFor, int signalNumber,
                           int timeoutSeconds) {
  RunResult result;
  Child child = Start(KESP_BINARY);
  if (child.pid <= 0) return result;
  WriteAll(child.input, answers);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool seen = Collect(child, result.output, waitFor, deadline);
  if (seen) {
    // Give the program a moment to reach its read of the next answer.
    usleep(200 * 1000);
    kill(child.pid, signalNumber);
  }
  // The same deadline covers both waits, and a text never seen leads to a kill.
  bool finished = seen && Collect(child, result.output, "", deadline);
  result.exitStatus = Finish(child, !finished);
  return result;
}

}  // namespace kesp::test
