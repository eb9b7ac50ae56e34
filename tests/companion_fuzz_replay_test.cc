// The replay of the companions' fuzz targets (tests/fuzz/newick_reader_target.h,
// best_splits_target.h, report_reader_target.h) in the ordinary suite: every file of their
// corpus and of their regression cases runs through the same target code without a finding,
// and every input of a finding reported and not yet mended (tests/corpus/open_findings/) is
// still found, so that its mend shows here and its excuse in the target can go.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/best_splits_target.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/newick_reader_target.h"
#include "tests/fuzz/report_reader_target.h"

namespace kesp::test {
namespace {

struct CompanionTarget {
  const char* name;
  int (*body)(const std::uint8_t*, std::size_t);
};

const CompanionTarget kTargets[] = {{"newick_reader", fuzz::NewickReaderTarget},
                                    {"best_splits", fuzz::BestSplitsTarget},
                                    {"report_reader", fuzz::ReportReaderTarget}};

std::vector<std::filesystem::path> FilesOf(const std::string& folder, const char* target) {
  std::vector<std::filesystem::path> files;
  std::filesystem::path dir = std::string(KESP_SOURCE_DIR) + folder + target;
  if (!std::filesystem::is_directory(dir)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  return files;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PrintFinding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
}

TEST(CompanionFuzzReplay, CorpusAndRegressionsReplayWithoutFinding) {
  int replayed = 0;
  for (const CompanionTarget& target : kTargets) {
    int ofTarget = 0;
    for (const char* folder : {"/tests/corpus/", "/tests/corpus/regressions/"}) {
      for (const std::filesystem::path& path : FilesOf(folder, target.name)) {
        SCOPED_TRACE(path.string());
        std::string input = Contents(path);
        ++replayed;
        ++ofTarget;
        // In a child of its own: a finding aborts.
        EXPECT_EXIT(
            {
              target.body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
              std::fflush(stdout);
              _exit(fuzz::findingCount == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
      }
    }
    EXPECT_GE(ofTarget, 5) << target.name;
  }
  EXPECT_GT(replayed, 20);
}

TEST(CompanionFuzzReplay, OpenFindingsAreStillFound) {
  int replayed = 0;
  for (const CompanionTarget& target : kTargets) {
    for (const std::filesystem::path& path : FilesOf("/tests/corpus/open_findings/", target.name)) {
      SCOPED_TRACE(path.string());
      std::string input = Contents(path);
      ++replayed;
      // Excused, the input passes; not excused, it is found, or it stops the process (the
      // library's own fault).
      EXPECT_EXIT(
          {
            target.body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            _exit(fuzz::findingCount == 0 ? 0 : 1);
          },
          ::testing::ExitedWithCode(0), "");
      EXPECT_EXIT(
          {
            fuzz::excuseOpenFindings = false;
            fuzz::findingReporter = PrintFinding;
            target.body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
            _exit(fuzz::findingCount == 0 ? 0 : 1);
          },
          [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) == 1; }, "");
    }
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace kesp::test
