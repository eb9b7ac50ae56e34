// The fixed limits of a run: every table of the RunContext is sized by one of these.
#ifndef KESP_TEXT_LIMITS_H_
#define KESP_TEXT_LIMITS_H_

#include <cstdint>

namespace kesp {

constexpr int MaxTaxa = 100;       // taxa of a run: rows of the ClusterMatrix, SplitPattern
constexpr int MaxClusters = 100;   // clusters kept per tree: columns of the ClusterMatrix
constexpr int MaxTrees = 1000000;  // trees of a run
// Entries of the TreeWeightTable: the survey gives the closing semicolon an entry of its own
// behind the last tree.
constexpr int MaxTreeEntries = MaxTrees + 1;
constexpr int MaxPattern = MaxTaxa;  // characters of a collated conflicting pattern: all taxa
constexpr int MaxEntryLine = 50;     // characters of a typed split line
constexpr int MaxFileName = 40;      // characters of a typed file name

// Exit status of the break key (Ctrl-C) and of end of input at a question.
constexpr int BreakExitStatus = 255;

}  // namespace kesp

#endif  // KESP_TEXT_LIMITS_H_
