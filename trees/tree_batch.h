// A pass over the tree file read ahead in batches: the main thread reads the descriptions of
// the next few hundred trees into one text, with the reads ReadNextTree makes, and the scans of
// a batch are shared with a few worker threads while the main thread takes the trees of the
// batch before it one by one, in file order, into the run record.
//
// A read that fails while a batch is read (an I/O error) is kept, its code and place mark, and
// the reading stops there; the failure becomes the pending I/O status again when its tree is
// taken, so that the run stops right after that tree's progress line, with the message, report
// and exit status of a pass that reads each tree at its turn. The workers touch nothing but the
// batches: no run record, no I/O status, no file, no console; they take no signal.
//
// Threads are started for a large pass only (LargePassWork trees times taxa, 1,000 trees of
// 100 taxa), on a machine with more than one usable processor, and never while a harness ends a
// stopped run in its own way (Env().processEnd set): the threads would outlive the run's
// records. They wait for the next pass from pass to pass and end with the record.
#ifndef KESP_TREES_TREE_BATCH_H_
#define KESP_TREES_TREE_BATCH_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "core/tree_verdict_record.h"
#include "text/environment.h"
#include "text/thread.h"

namespace kesp {

// Work of the pass's user that the scanners do for every plain tree right after its scan:
// `run` is given `data`, the tree's sets (its clusters sets[1..count], count at most
// MaxClusters) and the tree's note to fill: its verdict on the pass's split. It runs on any
// scanner, the main thread included, side by side with the others: it reads only `data` and the
// sets, which stay as they are for the whole pass, and writes only the note.
struct TreeJob {
  void (*run)(const void* data, const TaxonSet* sets, std::int32_t count,
              TreeVerdict& note) = nullptr;
  const void* data = nullptr;
};

// One tree of a batch as it was read, and as its scan left it.
struct BatchTree {
  enum class Kind : std::uint8_t { none, broken, whole };
  Kind kind = Kind::none;  // no tree line left; the data ended in its description; read whole
  bool plain = false;      // scanned: a plain description, its clusters in the batch's sets
  bool noted = false;      // the pass's job ran on it: its note holds what the job noted
  std::int32_t clusterCount = 0;
  std::size_t offset = 0, length = 0;  // its description in the batch's text
  TreeVerdict note;
};

// The trees first..first+count-1 of a pass (counted from 0): their descriptions back to back
// in `text`, and room for the sets of each one's plain scan.
struct TreeBatch {
  std::uint32_t first = 0, count = 0;
  std::string text;
  std::vector<BatchTree> trees;
  // PlainScanRoom slots a tree, never cleared: a scan writes every slot that is read after it.
  struct SetsRelease {
    void operator()(TaxonSet* memory) const { ::operator delete(static_cast<void*>(memory)); }
  };
  std::unique_ptr<TaxonSet[], SetsRelease> sets;
  std::unique_ptr<std::atomic<bool>[]> scanned;  // set by the scan of each tree
  std::uint32_t lastRead = 0;  // 1 + the last tree whose description was read; 0: none
  bool failed = false;         // a read of its last tree failed, with this status:
  PendingIo failure;
};

struct TreeFilePass {
  static constexpr std::uint32_t BatchTrees = 256;        // trees of a batch at most
  static constexpr std::size_t BatchBytes = 256 * 1024;   // a batch ends once its text is longer
  static constexpr std::uint32_t ClaimTrees = 8;          // trees one scanner takes at a time
  static constexpr std::uint64_t LargePassWork = 100000;  // treeCount * taxonCount for threads

  TreeFilePass() = default;
  TreeFilePass(const TreeFilePass&) = delete;
  TreeFilePass& operator=(const TreeFilePass&) = delete;
  ~TreeFilePass();  // ends the workers

  // The main thread's side of the pass.
  TreeBatch batches[2];
  int taking = 0;               // the batch that holds the tree taken next
  std::uint32_t treeCount = 0;  // trees of the pass
  std::uint32_t taken = 0;      // trees taken so far
  std::uint32_t read = 0;       // trees read into batches so far
  bool dataEnded = false;       // no tree line or description can follow
  bool readFailed = false;      // a read failed: nothing more is read
  TreeJob job;                  // run on each plain tree by its scanner (none: run: nullptr)
  const TreeVerdict* takenNote = nullptr;  // the note of the tree taken last, when it has one
  // The sets of the tree taken last, takenSets[1..clusterCount]: the batch's own for a plain
  // tree with a note, else the run record's clusterSets.
  const TaxonSet* takenSets = nullptr;

  // Shared with the workers, under `lock`: the trees posted for scanning (read, their batch
  // whole) and those claimed by a scanner, counted from the first of the pass; the range of
  // each batch as posted.
  std::mutex lock;
  std::condition_variable wake;
  std::uint32_t posted = 0, claimed = 0;
  std::uint32_t postedFirst[2] = {0, 0}, postedEnd[2] = {0, 0};
  bool quit = false;
  WorkerThread workers[MaxFileScanners];
  std::size_t workerCount = 0;
};

// Starts a pass over the tree file, which BeginTreePass has opened at its start: reads the
// first batch (failures kept, never acted on here) and starts the workers when the pass is
// large and none run yet. `job` is run on each plain tree of the pass (TreeJob above).
void StartTreeFilePass(RunContext& ctx, TreeFilePass& pass, TreeJob job = {});
// The next tree of the pass into the run record, as ReadNextTreeSets gives it: clusterCount and
// clusterSets[1..clusterCount]; treeText for each batch's last tree read (so that after the
// pass it holds what the last ReadNextTreeSets would leave) and for a description the plain
// scan does not take (the general scan then runs here). A failed read of this tree stops the
// run here, with its status. Reads the batch after this tree's when this tree begins a batch.
// takenNote then shows the tree's note when the job ran on it (else nullptr: the caller works
// the tree out itself). The tree's sets stand at takenSets[1..clusterCount] until the next
// take: for a tree with a note they stay in the batch and the run record's clusterSets are
// left as they are; for any other tree they are the run record's. The last tree a batch read
// always comes through the run record, so that after the pass it holds what the last
// ReadNextTreeSets would leave.
void TakeNextTree(RunContext& ctx, TreeFilePass& pass);

}  // namespace kesp

#endif  // KESP_TREES_TREE_BATCH_H_
