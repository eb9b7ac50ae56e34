// The survey of the tree file: its header, its taxa, and one reading of the whole file that
// counts replicates and trees, gives every tree its weight and tells bootstrap from jackknife.
#ifndef KESP_TREES_TREE_SURVEY_H_
#define KESP_TREES_TREE_SURVEY_H_

#include "core/run_context.h"

namespace kesp {

// Line 1 must begin "#NEXU"; otherwise the message that a NEXUS tree file is expected and the
// wait; after Enter the survey goes on. The file stays behind the characters read.
// Unguarded, status not taken.
void CheckTreeFileHeader(RunContext& ctx);
// Sets taxonCount to the commas of the first tree line, from its fifth character to its first
// ';', plus one (never wrapping), and reopens the tree file at its start. No tree line:
// taxonCount 1, the message that no trees were found and the wait, the file left at its end.
// Guarded.
void CountTaxa(RunContext& ctx);
// taxonCount over MaxTaxa: the message of too many taxa and the wait, then false (the driver
// asks for the tree file again); otherwise true and nothing shown. Unguarded, status not
// taken.
bool CheckTaxonLimit(RunContext& ctx);
// Counts replicates and trees from the first line that begins "[Trees" (the input file error
// message and the wait when there is none), sets jackknife, replicateCount, treeCount and the
// TreeWeightTable, the closing semicolon discounted; reopens the tree file and clears the
// PromptArea. A ';' beyond the MaxTreeEntries entries of the table (MaxTrees trees and the
// closing semicolon): the message of too many trees and the wait, then false (the run ends
// without analysis), nothing written beyond the table. Guarded.
bool ScanReplicates(RunContext& ctx);
// One replicate: its comment up to '#' (a 'j' marks jackknife), its body up to the next 'f'
// (one tree per ';'), its trees' entries written; at the end of the data the last ';' counted
// is taken off treeCount (never below 0). Guarded. False, with no entry written, at a ';'
// that would need entry MaxTreeEntries + 1.
bool ScanReplicate(RunContext& ctx);

}  // namespace kesp

#endif  // KESP_TREES_TREE_SURVEY_H_
