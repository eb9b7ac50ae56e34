// kesp's report read while kesp writes it, and the conflicts table made of it meanwhile: a
// thread reads the report as it grows and parses it, threads of its own render each closed
// block's rows, and one thread writes them to the table in the report's order. kesp writes
// its report from start to end and never goes back, so every byte in the file is final; the
// line the file ends in is held back until its line end comes, and the report's end is only
// taken for one once kesp has ended with status 0.
//
// What it leaves is what reading the finished report would have left: the same table, byte
// for byte, and the same blocks, each with its strongest conflicting lines kept.
#ifndef KESP_SUPPORT_REPORT_FOLLOWER_H_
#define KESP_SUPPORT_REPORT_FOLLOWER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "import/taxon_numbering.h"
#include "support/report_reader.h"
#include "support/support_outputs.h"

namespace kesp_support {

// How the following ended.
enum class FollowResult {
  Read,             // the report read whole and the table written and closed
  TableNotOpened,   // the table could not be made; *error holds the system's reason
  TableNotWritten,  // a write or the closing of the table failed; *error: the reason
  ReportUnread,     // the report did not open or read, or a block is not a block; *error
  GivenUp,          // kesp did not end well: the report was left as it was
};

class ReportFollower {
 public:
  // The report to follow at reportPath, the table to write at tablePath; `keep` conflicting
  // lines kept per block (KeepStrongest); `renderers` threads to render rows beside the one
  // that writes them (0: that one renders them too).
  ReportFollower(const kesp_import::TaxonNumbering& numbering, std::string reportPath,
                 std::string tablePath, std::size_t keep, std::size_t renderers);
  // Stops following (as KespEnded(false)) and waits for its threads.
  ~ReportFollower();
  ReportFollower(const ReportFollower&) = delete;
  ReportFollower& operator=(const ReportFollower&) = delete;

  // Makes the table and starts following; the report need not be there yet. A report that is
  // not a plain file (a pipe, say) is only opened once kesp has ended.
  void Start();
  // kesp has ended: with succeeded the report is read to its end, else it is given up.
  void KespEnded(bool succeeded);
  // Waits for the end of the following (KespEnded first) and takes its report: the header
  // and every block read, in order. The first failure names the result, as reading the
  // finished report would have met it: the table not made, then a write of rows before the
  // report's fault, then the report's fault, then the table's closing.
  FollowResult Finish(Report* report, std::string* error);

 private:
  enum class Kesp { Running, Succeeded, Failed };
  enum class UnitState { Waiting, Taken, Rendered };
  // Room for rendered rows, grown without being cleared first.
  struct RowBuffer {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    char* Room(std::size_t more);  // where `more` bytes may go at the end
  };
  // A run of a block's lines whose rows are rendered together: its conflicting lines as
  // "PERCENT PATTERN\n" each. The last unit of a block brings the block as kept.
  struct Unit {
    int number = 0;
    bool withSupport = false;  // its first row is the block's support line
    ReportLine support;
    std::string lines;
    std::size_t lineCount = 0;
    bool closesBlock = false;
    ReportBlock kept;
    UnitState state = UnitState::Waiting;
    RowBuffer rows;
  };

  void Follow();
  void Read(int fd);
  bool TakeLine(const ReportBlock& block, std::string_view percent, double value,
                std::string_view pattern, std::string* error);
  bool TakeBlock(ReportBlock&& block, std::string* error);
  bool HandOver(std::string* error);
  void Render(Unit* unit);
  void RenderRows();
  void WriteRows();
  bool WriteAll(const char* text, std::size_t size);

  ConflictRows rows_;
  const std::string reportPath_;
  const std::string tablePath_;
  const std::size_t keep_;
  const std::size_t renderers_;

  std::mutex mutex_;  // guards everything below but what one thread alone touches
  std::condition_variable changed_;
  Kesp kesp_ = Kesp::Running;
  bool stopping_ = false;         // give up: kesp failed, or the table is not written
  bool unitsEnded_ = false;       // the following thread hands over no more units
  std::deque<Unit> units_;        // handed over and not yet written, in order
  std::size_t firstWaiting_ = 0;  // units_ before it are taken or rendered

  std::vector<RowBuffer> spare_;  // written out, for the next units
  // The following thread's own.
  Report report_;
  Unit unit_;                  // the unit being filled
  bool blockStarted_ = false;  // unit_ or a unit before it holds the block's support row
  StrongestLines strongest_;
  bool reportFailed_ = false;
  std::string reportError_;
  // The writing thread's own.
  int table_ = -1;
  std::string openError_;
  bool writeFailed_ = false;  // a write failed (closeFailed_: only the closing)
  bool closeFailed_ = false;
  std::string writeError_;
  std::vector<ReportBlock> blocks_;

  std::thread follower_;
  std::thread writer_;
  std::vector<std::thread> renderThreads_;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_REPORT_FOLLOWER_H_
