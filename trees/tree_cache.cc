#include "trees/tree_cache.h"

#include <algorithm>
#include <cstring>

#include "core/run_context.h"
#include "text/io_status.h"
#include "text/text_file.h"
#include "trees/cluster_extraction.h"
#include "trees/cluster_scanner.h"
#include "trees/tree_batch.h"

namespace kesp {
namespace {

static_assert(TreeCache::SetWords == TaxonSet::Words);

// Frees the kept trees: the memory goes back at once.
void Release(TreeCache& cache) {
  std::vector<std::uint32_t>().swap(cache.firstSet);
  std::vector<std::uint64_t>().swap(cache.words);
}

// Starts keeping the trees of this pass, with room for what they are likely to take.
void StartKeeping(const RunContext& ctx, TreeCache& cache) {
  Release(cache);
  cache.phase = TreeCache::Phase::filling;
  const std::size_t clusters = std::min<std::size_t>(std::max<std::uint32_t>(ctx.taxonCount, 1),
                                                     static_cast<std::size_t>(MaxClusters));
  const std::size_t index = (std::size_t{ctx.treeCount} + 1) * sizeof(std::uint32_t);
  if (index > cache.budget) {
    cache.phase = TreeCache::Phase::dropped;
    return;
  }
  const std::size_t likely = std::size_t{ctx.treeCount} * clusters * sizeof(TaxonSet);
  cache.firstSet.reserve(std::size_t{ctx.treeCount} + 1);
  cache.words.reserve(std::min(likely, cache.budget - index) / sizeof(std::uint64_t));
  cache.firstSet.push_back(0);
}

// Keeps the tree just read, its clusterCount sets at sets[1..], or drops everything once over
// the budget. The index of trees is reserved whole when keeping starts; the sets grow by hand
// up to the rest of the budget, never beyond it (a doubling vector would take up to twice the
// budget).
void Keep(RunContext& ctx, TreeCache& cache, const TaxonSet* sets) {
  const std::size_t count = static_cast<std::size_t>(std::max(ctx.clusterCount, 0));
  const std::size_t index = cache.firstSet.capacity() * sizeof(std::uint32_t);
  const std::size_t room =
      cache.budget > index ? (cache.budget - index) / sizeof(std::uint64_t) : 0;
  const std::size_t needed = cache.words.size() + count * TaxonSet::Words;
  if (needed > room) {
    Release(cache);
    cache.phase = TreeCache::Phase::dropped;
    return;
  }
  if (needed > cache.words.capacity())
    cache.words.reserve(std::min(std::max(cache.words.capacity() * 2, needed), room));
  if (count > static_cast<std::size_t>(MaxClusters)) StopOnTableIndex("clusterSets");
  // The kept words are the sets' words in order, and TaxonSet is its words alone.
  static_assert(sizeof(TaxonSet) == sizeof(TaxonSet::word));
  const std::size_t from = cache.words.size();
  cache.words.resize(needed);
  if (count > 0) std::memcpy(cache.words.data() + from, &sets[1], count * sizeof(TaxonSet));
  cache.firstSet.push_back(static_cast<std::uint32_t>(cache.words.size() / TaxonSet::Words));
  ++cache.nextTree;
}

}  // namespace

void BeginTreePass(RunContext& ctx) {
  TreeCache& cache = ctx.treeCache;
  if (cache.phase == TreeCache::Phase::filling && cache.nextTree == ctx.treeCount)
    cache.phase = TreeCache::Phase::full;
  cache.nextTree = 0;
  cache.fromMemory = cache.phase == TreeCache::Phase::full;
  if (cache.fromMemory) return;
  OpenRead(ctx.treeFile);
  CheckIo();
  // A pass that no other follows has nothing to serve: its trees are not kept.
  if (!cache.laterPassFollows) {
    Release(cache);
    cache.phase = TreeCache::Phase::empty;
    return;
  }
  // A pass that began keeping and did not reach the last tree starts over.
  if (cache.phase != TreeCache::Phase::dropped) StartKeeping(ctx, cache);
}

void NextTree(RunContext& ctx) {
  TreeCache& cache = ctx.treeCache;
  if (!cache.fromMemory) {
    ReadNextTreeSets(ctx);
    if (cache.phase == TreeCache::Phase::filling && cache.nextTree < ctx.treeCount)
      Keep(ctx, cache, ctx.clusterSets);
    return;
  }
  ctx.clusterCount = 0;
  if (std::size_t{cache.nextTree} + 1 >= cache.firstSet.size()) return;  // no tree left
  const std::uint32_t first = cache.firstSet[cache.nextTree];
  const std::uint32_t count = cache.firstSet[cache.nextTree + 1] - first;
  if (count > static_cast<std::uint32_t>(MaxClusters)) StopOnTableIndex("tree cache");
  // The kept words are the sets' words in order, and TaxonSet is its words alone.
  static_assert(sizeof(TaxonSet) == sizeof(TaxonSet::word));
  if (count > 0)
    std::memcpy(static_cast<void*>(&ctx.clusterSets[1]),
                cache.words.data() + std::size_t{first} * TaxonSet::Words,
                count * sizeof(TaxonSet));
  ctx.clusterCount = static_cast<std::int32_t>(count);
  ++cache.nextTree;
}

void NextTree(RunContext& ctx, TreeFilePass& pass) {
  TreeCache& cache = ctx.treeCache;
  if (cache.fromMemory) {
    pass.takenNote = nullptr;
    pass.takenSets = ctx.clusterSets;
    NextTree(ctx);
    return;
  }
  TakeNextTree(ctx, pass);
  if (cache.phase == TreeCache::Phase::filling && cache.nextTree < ctx.treeCount)
    Keep(ctx, cache, pass.takenSets);
}

std::string_view ClusterPatternText(RunContext& ctx, int cluster) {
  const int rows = TaxonRows(ctx);
  WriteClusterColumn(ClusterSet(ctx, cluster), rows, &ctx.clusterMatrix.At(1, cluster));
  return ctx.clusterMatrix.Column(cluster, rows);
}

bool PassFromMemory(const RunContext& ctx) {
  return ctx.treeCache.fromMemory;
}

const std::uint64_t* KeptTreeSets(const RunContext& ctx, std::uint32_t tree, int& count) {
  const TreeCache& cache = ctx.treeCache;
  count = 0;
  if (tree < 1 || std::size_t{tree} >= cache.firstSet.size()) return nullptr;
  const std::uint32_t first = cache.firstSet[tree - 1];
  const std::uint32_t sets = cache.firstSet[tree] - first;
  if (sets > static_cast<std::uint32_t>(MaxClusters)) StopOnTableIndex("tree cache");
  count = static_cast<int>(sets);
  return cache.words.data() + std::size_t{first} * TaxonSet::Words;
}

}  // namespace kesp
