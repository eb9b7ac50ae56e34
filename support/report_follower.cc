/*
 * Turns kesp's report into the rows of a table file while kesp is still writing it. One thread
 * reads and parses the report and cuts its conflicting lines into units, renderer threads turn
 * units into rows, and a writer puts the rows into the table in the report's order. The queue of
 * units, kesp's state and the stop flag are shared under one mutex, and one condition variable
 * wakes whoever waits. Start comes first, then KespEnded; Finish joins the threads before it takes
 * their results, so it can wait without end if KespEnded is not called.
 */
#include "support/report_follower.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace kesp_support {
namespace {

// Bytes of the report asked for by one read.
constexpr std::size_t kChunk = 1 << 20;
// Conflicting lines rendered together, about 450 KB of the report over 100 taxa.
constexpr std::size_t kUnitLines = 4096;
// How long the reading waits for kesp to write more before it looks again.
constexpr std::chrono::milliseconds kLookAgain{1};

}  // namespace

// With renderers 0 the table is still made: the writer renders each unit itself.
ReportFollower::ReportFollower(const kesp_import::TaxonNumbering& numbering, std::string reportPath,
                               std::string tablePath, std::size_t keep, std::size_t renderers)
    : rows_(numbering),
      reportPath_(std::move(reportPath)),
      tablePath_(std::move(tablePath)),
      keep_(keep),
      renderers_(renderers),
      strongest_(keep) {}

// Gives a place for more bytes after the first size ones and leaves size as it is; the caller sets
// it once the bytes are written. A pointer from an earlier call is stale once the buffer grows.
char* ReportFollower::RowBuffer::Room(std::size_t more) {
  if (size + more > capacity) {
    // At least doubled, so that many small rows cost few copies: size 900, capacity 1000 and 200
    // more give 2000, not 1100.
    std::size_t grown = std::max(size + more, 2 * capacity);
    std::unique_ptr<char[]> larger(new char[grown]);
    if (size > 0) std::memcpy(larger.get(), data.get(), size);
    data = std::move(larger);
    capacity = grown;
  }
  return data.get() + size;
}

ReportFollower::~ReportFollower() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // Follow leaves its wait for the report only when kesp is no longer Running, so a job dropped
    // early counts as failed; without this the join below could hang.
    if (kesp_ == Kesp::Running) kesp_ = Kesp::Failed;
  }
  changed_.notify_all();
  if (follower_.joinable()) follower_.join();
  if (writer_.joinable()) writer_.join();
  for (std::thread& thread : renderThreads_) {
    if (thread.joinable()) thread.join();
  }
  // WriteRows closes the table and sets table_ to -1, so this is for a table whose writer never
  // ran.
  if (table_ >= 0) close(table_);
}

void ReportFollower::Start() {
  table_ = open(tablePath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  // No thread is started without a table; Finish then reports openError_ and has nothing to join.
  if (table_ < 0) {
    openError_ = std::strerror(errno);
    return;
  }
  follower_ = std::thread([this]() { Follow(); });
  writer_ = std::thread([this]() { WriteRows(); });
  for (std::size_t k = 0; k < renderers_; ++k) {
    renderThreads_.emplace_back([this]() { RenderRows(); });
  }
}

void ReportFollower::KespEnded(bool succeeded) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    kesp_ = succeeded ? Kesp::Succeeded : Kesp::Failed;
    // A failed kesp stops all the threads at once; after a good end they go on until the queue is
    // empty. A stop already set by a failed write stays set.
    stopping_ = stopping_ || !succeeded;
  }
  changed_.notify_all();
}

FollowResult ReportFollower::Finish(Report* report, std::string* error) {
  if (!openError_.empty()) {
    *error = openError_;
    return FollowResult::TableNotOpened;
  }
  if (follower_.joinable()) follower_.join();
  if (writer_.joinable()) writer_.join();
  for (std::thread& thread : renderThreads_) thread.join();
  renderThreads_.clear();
  // The order of these checks matters. When a write fails, HandOver refuses the next unit and the
  // parse may end with an error of its own, so the write error is looked at before the report's.
  if (kesp_ == Kesp::Failed) return FollowResult::GivenUp;
  if (writeFailed_) {
    *error = writeError_;
    return FollowResult::TableNotWritten;
  }
  if (reportFailed_) {
    *error = reportError_;
    return FollowResult::ReportUnread;
  }
  if (closeFailed_) {
    *error = writeError_;
    return FollowResult::TableNotWritten;
  }
  *report = std::move(report_);
  report->blocks = std::move(blocks_);
  return FollowResult::Read;
}

