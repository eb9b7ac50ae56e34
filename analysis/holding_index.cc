/*
 * Gives every kept tree its own small hash table of its clusters' keys, so that a split turned
 * into a key can be looked up tree by tree. Build sizes the shared arrays, cuts the trees into
 * runs and has Fill work on each run, on worker threads where they start. Fill enters only trees
 * whose clusters pass SetsNest. KeyOf hashes a split the way Fill hashes clusters, so it has to
 * follow Build.
 */
#include "analysis/holding_index.h"

#include <algorithm>

#include "text/thread.h"
#include "trees/tree_cache.h"

namespace kesp {

static_assert(TaxonSet::Words == 2, "a key is two words");
static_assert(MaxClusters < 128 && HoldingIndex::SlotsPerTree > MaxClusters,
              "a slot's low 7 bits number a cluster, and a tree's table is never full");

// Relies on each set coming after the sets inside it: one that lies strictly inside an earlier set
// overlaps what is left on the stack and gives false. For 0011, 1100, 1111 the third set takes in
// both others, so `below` becomes 0, 0, 2. Equal sets count as nested. On false, `below` may be
// partly written.
bool SetsNest(const std::uint64_t* sets, int count, std::uint8_t* below) {
  // The sets so far that lie in no later one, apart from each other, with the union of those
  // below each: a new set takes in those inside it from the top, and must miss the rest.
  struct Entry {
    std::uint64_t set[2];
    std::uint64_t below[2];  // union of the entries under this one
    int first;               // the first set of its subtree: the sets first..this one
  };
  Entry stack[MaxClusters];
  int depth = 0;
  for (int c = 0; c < count && c < MaxClusters; ++c) {
    const std::uint64_t* s = sets + std::size_t(c) * TaxonSet::Words;
    int first = c;
    while (depth > 0) {
      const Entry& top = stack[depth - 1];
      if ((top.set[0] & ~s[0]) != 0 || (top.set[1] & ~s[1]) != 0) break;
      // Subtrees are contiguous runs, so the last entry taken in holds the lowest index of the new
      // set's own run.
      first = top.first;
      --depth;
    }
    std::uint64_t rest[2] = {0, 0};
    if (depth > 0) {
      const Entry& top = stack[depth - 1];
      // The top's `below` already unites everything under it, so one AND tests the new set against
      // the whole stack.
      rest[0] = top.below[0] | top.set[0];
      rest[1] = top.below[1] | top.set[1];
    }
    if ((rest[0] & s[0]) != 0 || (rest[1] & s[1]) != 0) return false;
    Entry& e = stack[depth++];
    e.set[0] = s[0];
    e.set[1] = s[1];
    e.below[0] = rest[0];
    e.below[1] = rest[1];
    e.first = first;
    if (below != nullptr) below[c] = static_cast<std::uint8_t>(c - first);
  }
  // The loop stops at MaxClusters to stay inside the stack; a longer list was not fully checked
  // and counts as not nesting.
  return count <= MaxClusters;
}

void HoldingIndex::Release() {
  built_ = false;
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<std::uint8_t>().swap(nested_);
  std::vector<std::uint8_t>().swap(below_);
  std::vector<std::uint16_t>().swap(slots_);
}

// The low bits pick the slot, so the closing shift folds the high half down before the cut to 32
// bits.
std::uint32_t HoldingIndex::HashOf(const std::uint64_t key[2]) {
  std::uint64_t h = key[0] * 0x9E3779B97F4A7C15ull ^ (key[1] + 0x632BE59BD9B4E019ull);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h);
}

