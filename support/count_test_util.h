// The tests' helpers of the count and its outputs: generated tree sets, conversions, and
// kesp's own report over them.
#ifndef KESP_SUPPORT_COUNT_TEST_UTIL_H_
#define KESP_SUPPORT_COUNT_TEST_UTIL_H_

#include <random>
#include <string>
#include <vector>

#include "import/conversion.h"
#include "support/report_reader.h"

namespace kesp_support::test {

// A generated set: a best tree and trees around it as Newick over the names t1..tn, some
// replicates of tied trees (weight comments), some far from the best tree.
struct Generated {
  std::string best;
  std::string trees;
};
Generated Generate(unsigned startValue, int taxa, int replicates, bool twoWay);

// The conversion of the files with the best tree's splits (patterns included).
kesp_import::Conversion Converted(const std::string& best, const std::vector<std::string>& files,
                                  bool rooted, bool perFile = false);

// The pattern over taxa 1..count of the numbers given.
std::string PatternOf(const std::vector<int>& taxa, std::size_t count);

// kesp's own report over the conversion's tree file and split file, run in the current folder
// and read back.
Report KespReport(const kesp_import::Conversion& conversion, bool rooted);

}  // namespace kesp_support::test

#endif  // KESP_SUPPORT_COUNT_TEST_UTIL_H_