// Waits for kesp to make its report (a plain file is followed while kesp writes it; anything
// else is opened once kesp has ended, as the finished report would be), then reads it.
void ReportFollower::Follow() {
  int fd = -1;
  bool succeeded = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      // Copied before the look at the file: if kesp had already ended by then, this look is the
      // last one needed.
      Kesp kesp = kesp_;
      lock.unlock();
      struct stat status;
      if (lstat(reportPath_.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        fd = open(reportPath_.c_str(), O_RDONLY | O_CLOEXEC);
      }
      lock.lock();
      if (fd >= 0 || kesp != Kesp::Running) {
        succeeded = kesp == Kesp::Succeeded;
        break;
      }
      // Timed, since a file that appears wakes nobody; the end of kesp cuts the wait short.
      changed_.wait_for(lock, kLookAgain, [this]() { return kesp_ != Kesp::Running; });
    }
  }
  if (fd < 0 && succeeded) {
    fd = open(reportPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      reportFailed_ = true;
      reportError_ = std::string("cannot read: ") + std::strerror(errno);
    }
  }
  if (fd >= 0) {
    Read(fd);
    close(fd);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set on each way out, a failed read included, so that the renderers and the writer finish the
    // units they have and return.
    unitsEnded_ = true;
  }
  changed_.notify_all();
}

// Reads to the end of the file, and waits at its end while kesp runs: only a read that
// finds nothing more after kesp has ended finds the report's end.
void ReportFollower::Read(int fd) {
  // Both callbacks run on this thread from within the parse, so unit_, strongest_ and
  // blockStarted_ need no lock.
  ReportParser parser(
      &report_,
      [this](ReportBlock&& block, std::string* error) {
        return TakeBlock(std::move(block), error);
      },
      [this](const ReportBlock& block, std::string_view percent, double value,
             std::string_view pattern,
             std::string* error) { return TakeLine(block, percent, value, pattern, error); });
  std::string buffer;  // the part of a line left over from the last read, then the read
  std::size_t filled = 0;
  while (true) {
    Kesp kesp;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // Taken before the read. Were it taken after, kesp could write its last lines and end
      // between the two, and an empty read would pass for the end of the report.
      kesp = kesp_;
    }
    if (kesp == Kesp::Failed) return;
    // Room for a full chunk after the leftover, so a line longer than one chunk makes the buffer
    // grow.
    if (buffer.size() < filled + kChunk) buffer.resize(filled + kChunk);
    ssize_t got = read(fd, buffer.data() + filled, kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      reportFailed_ = true;
      reportError_ = std::string("cannot read: ") + std::strerror(errno);
      return;
    }
    std::size_t used = 0;
    if (got == 0 && kesp == Kesp::Succeeded) {
      if (!ParseReportLines(std::string_view(buffer.data(), filled), true, &parser, &used,
                            &reportError_) ||
          !parser.End(&reportError_)) {
        reportFailed_ = true;
      }
      return;
    }
    if (got == 0) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait_for(lock, kLookAgain, [this]() { return kesp_ != Kesp::Running || stopping_; });
      continue;
    }
    filled += static_cast<std::size_t>(got);
    if (!ParseReportLines(std::string_view(buffer.data(), filled), false, &parser, &used,
                          &reportError_)) {
      reportFailed_ = true;
      return;
    }
    // The unparsed tail moves to the front: with 1000 bytes filled and 940 used, 60 stay and the
    // next read lands at 60.
    std::memmove(buffer.data(), buffer.data() + used, filled - used);
    filled -= used;
  }
}

// A conflicting line goes into the unit being filled, which is handed over when full.
bool ReportFollower::TakeLine(const ReportBlock& block, std::string_view percent, double value,
                              std::string_view pattern, std::string* error) {
  // The block's first unit carries the support line, so its row comes before the conflict rows. A
  // block of 10000 lines makes units of 4096, 4096 and 1808 lines.
  if (!blockStarted_) {
    unit_.number = block.number;
    unit_.withSupport = true;
    unit_.support = block.support;
    blockStarted_ = true;
  }
  unit_.lines.append(percent);
  unit_.lines += ' ';
  unit_.lines.append(pattern);
  unit_.lines += '\n';
  ++unit_.lineCount;
  strongest_.Offer(percent, value, pattern);
  if (unit_.lineCount < kUnitLines) return true;
  return HandOver(error);
}

// The block's last unit, with the block as kept: its support line and strongest lines.
bool ReportFollower::TakeBlock(ReportBlock&& block, std::string* error) {
  // A block without conflicting lines never went through TakeLine. The support line is copied
  // here, before it is moved into kept below.
  if (!blockStarted_) {
    unit_.number = block.number;
    unit_.withSupport = true;
    unit_.support = block.support;
  }
  unit_.closesBlock = true;
  std::size_t unlisted = 0;
  unit_.kept.number = block.number;
  unit_.kept.support = std::move(block.support);
  unit_.kept.conflicts = strongest_.Take(&unlisted);
  unit_.kept.unlisted = block.unlisted + unlisted;
  blockStarted_ = false;
  return HandOver(error);
}

