// Helpers of the kesp-import tests: whole-file reads and writes, the reading of a fixture, and
// the tests' scratch directory and process runner.
#ifndef KESP_IMPORT_IMPORT_TEST_UTIL_H_
#define KESP_IMPORT_IMPORT_TEST_UTIL_H_

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/process_runner.h"
#include "tests/scratch_dir.h"

namespace kesp_import::test {

// The scratch folder and the process runner are the tests' own (tests/).
using kesp::test::ProcessResult;
using kesp::test::RunProcess;
using kesp::test::ScratchDir;

void WriteFile(const std::string& path, const std::string& text);
std::string ReadFile(const std::string& path);  // empty when the file does not open
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder);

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

// A FIFO made at path and read on a thread of its own from the start: the test holds a write
// end of its own as well, so that the reader waits for the program rather than seeing an end
// before the program opened the FIFO, and Finish (once the program ended) closes it and gives
// every byte read.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path);
  ~FifoReader();
  FifoReader(const FifoReader&) = delete;
  FifoReader& operator=(const FifoReader&) = delete;
  std::string Finish();

 private:
  int readEnd_ = -1;
  int heldWriteEnd_ = -1;
  std::string text_;
  std::thread reader_;
};

}  // namespace kesp_import::test

#endif  // KESP_IMPORT_IMPORT_TEST_UTIL_H_
