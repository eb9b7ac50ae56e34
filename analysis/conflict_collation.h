// Layer analysis/: the support of a split over all trees, the collation of its conflicting
// clusters and the split's block of the report. Includes text/, console/, core/, trees/,
// report/ and analysis/ only.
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

#include "analysis/pattern_tally.h"
#include "core/run_context.h"

namespace kesp {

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

// The reading of CollateConflicts alone: leaves in `tally` (cleared first) the lines it
// would write, in order. Opens ctx.conflictStore for reading (guarded) whatever
// pendingConflicts holds; an empty store leaves one entry, the empty pattern with sum 0.
void TallyConflictStore(RunContext& ctx, PatternTally& tally);

}  // namespace kesp

#endif  // KESP_ANALYSIS_CONFLICT_COLLATION_H_
