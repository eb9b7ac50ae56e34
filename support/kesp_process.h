// The run of the real kesp program in a folder of its own, answered through a pipe as a user
// in a script would answer it.
#ifndef KESP_SUPPORT_KESP_PROCESS_H_
#define KESP_SUPPORT_KESP_PROCESS_H_

#include <string>

namespace kesp_support {

struct KespOutcome {
  bool started = false;   // false when the program could not be run at all (*error says why)
  int status = -1;        // its exit status, or 128 + the signal that ended it
  std::string console;    // what it wrote to its standard output and error
  std::string errorLine;  // its "Runtime error NNN at ..." line, or empty
};

// The kesp program beside the running one (the KESP_PROGRAM environment variable, when set,
// names another). Empty with the reason in *error when there is none to run.
std::string FindKesp(std::string* error);

// The answers of one whole run over the tree file treeFile, report report.txt and the split
// file splitFile of splitCount splits, in the folder where kesp runs.
std::string KespAnswers(const std::string& treeFile, const std::string& splitFile, bool rooted,
                        std::size_t splitCount);

// Runs program in folder with answers on its standard input; waits for its end. kesp starts
// with no signal blocked, whatever this program blocks; it is not started (started false)
// once SignalRunningKesp has been called.
KespOutcome RunKesp(const std::string& program, const std::string& folder,
                    const std::string& answers);

// For the end of the job by a signal: passes the signal on to the kesp that RunKesp runs at
// this moment, and true, or false when none runs. No kesp is started after it.
bool SignalRunningKesp(int signal);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_KESP_PROCESS_H_
