// The kesp-support command: from a best tree and its bootstrap trees, through one run of
// kesp, to the annotated tree, the table of conflicting clusters and the report.
#ifndef KESP_SUPPORT_SUPPORT_COMMAND_H_
#define KESP_SUPPORT_SUPPORT_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace kesp_support {

// Runs the command with its messages on err ("kesp-support: ..."). Returns 0 when every
// output was written, 1 for an error of its own (nothing written under PREFIX), or kesp's
// exit status when kesp stopped.
int RunSupport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SUPPORT_COMMAND_H_
