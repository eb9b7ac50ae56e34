/*
 * Runs a program in its own process group and, in one poll loop, types its input while collecting
 * its output, so neither side stalls on a full pipe. Each stage waits for its text to appear, runs
 * its action and adds more input, which is typed before the next stage is looked for. The loop
 * ends when the output pipes close or the deadline passes; then the process is reaped and its
 * status, time and peak memory are recorded.
 */
#include "tests/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace kesp::test {

ProcessResult RunProcess(const ProcessRun& run) {
  ProcessResult result;
  int toChild[2], fromOut[2], fromErr[2] = {-1, -1};
  if (pipe(toChild) != 0 || pipe(fromOut) != 0) return result;
  if (run.collectErrors && pipe(fromErr) != 0) return result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first and kill(-pid)
    // reaches the program's own children too.
    setpgid(0, 0);
    dup2(toChild[0], 0);
    dup2(fromOut[1], 1);
    if (run.collectErrors) dup2(fromErr[1], 2);
    for (int fd : {toChild[0], toChild[1], fromOut[0], fromOut[1], fromErr[0], fromErr[1]}) {
      if (fd >= 0) close(fd);
    }
    std::vector<char*> args;
    for (const std::string& arg : run.argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  close(toChild[0]);
  close(fromOut[1]);
  if (fromErr[1] >= 0) close(fromErr[1]);
  signal(SIGPIPE, SIG_IGN);
  // A full pipe makes write fail with EAGAIN rather than block, so the loop can go on draining
  // output.
  fcntl(toChild[1], F_SETFL, O_NONBLOCK);

  std::string typed = run.input;  // everything to type so far
  std::size_t sent = 0;
  std::size_t stage = 0, searchFrom = 0;
  int inFd = toChild[1];
  bool outOpen = true, errOpen = fromErr[0] >= 0;
  const auto deadline = start + std::chrono::seconds(run.timeoutSeconds);
  for (;;) {
    // The stages whose text has appeared, once everything before them is typed.
    while (stage < run.stages.size() && sent == typed.size()) {
      std::size_t at = result.out.find(run.stages[stage].waitFor, searchFrom);
      if (at == std::string::npos) break;
      // The next search starts past this match: a 2-byte text found at 10 moves it to 12, so a
      // repeated prompt needs a new appearance.
      searchFrom = at + run.stages[stage].waitFor.size();
      if (run.stages[stage].action) run.stages[stage].action(pid);
      typed += run.stages[stage].input;
      ++stage;
    }
    // Closing gives the program end of input, but only once no stage can add more.
    if (inFd >= 0 && sent == typed.size() && stage == run.stages.size() && !run.inputOpenToTheEnd) {
      close(inFd);
      inFd = -1;
    }
    if (!outOpen && !errOpen) break;
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    const bool typing = inFd >= 0 && sent < typed.size();
    pollfd fds[3] = {{fromOut[0], static_cast<short>(outOpen ? POLLIN : 0), 0},
                     {fromErr[0], static_cast<short>(errOpen ? POLLIN : 0), 0},
                     {typing ? inFd : -1, POLLOUT, 0}};
    // Waking at least every 200 ms keeps the deadline checked while the program is silent.
    if (poll(fds, 3, 200) <= 0) continue;
    char buffer[1 << 16];
    for (int k = 0; k < 2; ++k) {
      bool& open = k == 0 ? outOpen : errOpen;
      std::string& text = k == 0 ? result.out : result.err;
      // A hang-up may arrive with bytes still in the pipe, so it is read until read gives 0.
      if (open && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          text.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          open = false;
        }
      }
    }
    if (typing && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(inFd, typed.data() + sent, typed.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      // Counting the rest as sent lets later stages still be matched against the output.
      if (put < 0 && errno != EAGAIN && errno != EINTR) sent = typed.size();  // it reads no more
    }
  }
  result.allStagesSeen = stage == run.stages.size();
  // Output that ended before every stage was seen may leave the program running, and wait4 would
  // block on it.
  if (!result.allStagesSeen && !result.timedOut) kill(-pid, SIGKILL);
  if (inFd >= 0) close(inFd);
  close(fromOut[0]);
  if (fromErr[0] >= 0) close(fromErr[0]);
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, as it also gives this child's resource usage.
  wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.maxRssKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
  return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds) {
  ProcessRun run;
  run.argv = argv;
  run.input = input;
  run.collectErrors = true;
  run.timeoutSeconds = timeoutSeconds;
  return RunProcess(run);
}

}  // namespace kesp::test
