// The kesp-support command: from a best tree and its bootstrap trees, through one run of
// kesp, to the annotated tree, the table of conflicting clusters and the report.
#ifndef KESP_SUPPORT_SUPPORT_COMMAND_H_
#define KESP_SUPPORT_SUPPORT_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace kesp_support {

struct SupportOptions {
  std::string bestPath;            // BEST
  std::vector<std::string> files;  // TREES
  std::string prefix;              // -o: empty for BEST's name without its last extension
  std::string taxaPath;            // --taxa
  bool rooted = false;
  bool jackknife = false;
  bool perFile = false;
  long burnin = 0;
  bool figure = true;      // --no-figure: no PREFIX.svg
  bool cladogram = false;  // --cladogram: the figure without branch lengths
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name; false with a message in *error.
bool ParseSupportOptions(const std::vector<std::string>& args, SupportOptions* options,
                         std::string* error);

// BEST's name without its last extension: "run/primates.treefile" gives "run/primates".
std::string DefaultPrefix(const std::string& bestPath);

// Runs the command with its messages on err ("kesp-support: ..."). Returns 0 when every
// output was written, 1 for an error of its own (nothing written under PREFIX), or kesp's
// exit status when kesp stopped.
int RunSupport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SUPPORT_COMMAND_H_
