// Fuzz target of the tree file survey: a fuzzed text is surveyed as the start-up dialogue does
// (header check, taxa, taxon limit, replicate scan) with every wait answered by Enter, and the
// counts, the jackknife mark, the TreeWeightTable and the messages shown must be those that the
// survey's steps give when followed over a plain model of the text.
//
// Input: the tree file itself.
#ifndef KESP_TESTS_FUZZ_TREE_SURVEY_TARGET_H_
#define KESP_TESTS_FUZZ_TREE_SURVEY_TARGET_H_

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/run_context_harness.h"
#include "tests/fuzz/text_model.h"
#include "trees/tree_survey.h"

namespace kesp::fuzz {

// The survey's steps over the text model.
struct SurveyModel {
  bool headerGood = false;
  bool treeLineFound = false;
  bool replicatesFound = false;
  // Starts at 1 because n commas separate n + 1 taxa: "(1,2,3);" has two commas and gives 3.
  std::uint64_t taxonCount = 1;
  std::uint64_t replicateCount = 0;
  // While the scan runs this also counts the semicolon that closes the tree block; ScanOne takes
  // it off again at the end of the text.
  std::uint64_t treeCount = 0;
  bool jackknife = false;
  std::vector<TreeWeight> weights{TreeWeight{}};  // entry 0 unused

  explicit SurveyModel(std::string_view text) {
    TextModel f(text);
    // Five characters are enough, so "#NEXUS" passes. There is no rewind before the tree search,
    // so its first comparison starts behind these characters and not at a line start.
    headerGood = f.ReadString(5) == "#NEXU";
    treeLineFound = FindLine(f, 4, "tree", "utre");
    if (treeLineFound) {
      for (;;) {
        char c = PassChar(f);
        if (c == ',') ++taxonCount;
        // The comma is counted before this test, so one that is the very last character still adds
        // a taxon.
        if (c == ';' || f.AtEof()) break;
      }
    }
    f.Rewind();
    replicatesFound = FindLine(f, 6, "[Trees", "[Trees");
    // The body runs at least once: a text without "[Trees" is already at its end here and still
    // gives a replicateCount of 1.
    do {
      ScanOne(f);
    } while (!f.AtEof());
    // The last replicate's groupSize was set with the closing semicolon included. With two trees
    // and "end;" it was 3 and becomes 2 here. If the text ended before a '#', no tree carries the
    // last replicate number and nothing changes.
    for (std::uint64_t i = 1; i <= treeCount; ++i) {
      if (static_cast<std::uint64_t>(weights[i].replicate) == replicateCount) {
        --weights[i].groupSize;
      }
    }
  }

