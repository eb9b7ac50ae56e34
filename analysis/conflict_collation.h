// Layer analysis/: the support of a split over all trees, the collation of its conflicting
// clusters and the split's block of the report. Includes text/, console/, core/, trees/,
// splits/, report/ and analysis/ only. Its units:
//   conflict_collation  the conflicting clusters of a split tallied and written as report lines
//   holding_index       which kept trees hold a split, one probe a tree
//   kept_passes         the passes over the kept trees, several splits at once, on threads
//   pattern_tally       the hash table of conflicting patterns and their weight sums
//   reference_scan      the reference: one cluster at a time, the records in "store.tmp"
//   split_support       AnalyseSplit: where the trees come from, and the split's one end
//   tree_verdict        the one decision: does a tree hold the split, which clusters conflict
//
// Collation of the conflicting clusters stored for a split: one report line per distinct
// pattern, in order of first appearance, with the pattern's summed weight.
//
// The store is read once, record by record: a pattern line (read whole, up to MaxPattern
// characters, the rest of the line skipped) and a weight line (its first number; the tree and
// cluster numbers behind it are skipped):
//   001100
//    5.0000000000E-01 3 4
// The lines and sums are those of collating the store pass by pass, carrying every record of
// another pattern over to the next pass in the 17-character weight form:
//  - the store's first record always opens the first line, whatever its weight, and every
//    later record of its pattern is added to it as read;
//  - a record of any other pattern whose weight is not above 0 is dropped: it adds nothing and
//    opens no line;
//  - every other record is added to its pattern's line with its weight as the 17-character
//    form reads back (" 3.3333333333E-01" for a weight read as 0.3333333333333333);
//  - sums are added in record order; lines follow the first record of each pattern.
#ifndef KESP_ANALYSIS_CONFLICT_COLLATION_H_
#define KESP_ANALYSIS_CONFLICT_COLLATION_H_

#include <cstdint>

#include "analysis/pattern_tally.h"
#include "core/run_context.h"

namespace kesp {

// The conflicting clusters of one split tallied into their patterns as the scan finds them,
// giving the lines and sums that collating their stored records gives (see above): the
// pattern is the cluster's first MaxPattern taxa; the split's first conflicting cluster opens
// the first line, and every cluster of its pattern adds its weight as the 17-character form
// reads back once (" 5.0000000000E-01" read as 0.5); every cluster of another pattern adds its
// weight as that form reads back after being written and read once more (the carried form).
// Nothing is written to any file.
class ConflictTally {
 public:
  // Forgets the patterns of the previous split (the memory is kept) for clusters over
  // `taxonCount` taxa.
  void Start(std::uint32_t taxonCount);
  // One conflicting cluster of a tree whose replicate holds `groupSize` trees (at least 1).
  void Add(const TaxonSet& cluster, std::int32_t groupSize) { Add(cluster.word, groupSize); }
  // The conflicting clusters of one tree, `count` of them at `clusters` (each the
  // TaxonSet::Words words of its set, at most MaxClusters), added in their order as Add adds
  // them one by one: only the memory they need is asked for first, all at once.
  void AddAll(const std::uint64_t* const* clusters, int count, std::int32_t groupSize);
  // The same for a cluster given as the TaxonSet::Words words of its set.
  void Add(const std::uint64_t* cluster, std::int32_t groupSize) {
    const std::uint64_t bits[2] = {cluster[0] & mask_[0], cluster[1] & mask_[1]};
    const Weights& w = WeightsOf(groupSize);
    if (patterns_.Count() == 0) {
      first_[0] = bits[0];
      first_[1] = bits[1];
      patterns_.AddBits(bits, length_, w.once);
    } else if (bits[0] == first_[0] && bits[1] == first_[1]) {
      patterns_.AddToEntry(0, w.once);
    } else {
      patterns_.AddBits(bits, length_, w.carried);
    }
  }
  // The lines in order: entry i's sum and pattern.
  const PatternTally& Patterns() const { return patterns_; }
  // A weight whose 17-character form did not read back was met (never for 1 / groupSize).
  bool Unreadable() const { return unreadable_; }
  // Forgets the patterns and gives their memory back.
  void Release() { patterns_.Release(); }

 private:
  struct Weights {
    std::int32_t groupSize = 0;  // 0: the slot holds nothing yet
    double once = 0.0;
    double carried = 0.0;
  };
  static constexpr int WeightSlots = 16;
  const Weights& WeightsOf(std::int32_t groupSize) {
    Weights& w = weights_[static_cast<std::uint32_t>(groupSize) % WeightSlots];
    if (w.groupSize != groupSize) Fill(w, groupSize);
    return w;
  }
  void Fill(Weights& w, std::int32_t groupSize);

  PatternTally patterns_;
  std::size_t length_ = 0;       // characters of a pattern: min(taxonCount, MaxPattern)
  std::uint64_t mask_[2] = {};   // the bits of those characters
  std::uint64_t first_[2] = {};  // the first line's pattern
  Weights weights_[WeightSlots];
  bool unreadable_ = false;
};

static_assert(TaxonSet::Words == 2 && PatternTally::MaxLength <= 120,
              "a pattern's bits are the first two words of a cluster's set");

// One report line per entry of `tally`, in order (WriteConflictLine, guarded); pendingConflicts
// becomes 0.
void WriteTalliedConflicts(RunContext& ctx, const ConflictTally& tally);

// When pendingConflicts is not 0: reads ctx.conflictStore once from its start (every read
// guarded; a weight line that holds no number ends the run with 106) and has
// WriteConflictLine write one line per distinct pattern. Leaves the store open for reading at
// its end and pendingConflicts 0. When pendingConflicts is 0 it reads and writes nothing.
// WorkFile and SupportTotal are not touched.
void CollateConflicts(RunContext& ctx);

// The block of the split under test in the report: WriteSplitBlockOpening (report_writer.h),
// CollateConflicts (one WriteConflictLine per distinct conflicting split), and the closing '='
// separator.
void WriteSplitBlock(RunContext& ctx);
// The same block with its conflicting lines from `tally` (WriteTalliedConflicts, when
// pendingConflicts is not 0) instead of the store.
void WriteSplitBlock(RunContext& ctx, const ConflictTally& tally);

// The reading of CollateConflicts alone: leaves in `tally` (cleared first) the lines it
// would write, in order. Opens ctx.conflictStore for reading (guarded) whatever
// pendingConflicts holds; an empty store leaves one entry, the empty pattern with sum 0.
void TallyConflictStore(RunContext& ctx, PatternTally& tally);

}  // namespace kesp

#endif  // KESP_ANALYSIS_CONFLICT_COLLATION_H_
