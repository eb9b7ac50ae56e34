// A RunContext for the fuzz targets, with a console that types given answers. The targets of
// single units share one context from input to input (its TreeWeightTable alone is 8 MB) and
// reset the fields those units read; a whole run gets a context of its own, as new.
#ifndef KESP_TESTS_FUZZ_RUN_CONTEXT_HARNESS_H_
#define KESP_TESTS_FUZZ_RUN_CONTEXT_HARNESS_H_

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/console_device.h"
#include "core/run_context.h"
#include "tests/scripted_device.h"

namespace kesp::fuzz {

class UnitRun {
 public:
  // A fresh dialogue with `answers`, and the context as new but for table entries that no
  // earlier input wrote.
  explicit UnitRun(std::vector<std::string> answers, bool wholeRun = false)
      : device_(std::move(answers)), console_(device_) {
    Env().standardOutput = &console_;
    Env().stopConsole = &console_;
    if (wholeRun) {
      own_ = std::make_unique<RunContext>();
      own_->console = &console_;
      return;
    }
    RunContext& c = Context();
    ClearUsedTreeWeights(c);
    c.console = &console_;
    c.treeFileName.clear();
    c.reportFileName.clear();
    c.rooted = false;
    c.taxonCount = c.treeCount = c.replicateCount = 0;
    c.jackknife = false;
    c.treeText.clear();
    c.clusterCount = 0;
    c.clusterMatrix = ClusterMatrix{};
    for (TaxonSet& set : c.clusterSets) set = TaxonSet{};
    c.splitSource = SplitSource::keyboard;
    c.splitFileName.clear();
    c.splitCount = c.splitNumber = 0;
    c.splitPattern = FixedTable<char, MaxTaxa>{};
    c.currentTree = 0;
    c.SupportTotal = 0.0;
    c.pendingConflicts = 0;
    for (TextFile* f : {&c.treeFile, &c.reportFile, &c.conflictStore, &c.workFile, &c.splitFile,
                        &c.clusterLines}) {
      Forget(*f);
    }
  }
  ~UnitRun() {
    if (Env().standardOutput == &console_) Env().standardOutput = nullptr;
    if (Env().stopConsole == &console_) Env().stopConsole = nullptr;
    if (own_) return;
    RunContext& c = Context();
    usedTreeWeights_ = std::max(usedTreeWeights_, c.treeCount + 2);
    c.console = nullptr;
  }
  UnitRun(const UnitRun&) = delete;
  UnitRun& operator=(const UnitRun&) = delete;

  RunContext& ctx() { return own_ ? *own_ : Context(); }
  const std::string& Shown() const { return device_.output; }
  std::size_t AnswersRead() const { return device_.answersRead; }

 private:
  static RunContext& Context() {
    static RunContext* context = new RunContext();
    return *context;
  }
  static void ClearUsedTreeWeights(RunContext& c) {
    std::uint32_t last = std::min<std::uint32_t>(usedTreeWeights_, MaxTreeEntries);
    for (std::uint32_t i = 1; i <= last; ++i) c.treeWeights.At(i) = TreeWeight{};
    usedTreeWeights_ = 0;
  }
  static inline std::uint32_t usedTreeWeights_ = MaxTreeEntries;  // the first run clears them all

  test::ScriptedDevice device_;
  Console console_;
  std::unique_ptr<RunContext> own_;  // the context of a whole run
};

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_RUN_CONTEXT_HARNESS_H_