void HoldingIndex::Build(const RunContext& ctx, std::size_t threads) {
  Release();
  // Set before the early return: it tells that Build ran, not that there are tables.
  built_ = true;
  if (!PassFromMemory(ctx) || ctx.treeCount > MaxTrees) return;
  rooted_ = ctx.rooted;
  const std::uint32_t taxa = static_cast<std::uint32_t>(TaxonRows(ctx));  // never below 0
  for (int w = 0; w < 2; ++w) {
    const std::uint32_t from = 64u * static_cast<std::uint32_t>(w);
    const std::uint32_t bits = taxa > from ? taxa - from : 0;
    // For 70 taxa the words are all ones and 0x3F. A full word is handled apart because shifting
    // by 64 is undefined.
    all_[w] = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
  }
  // All three arrays get their final size before a worker starts, since the workers write into
  // them through plain pointers.
  nested_.assign(ctx.treeCount, 0);
  below_.assign(std::size_t{ctx.treeCount} * MaxClusters, 0);
  slots_.assign(std::size_t{ctx.treeCount} * SlotsPerTree, 0);
  // Each thread takes a run of trees of its own; this one takes the first.
  struct Part {
    HoldingIndex* index;
    const RunContext* ctx;
    std::uint32_t first, last;
    WorkerThread worker;
  };
  Part parts[MaxPassParts];
  const std::size_t n = std::clamp<std::size_t>(threads, 1, MaxPassParts);
  // Rounded up: 10 trees in 4 parts give 1-3, 4-6, 7-9 and 10.
  const std::uint32_t each = static_cast<std::uint32_t>((ctx.treeCount + n - 1) / n);
  for (std::size_t p = 0; p < n; ++p) {
    // Trees first..last; a part behind the last tree takes none (first > last).
    const std::uint64_t start = 1 + std::uint64_t{each} * p;
    const std::uint32_t first =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(start, MaxTrees + 1));
    const std::uint32_t last =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(ctx.treeCount, start + each - 1));
    // The worker gets a pointer to this element, so `parts` must stay in place until the joins
    // below.
    parts[p] = Part{this, &ctx, first, last, {}};
    if (p == 0 || first > last) continue;
    StartWorker(
        parts[p].worker,
        [](void* argument) -> void* {
          Part& part = *static_cast<Part*>(argument);
          part.index->Fill(*part.ctx, part.first, part.last);
          return nullptr;
        },
        &parts[p]);
  }
  for (std::size_t p = 0; p < n; ++p) {
    // Runs without a running worker are filled here, so no tree is left out; an empty run ends at
    // once.
    if (p == 0 || !parts[p].worker.running) Fill(ctx, parts[p].first, parts[p].last);
  }
  for (std::size_t p = 1; p < n; ++p) JoinWorker(parts[p].worker);
}

void HoldingIndex::Fill(const RunContext& ctx, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t tree = first; tree >= 1 && tree <= last; ++tree) {
    int count = 0;
    const std::uint64_t* sets = KeptTreeSets(ctx, tree, count);
    // A tree that fails keeps its flag at 0 and its table empty.
    if (!SetsNest(sets, count, &below_[std::size_t{tree - 1} * MaxClusters])) continue;
    std::uint16_t* table = &slots_[std::size_t{tree - 1} * SlotsPerTree];
    for (int c = 0; c < count; ++c) {
      std::uint64_t key[2];
      Key(sets + std::size_t(c) * TaxonSet::Words, key);
      const std::uint32_t hash = HashOf(key);
      std::size_t slot = hash & (SlotsPerTree - 1);
      while (table[slot] != 0) slot = (slot + 1) & (SlotsPerTree - 1);
      // Storing c + 1 keeps 0 free to mean an empty slot. Of two equal keys, the lower cluster
      // number comes first in probe order.
      table[slot] = static_cast<std::uint16_t>(TagOf(hash) | static_cast<std::uint16_t>(c + 1));
    }
    nested_[tree - 1] = 1;
  }
}

HoldingKey HoldingIndex::KeyOf(const TaxonSet& zeros, const TaxonSet& ones) const {
  HoldingKey key;
  // Every taxon on a side, and both sides taken.
  const bool whole = ((zeros.word[0] | ones.word[0]) == all_[0]) &&
                     ((zeros.word[1] | ones.word[1]) == all_[1]) &&
                     (ones.word[0] | ones.word[1]) != 0 && (zeros.word[0] | zeros.word[1]) != 0;
  // With four taxa, ones 0011 and zeros 0100 leave a taxon on neither side, so the key is returned
  // before `usable` is set.
  if (!built_ || !whole) return key;
  Key(ones.word, key.word);
  key.hash = HashOf(key.word);
  key.usable = true;
  return key;
}

}  // namespace kesp
