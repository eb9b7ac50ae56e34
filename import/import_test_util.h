// Helpers of the kesp-import tests: a scratch directory, whole-file reads and writes, a
// process runner, and the reading of a fixture.
#ifndef KESP_IMPORT_IMPORT_TEST_UTIL_H_
#define KESP_IMPORT_IMPORT_TEST_UTIL_H_

#include <set>
#include <string>
#include <vector>

namespace kesp_import::test {

// A fresh directory under the system's temporary directory, made the current directory for
// the object's life and removed with its files afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);  // empty when the file does not open
bool FileExists(const std::string& path);

// The count of the tests, apart from any reader of the programs: trees as sets of names.
using NameSet = std::set<std::string>;

struct ParsedTree {
  NameSet leaves;
  std::vector<NameSet> clusters;  // one per pair of parentheses but the outermost
};

// The trees of a Newick text: names plain or in single quotes, lengths after ':', labels
// after ')' and comments passed over.
std::vector<ParsedTree> NewickTrees(const std::string& text);

// An unrooted tree holds the split when a cluster is the split's inside or its outside.
bool HoldsSplit(const ParsedTree& tree, const NameSet& inside);

// A fixture file of import/testdata.
std::string Fixture(const std::string& name);
std::string FixturePath(const std::string& name);

struct ProcessResult {
  int exitStatus = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs argv[0] with the arguments argv[1..] in the current directory, input on its standard
// input (closed after it), and collects both outputs; kills it after timeoutSeconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input,
                         int timeoutSeconds = 60);

}  // namespace kesp_import::test

#endif  // KESP_IMPORT_IMPORT_TEST_UTIL_H_
