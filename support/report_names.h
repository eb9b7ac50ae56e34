// kesp's report as kesp-support writes it under PREFIX: kesp's own, byte for byte, but for the
// two lines of its header that name kesp's input files in the private folder, which name the
// user's files instead:
//   20 Trees input from trees.tre        20 Trees input from boot/primates.boottrees
//   5 splits from file splits.txt        5 splits from the best tree primates.treefile
// kesp's files are given names of such lengths that the named lines take the room of kesp's
// own where they can (their lengths together at most twice the 40 characters a prompt of
// kesp's takes): the report is then named where it stands, a few bytes written over, rather
// than copied whole.
#ifndef KESP_SUPPORT_REPORT_NAMES_H_
#define KESP_SUPPORT_REPORT_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

namespace kesp_support {

struct ReportNames {
  std::string kespTrees;   // the tree file as kesp is told it: "trees.tre", "trees____.tre"
  std::string kespSplits;  // the split file: "splits.txt"
  std::string trees;       // what the report names instead: TREES as given, joined by ", "
  std::string best;        // BEST as given
};

// The names of a job: the user's files as given on the command line, a line end inside a
// name shown as \n or \r so that each stays one line, and kesp's files in the private folder.
ReportNames NamesOfJob(const std::vector<std::string>& trees, const std::string& best);

// The text of a report's start with its line of the trees ("N Trees input from KESPTREES")
// and its line of the splits ("N splits from file KESPSPLITS") naming the user's files; only
// the first of each before the first split block ("*** "), and only a whole line (with its
// line end) is looked at. The rest stays as it is.
std::string NamedStart(std::string_view start, const ReportNames& names);

// The report at path named so: where it stands when the named start is as long as kesp's,
// else copied whole to the new file copyPath. *named is the file that then holds the named
// report (a report that is no plain file is left as it is). False with the system's reason in
// *error.
bool NameReport(const std::string& path, const std::string& copyPath, const ReportNames& names,
                std::string* named, std::string* error);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_NAMES_H_
