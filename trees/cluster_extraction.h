// Layer trees/: the survey of the tree file, the clusters of each tree (the extraction and its
// scanner), the pass over the file read ahead in batches, and the tree cache. Includes text/,
// console/, core/ and trees/ only. Its units:
//   cluster_extraction  a tree's clusters, and the cluster lines that define them (reference)
//   cluster_scanner     the direct scanner of a description's clusters
//   tree_batch          a pass over the tree file read ahead in batches and scanned on threads
//   tree_cache          every tree's clusters kept in memory for the later passes
//   tree_file_lines     the line-level steps through the tree file
//   tree_survey         the survey: header, taxa, replicates, trees and their weights
//
// The clusters of one tree: every pair of parentheses of its description but the outermost,
// numbered in the order in which they close, written as cluster lines in their text form and
// read back into the columns of the ClusterMatrix.
//
// Cluster lines live in the in-memory file ctx.clusterLines. The line of a cluster lists the
// text between its parentheses with the commas (and the parentheses of the clusters nested in
// it, which have become commas) left out and a blank behind every character that stood before
// a comma, then " :" and CR LF: for ((1,(2,3)),4); the lines are "2 3 :" and "1 2 3  :".
//
// Hostile descriptions are bounded: a ')' with no open '(' is no cluster and stays as it
// stands; clusterCount is min('(' count - 1, matched pairs, MaxClusters), the clusters being
// the first matched pairs in closing order; members outside 1..MaxTaxa are ignored.
#ifndef KESP_TREES_CLUSTER_EXTRACTION_H_
#define KESP_TREES_CLUSTER_EXTRACTION_H_

#include <cstdint>
#include <string>

#include "core/run_context.h"
#include "text/text_file.h"

namespace kesp {

// The steps of reading a tree's description, unguarded: each stops at a pending code (a failed
// read) without acting on it, and leaves it for the caller to act on or to keep.
// FindTreeLineUnguarded: steps to the next tree line ("tree" or "utre" at the start of a line);
// true with the file right behind those four letters, false at the end of the data.
bool FindTreeLineUnguarded(TextFile& f);
// ReadDescriptionText: from there, passes over everything up to the first '(' and appends the
// description from that '(' to its ';' to `text`, line ends included, then skips the rest of
// the line: `whole`. `broken` when the data end (or a read fails) first, with what was read
// appended.
enum class DescriptionRead { broken, whole };
DescriptionRead ReadDescriptionText(TextFile& f, std::string& text);

// Reads the next tree line of the tree file and leaves the file at the start of the line that
// follows the tree's ';': sets treeText (from '(' to ';', read whole however long), then
// clusterCount, columns 1..clusterCount of the ClusterMatrix and clusterSets[1..clusterCount]
// by the direct scanner (cluster_scanner.h), which gives what the cluster lines give. No tree
// line left, or no '(' or no ';' before the end of the data: clusterCount 0. Reads guarded.
void ReadNextTree(RunContext& ctx);
// ReadNextTree but for the ClusterMatrix, whose columns keep what they held (the tree cache
// writes a column only when its pattern is wanted).
void ReadNextTreeSets(RunContext& ctx);

// --- The reference: no run takes this path. ---
// The cluster lines are the form that defines the clusters; the scanner that every run uses
// (cluster_scanner.h) is tested against them (cluster_scanner_test.cc, the cluster_extraction
// fuzz target).
//
// The clusters of the description in treeText through the cluster lines: for each cluster in
// closing order, ctx.clusterLines (bound to memory on first use) is written anew with its line
// (PeelInnermostCluster) and read back (ReadClusterLine), so that each line is read as a line
// of its own even when it holds line ends. Sets clusterCount, the columns and sets, and turns
// the clusters' parentheses into commas; leaves clusterLines open for reading behind the last
// line (empty with clusterCount 0). Opens are guarded. Its cost grows with the total length of
// the lines (up to MaxClusters times the description), so the run uses the scanner.
void ExtractClustersByPeeling(RunContext& ctx);

// The two steps of ExtractClustersByPeeling, tested one by one:
// Writes the cluster line of the first cluster to close in treeText ("1 2 :") to
// ctx.clusterLines (open for writing) and turns its parentheses into commas; false when no
// cluster is left before the ';'. The writes are unguarded, status not taken.
bool PeelInnermostCluster(RunContext& ctx);
// Reads the next cluster line of ctx.clusterLines into column `cluster` and into
// clusterSets[cluster]: rows 1..taxonCount '0', then '1' for every whole number read up to the
// first text that is not one. ReadInteger unguarded, its status taken at once; SkipLine
// guarded.
void ReadClusterLine(RunContext& ctx, int cluster);

// clusterCount of a description: min('(' count - 1, matched pairs, MaxClusters), at least 0.
std::int32_t CountKeptClusters(std::int64_t openings, std::int64_t matchedPairs);
// clusterSets[cluster], the index checked against 1..MaxClusters.
TaxonSet& ClusterSet(RunContext& ctx, int cluster);

}  // namespace kesp

#endif  // KESP_TREES_CLUSTER_EXTRACTION_H_
