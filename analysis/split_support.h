// Support of one split: every tree of the tree file taken in order, from the file or from the
// kept trees, each judged by the one decision of tree_verdict.h (does it hold the split, which
// of its clusters conflict), the weights of the trees that hold it summed and every conflicting
// cluster tallied into its pattern (conflict_collation.h); the reference analysis stores them
// in "store.tmp" instead (reference_scan.h). Then, in one place, the split's proportion is shown
// and its block written.
#ifndef KESP_ANALYSIS_SPLIT_SUPPORT_H_
#define KESP_ANALYSIS_SPLIT_SUPPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/conflict_collation.h"
#include "analysis/kept_passes.h"
#include "analysis/reference_scan.h"
#include "analysis/tree_verdict.h"
#include "core/run_context.h"
#include "trees/tree_batch.h"

namespace kesp {

// What the analyses of a run keep from split to split: the tally of a split worked on alone
// over the tree file, the pass over the file (its trees read ahead and scanned on threads), and
// the passes over the kept trees (kept_passes.h).
struct SplitWork {
  SplitResult fileResult;
  TreeFilePass filePass;
  KeptPasses kept;
};

// Analyses the split in splitPattern over all trees: clears SupportTotal and pendingConflicts,
// reopens the tree file at its start (guarded), shows each tree's progress, reads and scans it;
// then shows the split's proportion (bootstrap or jackknife, 7 characters with 3 decimals) in
// the cleared PromptArea, and writes the split's block to the report. Every console write is
// guarded.
//
// The conflicting clusters go straight into their patterns: "store.tmp" is not written, and
// the lines and sums are those the stored records would give. While every tree is kept, the
// split's results may come from a pass made for an earlier split (when its pattern is the one
// that pass took for it), or a pass is made for it and the next splits of the file: the
// console and the report get the same text at the same points either way. The progress line
// of every tree is still shown (and the break key looked at) in turn.
void AnalyseSplit(RunContext& ctx, SplitWork& work);

}  // namespace kesp

#endif  // KESP_ANALYSIS_SPLIT_SUPPORT_H_