// Hands unit_ over once there is room among the units not yet written; false once the table
// is given up.
bool ReportFollower::HandOver(std::string* error) {
  // Bounds the memory when reading outruns the writing: 3 renderers allow 10 units, and none allow
  // 4. A unit counts until its rows are written.
  const std::size_t mostUnits = 4 + 2 * renderers_;
  Unit unit = std::move(unit_);
  unit_ = Unit{};
  // Later units of the same block skip the start in TakeLine and need the number from here.
  unit_.number = unit.number;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&]() { return stopping_ || units_.size() < mostUnits; });
  if (stopping_) {
    *error = "the table is given up";
    return false;
  }
  units_.push_back(std::move(unit));
  lock.unlock();
  changed_.notify_all();
  return true;
}

// Renders the unit's rows into a buffer written out before (none taken: a fresh one).
void ReportFollower::Render(Unit* unit) {
  {
    // Takes mutex_ itself, so callers must have let it go.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      unit->rows = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  RowBuffer& rows = unit->rows;
  rows.size = 0;
  const std::string number = std::to_string(unit->number);
  if (unit->withSupport) {
    const ReportLine& support = unit->support;
    char* at = rows.Room(rows_.RowBound(number, "support", support.percent, support.pattern));
    // RowBound reserves the room; the size kept is what PutRow really wrote, measured from its
    // returned end.
    rows.size = static_cast<std::size_t>(
        rows_.PutRow(at, number, "support", support.percent, support.pattern) - rows.data.get());
  }
  std::string_view lines = unit->lines;
  std::size_t start = 0;
  while (start < lines.size()) {
    // TakeLine stored "percent pattern" and a line end: for "97 ab" the blank is at 2 and the end
    // at 5, so the pattern is 5 - 2 - 1 = 2 long.
    std::size_t end = lines.find('\n', start);
    std::size_t blank = lines.find(' ', start);
    std::string_view percent = lines.substr(start, blank - start);
    std::string_view pattern = lines.substr(blank + 1, end - blank - 1);
    char* at = rows.Room(rows_.RowBound(number, "conflict", percent, pattern));
    rows.size = static_cast<std::size_t>(rows_.PutRow(at, number, "conflict", percent, pattern) -
                                         rows.data.get());
    start = end + 1;
  }
  // The swap frees the text now; clear() would keep its memory while the unit waits to be written.
  std::string().swap(unit->lines);
}

void ReportFollower::RenderRows() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock,
                  [this]() { return stopping_ || unitsEnded_ || firstWaiting_ < units_.size(); });
    if (stopping_) return;
    if (firstWaiting_ >= units_.size()) {
      if (unitsEnded_) return;
      continue;
    }
    // The reference outlives the unlock: the follower adds at the back, and the writer does not
    // remove a unit that is Taken.
    Unit& unit = units_[firstWaiting_++];
    unit.state = UnitState::Taken;
    lock.unlock();
    Render(&unit);
    lock.lock();
    unit.state = UnitState::Rendered;
    changed_.notify_all();
  }
}

// Writes the units in order as they are rendered, rendering the next itself when no other
// thread has taken it.
void ReportFollower::WriteRows() {
  std::string header;
  rows_.Header(&header);
  bool written = WriteAll(header.data(), header.size());
  std::unique_lock<std::mutex> lock(mutex_);
  while (written) {
    // An empty queue ends the work only once unitsEnded_ is set; otherwise the front unit is
    // awaited, even when later ones are rendered already, which keeps the rows in order.
    changed_.wait(lock, [this]() {
      return stopping_ || (units_.empty() ? unitsEnded_ : units_.front().state != UnitState::Taken);
    });
    if (stopping_ || units_.empty()) break;
    Unit& front = units_.front();
    if (front.state == UnitState::Waiting) {
      front.state = UnitState::Taken;
      // Units are taken from the front on, so a waiting front means firstWaiting_ was 0.
      ++firstWaiting_;
      lock.unlock();
      Render(&front);
      lock.lock();
      front.state = UnitState::Rendered;
    }
    RowBuffer rows = std::move(front.rows);
    lock.unlock();
    written = WriteAll(rows.data.get(), rows.size);
    lock.lock();
    spare_.push_back(std::move(rows));
    if (!written) break;
    // Kept once the block's last rows are written, so blocks_ follows the report's order.
    if (front.closesBlock) blocks_.push_back(std::move(front.kept));
    units_.pop_front();
    // The indexes shift with the removal: with unit 2 the first waiting, it is unit 1 afterwards.
    --firstWaiting_;
    changed_.notify_all();
  }
  if (!written) {
    // Wakes a follower held up in HandOver by a full queue, which would otherwise wait for a
    // writer that has left.
    stopping_ = true;
    changed_.notify_all();
  }
  lock.unlock();
  // The table is closed in any case, but a close error is recorded only after good writes, so that
  // it does not replace the first error in writeError_.
  if (close(table_) != 0 && written) {
    closeFailed_ = true;
    writeError_ = std::strerror(errno);
  }
  table_ = -1;
}

bool ReportFollower::WriteAll(const char* text, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = write(table_, text + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    // A write may take part of the text, and the loop goes on from there. One that takes nothing
    // is treated as a full disk, since trying again might never end.
    if (put <= 0) {
      writeFailed_ = true;
      writeError_ = std::strerror(put < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace kesp_support
