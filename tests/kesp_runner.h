// Runs the built kesp binary in plain mode: answers on its standard input, its standard output
// collected, its exit status returned.
#ifndef KESP_TESTS_KESP_RUNNER_H_
#define KESP_TESTS_KESP_RUNNER_H_

#include <string>

namespace kesp::test {

struct RunResult {
  int exitStatus = -1;  // the process's exit status, or 128 + signal when killed by one
  std::string output;   // everything it wrote to standard output
};

// Runs `binary` in the current directory with `answers` on its standard input (closed after
// them), waiting at most `timeoutSeconds`.
RunResult RunKesp(const std::string& answers, int timeoutSeconds = 60,
                  const std::string& binary = KESP_BINARY);

// Runs it with `answers` written, then waits until its output holds `waitFor`, then sends it
// `signalNumber` with its standard input still open.
RunResult RunKespAndSignal(const std::string& answers, const std::string& waitFor, int signalNumber,
                           int timeoutSeconds = 60);

}  // namespace kesp::test

#endif  // KESP_TESTS_KESP_RUNNER_H_
