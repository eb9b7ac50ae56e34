// kesp's report held to kesp-support's own count of the branches, block by block: the same
// support line, as many conflicting lines, and the lines the count keeps among them in their
// order. The report is read as kesp writes it, on a thread of its own, after the count.
#ifndef KESP_SUPPORT_REPORT_CHECK_H_
#define KESP_SUPPORT_REPORT_CHECK_H_

#include <atomic>
#include <string>

#include "import/conversion.h"
#include "support/branch_counts.h"
#include "support/report_reader.h"

namespace kesp_support {

// The count of a job and then the check of kesp's report against it, made on a worker while
// kesp runs: Start after kesp's inputs are written, KespEnded once kesp has ended, Finish
// for the outcome.
class CountAndCheck {
 public:
  CountAndCheck(const kesp_import::Conversion& conversion, bool rooted, std::size_t keep,
                std::string reportPath, bool transfer = false);
  ~CountAndCheck();
  CountAndCheck(const CountAndCheck&) = delete;
  CountAndCheck& operator=(const CountAndCheck&) = delete;

  // Counts on a worker, then reads the report at reportPath as it grows (when reportPath is
  // not empty); without a worker, all of it is done in Finish.
  void Start();
  // kesp has ended (well or not): the report grows no more.
  void KespEnded() { kespEnded_.store(true); }
  // Waits for the worker. False with the count's error (*countFailed set) or the report's
  // ("line L: ...", "split 2 reads ...") in *error.
  bool Finish(BranchCounts* counts, bool* countFailed, std::string* error);

 private:
  static void* Run(void* self);
  void Work();
  bool Check(std::string* error);
  bool ReadAsItGrows(ReportParser* parser, std::string* error);

  const kesp_import::Conversion& conversion_;
  const bool rooted_;
  const std::size_t keep_;
  const std::string reportPath_;
  const bool transfer_;
  std::atomic<bool> kespEnded_{false};
  unsigned long worker_ = 0;  // the worker's thread, when one runs
  bool running_ = false;
  BranchCounts counts_;
  bool counted_ = false;
  std::string countError_;
  bool checked_ = false;
  std::string checkError_;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_CHECK_H_
