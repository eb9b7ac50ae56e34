// The one process runner of the tests: starts a program with text on its standard input, in
// stages when it must wait for what the program shows, collects its outputs, and gives its exit
// status, time and peak memory. Each run has a process group of its own, killed whole at the
// deadline (so that wrappers and the program they start go together).
#ifndef KESP_TESTS_PROCESS_RUNNER_H_
#define KESP_TESTS_PROCESS_RUNNER_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kesp::test {

// Once the standard output holds `waitFor` (behind where the previous stage's text was found),
// `action` runs with the process id, then `input` is typed.
struct Stage {
  std::string waitFor;
  std::function<void(pid_t)> action;
  std::string input;
};

struct ProcessRun {
  std::vector<std::string> argv;  // argv[0] is looked for on the PATH when it holds no '/'
  std::string input;              // typed at once
  std::vector<Stage> stages;      // then these, in order
  // The standard input stays open until the program ends (else it is closed after the input of
  // the last stage).
  bool inputOpenToTheEnd = false;
  bool collectErrors = false;  // the standard error into `err`; else it is the test's own
  int timeoutSeconds = 60;
};

struct ProcessResult {
  int exitStatus = -1;        // exit status, or 128 + signal number when killed by a signal
  bool timedOut = false;      // killed at the deadline
  bool allStagesSeen = true;  // every stage's text appeared before the output ended
  std::string out;            // standard output
  std::string err;            // standard error, when collected
  double seconds = 0;         // from the start to the end of the process
  long maxRssKb = 0;          // peak resident memory of the process and its descendants
};

ProcessResult RunProcess(const ProcessRun& run);
// Runs argv[0] with the arguments argv[1..] in the current directory, `input` on its standard
// input (closed after it), and collects both outputs; kills it after timeoutSeconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds = 60);

}  // namespace kesp::test

#endif  // KESP_TESTS_PROCESS_RUNNER_H_
