#include "support/report_check.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "support/branch_sides.h"
#include "support/report_reader.h"
#include "text/thread.h"

namespace kesp_support {
namespace {

// The pause of a read that found the report no longer than before, while kesp writes it.
constexpr useconds_t kPause = 2000;

}  // namespace

CountAndCheck::CountAndCheck(const kesp_import::Conversion& conversion, bool rooted,
                             std::size_t keep, std::string reportPath, bool transfer)
    : conversion_(conversion),
      rooted_(rooted),
      keep_(keep),
      reportPath_(std::move(reportPath)),
      transfer_(transfer) {}

CountAndCheck::~CountAndCheck() {
  if (running_) {
    kespEnded_.store(true);
    kesp::WorkerThread worker{worker_, true};
    kesp::JoinWorker(worker);
  }
}

void* CountAndCheck::Run(void* self) {
  static_cast<CountAndCheck*>(self)->Work();
  return nullptr;
}

void CountAndCheck::Start() {
  kesp::WorkerThread worker;
  if (kesp::StartWorker(worker, Run, this)) {
    worker_ = worker.id;
    running_ = true;
  }
}

void CountAndCheck::Work() {
  counted_ = CountBranches(conversion_, rooted_, keep_, &counts_, &countError_, transfer_);
  if (counted_ && !reportPath_.empty()) checked_ = Check(&checkError_);
}

bool CountAndCheck::Finish(BranchCounts* counts, bool* countFailed, std::string* error) {
  if (running_) {
    kesp::WorkerThread worker{worker_, true};
    kesp::JoinWorker(worker);
    running_ = false;
  } else {
    kespEnded_.store(true);
    Work();
  }
  *countFailed = !counted_;
  if (!counted_) {
    *error = countError_;
    return false;
  }
  if (!reportPath_.empty() && !checked_) {
    *error = checkError_;
    return false;
  }
  *counts = std::move(counts_);
  return true;
}

// Every line of the report handed to the parser as kesp writes it: what the file holds is read,
// and read again after a pause while it grows, until kesp has ended and all of it is read.
bool CountAndCheck::ReadAsItGrows(ReportParser* parser, std::string* error) {
  std::FILE* file = nullptr;
  std::string buffer;
  constexpr std::size_t kChunk = 1 << 20;
  bool sound = true;
  for (;;) {
    const bool ended = kespEnded_.load();  // before the read: what it finds is then all
    if (file == nullptr) file = std::fopen(reportPath_.c_str(), "rb");
    std::size_t got = 0;
    if (file != nullptr) {
      const std::size_t held = buffer.size();
      buffer.resize(held + kChunk);
      got = std::fread(buffer.data() + held, 1, kChunk, file);
      buffer.resize(held + got);
      if (got == 0) std::clearerr(file);
    }
    if (got == 0 && ended) break;
    if (got == 0) {
      usleep(kPause);
      continue;
    }
    std::size_t used = 0;
    sound = ParseReportLines(buffer, false, parser, &used, error);
    buffer.erase(0, used);
    if (!sound) break;
  }
  if (file == nullptr) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  if (!sound) return false;
  std::size_t used = 0;
  return ParseReportLines(buffer, true, parser, &used, error) && parser->End(error);
}

// The report read as it grows, until kesp has ended and all of it is read; each block held
// to the count as its closing line is read.
bool CountAndCheck::Check(std::string* error) {
  std::size_t index = 0;  // of the block under way
  std::size_t kept = 0;   // kept lines of the count met in the block under way
  std::size_t lines = 0;  // conflicting lines of the block under way
  std::string expected;   // the next kept line of the block under way, "percent pattern"
  auto expect = [&](std::size_t b, std::size_t k) {
    expected.clear();
    if (b >= counts_.branches.size() || k >= counts_.branches[b].conflicts.size()) return;
    const CountedConflict& line = counts_.branches[b].conflicts[k];
    expected = line.percent + " " + ClusterPattern(counts_, line.cluster);
  };
  expect(0, 0);
  const BlockSink blocks = [&](ReportBlock&& block, std::string* why) {
    const std::size_t b = index;
    if (b >= counts_.branches.size()) {
      *why = "more split blocks than the " + std::to_string(counts_.branches.size()) + " splits";
      return false;
    }
    const BranchCount& branch = counts_.branches[b];
    const std::string counted = branch.percent + " " + conversion_.splits[b].pattern;
    const std::string read = block.support.percent + " " + block.support.pattern;
    if (read != counted || kept != branch.conflicts.size() ||
        lines != branch.conflicts.size() + branch.unlisted) {
      *why = "split " + std::to_string(b + 1) + " reads " + read + " with " +
             std::to_string(lines) + " conflicting lines; counted " + counted + " with " +
             std::to_string(branch.conflicts.size() + branch.unlisted);
      return false;
    }
    ++index;
    kept = 0;
    lines = 0;
    expect(index, 0);
    return true;
  };
  // Conflicting lines are counted rather than kept.
  const ConflictLineSink conflicts = [&](const ReportBlock&, std::string_view percent, double,
                                         std::string_view pattern, std::string*) {
    ++lines;
    if (!expected.empty() && expected.size() == percent.size() + 1 + pattern.size() &&
        expected.compare(0, percent.size(), percent) == 0 &&
        expected.compare(percent.size() + 1, pattern.size(), pattern) == 0) {
      expect(index, ++kept);
    }
    return true;
  };
  Report report;
  ReportParser parser(&report, blocks, conflicts);
  if (!ReadAsItGrows(&parser, error)) return false;
  if (index != counts_.branches.size()) {
    *error = "it holds " + std::to_string(index) + " split blocks for " +
             std::to_string(counts_.branches.size()) + " splits";
    return false;
  }
  return true;
}

}  // namespace kesp_support