  static bool FindLine(TextModel& f, int n, std::string_view a, std::string_view b) {
    for (;;) {
      std::string start = f.ReadString(n);
      // A match that uses up the text counts as not found, since nothing is left to read behind
      // it.
      if (start == a || start == b) return !f.AtEof();
      f.SkipLine();
      if (f.AtEof()) return false;
    }
  }
  static char PassChar(TextModel& f) {
    char c = f.ReadChar();
    if (f.AtEoln()) f.SkipLine();
    return c;
  }
  // Takes one replicate: first up to the '#' of its header, then its trees up to the 'f' of the
  // next "[Trees from", so the following call starts inside that header. Every ';' on the way
  // counts as a tree.
  void ScanOne(TextModel& f) {
    ++replicateCount;
    for (;;) {
      char c = PassChar(f);
      if (c == 'j') jackknife = true;
      if (c == '#' || f.AtEof()) break;
    }
    // The replicate stays counted although it has no trees, and treeCount is not reduced on this
    // path.
    if (f.AtEof()) return;
    std::uint64_t count = 0;
    for (;;) {
      char c = PassChar(f);
      if (c == ';') {
        ++treeCount;
        ++count;
        weights.push_back(TreeWeight{});
      }
      if (c == 'f' || f.AtEof()) break;
    }
    // The replicate's trees are the last `count` entries: with 5 trees so far and 2 of them new,
    // entries 4 and 5. With none new the loop does not run.
    for (std::uint64_t i = treeCount - count + 1; i <= treeCount; ++i) {
      weights[i].groupSize = static_cast<std::int32_t>(count);
      weights[i].replicate = static_cast<std::int32_t>(replicateCount);
    }
    if (f.AtEof() && treeCount > 0) --treeCount;
  }
};

struct SurveyRun {
  UnitRun* run = nullptr;
  bool taxaWithinLimit = false;
  bool scanned = false;
};

// Has the form RunTrapped takes, so input and results travel through the SurveyRun behind the
// pointer.
inline void SurveyBody(void* argument) {
  SurveyRun& s = *static_cast<SurveyRun*>(argument);
  RunContext& ctx = s.run->ctx();
  Bind(ctx.treeFile, "tree.tre");
  OpenRead(ctx.treeFile);
  CheckIo();
  CheckTreeFileHeader(ctx);
  CountTaxa(ctx);
  s.taxaWithinLimit = CheckTaxonLimit(ctx);
  // The driver creates the WorkFile before the replicate scan.
  Bind(ctx.workFile, WorkFileName);
  OpenWrite(ctx.workFile);
  s.scanned = ScanReplicates(ctx);
}

inline int TreeSurveyTarget(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  MemoryFiles files;
  // The name must be the one that SurveyBody binds.
  files.system.files["tree.tre"] = text;
  UnitRun run({});
  SurveyRun s;
  s.run = &run;
  int stop = RunTrapped(SurveyBody, &s);
  // No text may stop the survey, so any stop is a finding, and the half-filled context is not
  // compared.
  if (stop != NoStop) {
    Finding("the survey stopped the run with status " + std::to_string(stop) + ": " +
            Shown(run.Shown().substr(run.Shown().size() > 200 ? run.Shown().size() - 200 : 0)));
    return 0;
  }
  const RunContext& ctx = run.ctx();
  SurveyModel m(text);
  auto expect = [&](bool good, const std::string& what) {
    if (!good) Finding("survey of \"" + Shown(text, 120) + "\": " + what);
  };
  const std::string& shown = run.Shown();
  auto showsMessage = [&](std::string_view message) {
    return shown.find(message) != std::string::npos;
  };
  // Comparing the two truth values catches both a missing message and one shown without cause.
  expect(showsMessage("Input file Error - Nexus Tree File expected") == !m.headerGood,
         std::string("header message ") + (m.headerGood ? "shown after a good header" : "missing"));
  expect(showsMessage("No Trees Found - Press Control+Break") == !m.treeLineFound,
         "\"No Trees Found\" shown when the model " +
             std::string(m.treeLineFound ? "found" : "did not find") + " a tree line");
  std::uint64_t modelTaxa = m.taxonCount;
  expect(ctx.taxonCount == modelTaxa, "taxonCount " + std::to_string(ctx.taxonCount) +
                                          ", the model " + std::to_string(modelTaxa));
  expect(s.taxaWithinLimit == (modelTaxa <= static_cast<std::uint64_t>(MaxTaxa)),
         "taxon limit answer");
  // The closing semicolon takes a table entry until it is dropped, hence the + 1. From this size
  // on the scan may refuse the file, so nothing below is compared.
  if (m.treeCount + 1 >= static_cast<std::uint64_t>(MaxTreeEntries)) return 0;
  expect(s.scanned, "the replicate scan refused a file within the table");
  expect(showsMessage("Input File Error\r\n") == !m.replicatesFound,
         "\"Input File Error\" against the model");
  expect(ctx.replicateCount == m.replicateCount,
         "replicateCount " + std::to_string(ctx.replicateCount) + ", the model " +
             std::to_string(m.replicateCount));
  expect(ctx.treeCount == m.treeCount, "treeCount " + std::to_string(ctx.treeCount) +
                                           ", the model " + std::to_string(m.treeCount));
  expect(ctx.jackknife == m.jackknife, "jackknife mark");
  // Bounded by both counts, so that after a treeCount mismatch only trees known to both sides are
  // read.
  for (std::uint64_t i = 1; i <= m.treeCount && i <= ctx.treeCount; ++i) {
    const TreeWeight& got = ctx.treeWeights.At(static_cast<std::int64_t>(i));
    const TreeWeight& want = m.weights[i];
    if (got.groupSize != want.groupSize || got.replicate != want.replicate) {
      expect(false, "tree " + std::to_string(i) + " has groupSize " +
                        std::to_string(got.groupSize) + " and replicate " +
                        std::to_string(got.replicate) + ", the model " +
                        std::to_string(want.groupSize) + " and " + std::to_string(want.replicate));
      // One differing tree is enough; a shifted replicate would otherwise report every tree behind
      // it.
      break;
    }
  }
  // The survey leaves the tree file open at its start.
  expect(ctx.treeFile.mode == FileMode::reading, "tree file not left open for reading");
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_TREE_SURVEY_TARGET_H_
