// The survey of the tree file: its header, its taxa, and one reading of the whole file that
// counts replicates and trees, gives every tree its weight and tells bootstrap from jackknife.
#ifndef KESP_TREES_TREE_SURVEY_H_
#define KESP_TREES_TREE_SURVEY_H_

#include "run/run_context.h"

namespace kesp {

// Line 1 must begin "#NEXU"; otherwise "Input file Error - Nexus Tree File expected",
// "Hit Control-Break" and the wait. Unguarded, status not taken.
void CheckTreeFileHeader(RunContext& ctx);
// Sets taxonCount from the first tree line (commas + 1; 1 and "No Trees Found - Press
// Control+Break" when there is none) and reopens the tree file at its start. Guarded.
void CountTaxa(RunContext& ctx);
// Over MaxTaxa: the limit message and its wait, then false (the driver asks for the tree file
// again). Unguarded, status not taken.
bool CheckTaxonLimit(RunContext& ctx);
// Counts replicates and trees, sets jackknife and the TreeWeightTable, reopens the tree file
// and clears the PromptArea. More trees than MaxTrees: the limit message and its wait, then
// false (the run ends without analysis). Guarded.
bool ScanReplicates(RunContext& ctx);
// One replicate: its comment up to '#', its body up to the next 'f'. Guarded. False when the
// trees would overflow the TreeWeightTable.
bool ScanReplicate(RunContext& ctx);

}  // namespace kesp

#endif  // KESP_TREES_TREE_SURVEY_H_
