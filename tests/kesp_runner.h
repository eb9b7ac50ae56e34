// The built kesp binary run in plain mode through the process runner: answers on its standard
// input, its standard output collected, its exit status returned.
#ifndef KESP_TESTS_KESP_RUNNER_H_
#define KESP_TESTS_KESP_RUNNER_H_

#include <signal.h>
#include <unistd.h>

#include <string>

#include "tests/process_runner.h"

namespace kesp::test {

struct RunResult {
  int exitStatus = -1;  // the process's exit status, or 128 + signal when killed by one
  std::string output;   // everything it wrote to standard output
};

// Runs `binary` in the current directory with `answers` on its standard input (closed after
// them), waiting at most `timeoutSeconds`.
inline RunResult RunKesp(const std::string& answers, int timeoutSeconds = 60,
                         const std::string& binary = KESP_BINARY) {
  ProcessRun run;
  run.argv = {binary};
  run.input = answers;
  run.timeoutSeconds = timeoutSeconds;
  ProcessResult r = RunProcess(run);
  return {r.exitStatus, r.out};
}

// Runs it with `answers` written, then waits until its output holds `waitFor`, then sends it
// `signalNumber` with its standard input still open.
inline RunResult RunKespAndSignal(const std::string& answers, const std::string& waitFor,
                                  int signalNumber, int timeoutSeconds = 60) {
  // Once the text shows, the program is given a moment to reach its read of the next answer.
  Stage signal{waitFor,
               [signalNumber](pid_t pid) {
                 usleep(200 * 1000);
                 kill(pid, signalNumber);
               },
               ""};
  ProcessRun run;
  run.argv = {KESP_BINARY};
  run.input = answers;
  run.stages = {signal};
  run.inputOpenToTheEnd = true;
  run.timeoutSeconds = timeoutSeconds;
  ProcessResult r = RunProcess(run);
  return {r.exitStatus, r.out};
}

}  // namespace kesp::test

#endif  // KESP_TESTS_KESP_RUNNER_H_
