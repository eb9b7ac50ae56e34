#include "trees/tree_batch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <type_traits>

#include "text/io_status.h"
#include "text/processors.h"
#include "text/text_file.h"
#include "text/thread.h"
#include "trees/cluster_extraction.h"
#include "trees/cluster_scanner.h"

namespace kesp {
namespace {

// The sets' memory is taken as it is, not cleared (some 400 kB a batch, first touched by the
// scanners): a TaxonSet is an aggregate of plain words, which the allocation gives life to.
static_assert(std::is_aggregate_v<TaxonSet> && std::is_trivially_destructible_v<TaxonSet>);

void Prepare(TreeBatch& b) {
  if (b.trees.size() == TreeFilePass::BatchTrees) return;
  b.trees.assign(TreeFilePass::BatchTrees, BatchTree{});
  constexpr std::size_t Slots = std::size_t{TreeFilePass::BatchTrees} * PlainScanRoom;
  b.sets.reset(static_cast<TaxonSet*>(::operator new(Slots * sizeof(TaxonSet))));
  b.scanned.reset(new std::atomic<bool>[TreeFilePass::BatchTrees]);
}

// Reads the next trees of the pass into `b` with the reads ReadNextTreeSets makes, up to
// BatchTrees of them or BatchBytes of text. A failed read ends the batch at its tree, kept with
// its status, which is taken here: nothing acts on it until that tree's turn.
void ReadBatch(RunContext& ctx, TreeFilePass& pass, TreeBatch& b) {
  TextFile& f = ctx.treeFile;
  b.first = pass.read;
  b.count = 0;
  b.text.clear();
  b.lastRead = 0;
  b.failed = false;
  while (b.count < TreeFilePass::BatchTrees && pass.read < pass.treeCount) {
    if (b.count > 0 && b.text.size() >= TreeFilePass::BatchBytes) break;
    BatchTree& t = b.trees[b.count];
    t = BatchTree{};
    b.scanned[b.count].store(false, std::memory_order_relaxed);
    ++b.count;
    ++pass.read;
    // Once the data have ended, the reads of a tree give nothing and touch no file.
    if (pass.dataEnded) continue;
    if (FindTreeLineUnguarded(f)) {
      t.offset = b.text.size();
      const bool whole = ReadDescriptionText(f, b.text) == DescriptionRead::whole;
      t.kind = whole ? BatchTree::Kind::whole : BatchTree::Kind::broken;
      t.length = b.text.size() - t.offset;
      b.lastRead = b.count;
      if (!whole) pass.dataEnded = true;
    } else {
      pass.dataEnded = true;
    }
    if (IoStatus() != 0) {
      b.failed = true;
      b.failure = Env().pending;
      TakeIoStatus();
      t.kind = BatchTree::Kind::none;
      pass.readFailed = true;
      break;
    }
  }
}

// Claims the next trees posted for scanning, under the lock: false when none is left.
bool Claim(TreeFilePass& pass, int& slot, std::uint32_t& from, std::uint32_t& to) {
  if (pass.claimed >= pass.posted) return false;
  from = pass.claimed;
  slot = pass.postedFirst[0] <= from && from < pass.postedEnd[0] ? 0 : 1;
  to = std::min(from + TreeFilePass::ClaimTrees, pass.postedEnd[slot]);
  pass.claimed = to;
  return true;
}

// The plain scans of trees from..to-1, claimed, of batch `slot`. Touches only the batch.
void ScanClaimed(TreeFilePass& pass, int slot, std::uint32_t from, std::uint32_t to) {
  TreeBatch& b = pass.batches[slot];
  const std::uint32_t first = b.first;
  for (std::uint32_t g = from; g < to; ++g) {
    const std::uint32_t k = g - first;
    BatchTree& t = b.trees[k];
    if (t.kind == BatchTree::Kind::whole) {
      std::int32_t count = 0;
      TaxonSet* sets = &b.sets[std::size_t{k} * PlainScanRoom];
      t.plain = ScanPlainClusters(std::string_view(b.text.data() + t.offset, t.length), sets,
                                  nullptr, count);
      t.clusterCount = count;
      t.noted = t.plain && pass.job.run != nullptr;
      if (t.noted) pass.job.run(pass.job.data, sets, std::clamp(count, 0, MaxClusters), t.note);
    }
    b.scanned[k].store(true, std::memory_order_release);
  }
}

void* Work(void* argument) {
  TreeFilePass& pass = *static_cast<TreeFilePass*>(argument);
  std::unique_lock<std::mutex> hold(pass.lock);
  for (;;) {
    pass.wake.wait(hold, [&pass] { return pass.quit || pass.claimed < pass.posted; });
    if (pass.quit) return nullptr;
    int slot = 0;
    std::uint32_t from = 0, to = 0;
    if (!Claim(pass, slot, from, to)) continue;
    // Trees are left for another scanner: one more is woken, by this one and not by the main
    // thread, which wakes only the first.
    const bool more = pass.claimed < pass.posted;
    hold.unlock();
    if (more) pass.wake.notify_one();
    ScanClaimed(pass, slot, from, to);
    hold.lock();
  }
}

// Opens the trees of batch `slot` to the scanners.
void Post(TreeFilePass& pass, int slot) {
  const TreeBatch& b = pass.batches[slot];
  {
    std::lock_guard<std::mutex> hold(pass.lock);
    pass.postedFirst[slot] = b.first;
    pass.postedEnd[slot] = b.first + b.count;
    pass.posted = b.first + b.count;
  }
  if (pass.workerCount > 0) pass.wake.notify_one();
}

// The next batch into `slot`, whose trees have all been taken, and posted.
void ReadAhead(RunContext& ctx, TreeFilePass& pass, int slot) {
  if (pass.read >= pass.treeCount || pass.readFailed) return;
  ReadBatch(ctx, pass, pass.batches[slot]);
  Post(pass, slot);
}

// Waits until tree k of `b` is scanned, scanning claimed trees meanwhile.
void WaitScanned(TreeFilePass& pass, TreeBatch& b, std::uint32_t k) {
  while (!b.scanned[k].load(std::memory_order_acquire)) {
    int slot = 0;
    std::uint32_t from = 0, to = 0;
    bool claimed = false;
    {
      std::lock_guard<std::mutex> hold(pass.lock);
      claimed = Claim(pass, slot, from, to);
    }
    if (claimed) {
      ScanClaimed(pass, slot, from, to);
    } else {
      std::this_thread::yield();  // a worker scans it now
    }
  }
}

// Worker threads for a large pass, as many as the usable processors but one (up to
// MaxFileScanners); fewer when a thread cannot be started.
void StartWorkers(const RunContext& ctx, TreeFilePass& pass) {
  if (pass.workerCount > 0) return;
  const std::uint64_t work =
      std::uint64_t{ctx.treeCount} * std::max<std::uint64_t>(ctx.taxonCount, 1);
  if (work < TreeFilePass::LargePassWork) return;
  const int cpus = UsableProcessors();
  const std::size_t wanted =
      std::min<std::size_t>(cpus > 1 ? static_cast<std::size_t>(cpus - 1) : 0, MaxFileScanners);
  while (pass.workerCount < wanted && StartWorker(pass.workers[pass.workerCount], Work, &pass))
    ++pass.workerCount;
}

}  // namespace

TreeFilePass::~TreeFilePass() {
  {
    std::lock_guard<std::mutex> hold(lock);
    quit = true;
  }
  wake.notify_all();
  for (std::size_t w = 0; w < workerCount; ++w) JoinWorker(workers[w]);
}

void StartTreeFilePass(RunContext& ctx, TreeFilePass& pass, TreeJob job) {
  pass.treeCount = ctx.treeCount;
  pass.takenNote = nullptr;
  pass.taken = 0;
  pass.read = 0;
  pass.taking = 0;
  pass.dataEnded = false;
  pass.readFailed = false;
  {
    std::lock_guard<std::mutex> hold(pass.lock);
    pass.posted = pass.claimed = 0;
    for (int s = 0; s < 2; ++s) pass.postedFirst[s] = pass.postedEnd[s] = 0;
    pass.job = job;  // the scanners see it with the trees posted next
  }
  for (TreeBatch& b : pass.batches) {
    b.first = b.count = 0;
    // A batch that held a very long description lets its memory go.
    if (b.text.capacity() > 4 * TreeFilePass::BatchBytes) std::string().swap(b.text);
  }
  if (pass.treeCount == 0) return;
  for (TreeBatch& b : pass.batches) Prepare(b);
  StartWorkers(ctx, pass);
  ReadAhead(ctx, pass, 0);
}

void TakeNextTree(RunContext& ctx, TreeFilePass& pass) {
  ctx.clusterCount = 0;
  pass.takenNote = nullptr;
  pass.takenSets = ctx.clusterSets;
  if (pass.taken >= pass.treeCount) return;
  const std::uint32_t g = pass.taken++;
  TreeBatch* b = &pass.batches[pass.taking];
  if (g >= b->first + b->count) {
    pass.taking ^= 1;
    b = &pass.batches[pass.taking];
  }
  if (g < b->first || g - b->first >= b->count) StopOnTableIndex("tree batch");
  const std::uint32_t k = g - b->first;
  // The batch after this one is read while this one's trees are taken.
  if (k == 0) ReadAhead(ctx, pass, pass.taking ^ 1);
  if (b->failed && k + 1 == b->count) {
    Env().pending = b->failure;  // the failed read, met at its turn
    CheckIo();
  }
  WaitScanned(pass, *b, k);
  // What a scanner wrote for the trees a few ahead is asked for while this one is taken.
  if (k + 8 < b->count) {
    __builtin_prefetch(&b->trees[k + 8]);
    __builtin_prefetch(&b->scanned[k + 8]);
  }
  if (k + 4 < b->count && b->scanned[k + 4].load(std::memory_order_acquire)) {
    const BatchTree& ahead = b->trees[k + 4];
    const char* from =
        reinterpret_cast<const char*>(&b->sets[std::size_t{k + 4} * PlainScanRoom + 1]);
    const std::size_t bytes =
        sizeof(TaxonSet) * static_cast<std::size_t>(std::clamp(ahead.clusterCount, 0, MaxClusters));
    for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(from + at);
  }
  const BatchTree& t = b->trees[k];
  if (t.kind == BatchTree::Kind::none) return;
  const bool lastRead = k + 1 == b->lastRead;
  if (t.kind == BatchTree::Kind::whole && t.plain && !lastRead) {
    const int count = std::clamp(t.clusterCount, 0, MaxClusters);
    const TaxonSet* sets = &b->sets[std::size_t{k} * PlainScanRoom];
    ctx.clusterCount = count;
    if (t.noted) {  // its user takes the tree from its note and the batch's sets
      pass.takenNote = &t.note;
      pass.takenSets = sets;
      return;
    }
    if (count > 0)
      std::memcpy(static_cast<void*>(&ctx.clusterSets[1]), &sets[1],
                  sizeof(TaxonSet) * static_cast<std::size_t>(count));
    return;
  }
  // The description into treeText: a very long one, the batch's last, by a swap.
  if (t.length > TreeFilePass::BatchBytes && k + 1 == b->count) {
    ctx.treeText.swap(b->text);
    ctx.treeText.erase(0, t.offset);
    ctx.treeText.resize(t.length);
  } else {
    ctx.treeText.assign(b->text, t.offset, t.length);
  }
  if (t.kind == BatchTree::Kind::whole) ExtractClusterSetsByScanning(ctx);
}

}  // namespace kesp
