// Collation of the conflicting clusters stored for a split: one report line per distinct
// pattern, in order of first appearance, with the pattern's summed weight.
#ifndef KESP_ANALYSIS_CONFLICT_COLLATION_H_
#define KESP_ANALYSIS_CONFLICT_COLLATION_H_

#include "run/run_context.h"

namespace kesp {

// Reads "store.tmp" once and has WriteConflictLine write one line per distinct pattern.
void CollateConflicts(RunContext& ctx);

}  // namespace kesp

#endif  // KESP_ANALYSIS_CONFLICT_COLLATION_H_
