// The direct cluster scanner: the members of every kept cluster of a tree description, found
// in one pass over its characters with memory bounded by MaxClusters, equal to what the
// cluster lines of cluster_extraction.h give when read back.
//
// A member token is a maximal run of characters with codes above 32 other than ',', '(' and
// ')', taken 32 characters at a time as ReadInteger takes number text. A cluster's members are
// its tokens that are whole numbers (those within 1..MaxTaxa marked), up to its first token
// that is not one; a nested cluster's tokens stand in its parent's list where the nested
// cluster stands. Only the top MaxClusters - (pairs closed so far) open pairs can still be
// among the first MaxClusters to close, so deeper pairs are only counted.
#ifndef KESP_TREES_CLUSTER_SCANNER_H_
#define KESP_TREES_CLUSTER_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/run_context.h"

namespace kesp {

// Slots of the sets a plain scan writes: clusters 1..MaxClusters and a spare one behind.
constexpr int PlainScanRoom = MaxClusters + 2;

// The scan of a plain description, the common case: its only characters are digits, '(', ')',
// ',' and codes up to 32 (blanks, line ends) before its ';' (or its end), no number runs past
// nine digits and at most MaxClusters pairs open. Every pair is then tracked, every token is a
// whole number, and the clusters are those of the general scan below. True for such a
// description, with clusterCount in `count`, the members of clusters 1..count in
// sets[1..count] (`sets` has PlainScanRoom slots; the others are overwritten with no meaning)
// and, when `where` is given (PlainScanRoom rows), the positions of each one's '(' and ')' in
// where[c][0] and where[c][1]. False for any other description. Reads only `text` and writes
// only `sets`, `where` and `count`: no run record, status or file, so that threads may scan
// descriptions side by side.
bool ScanPlainClusters(std::string_view text, TaxonSet* sets, std::size_t (*where)[2],
                       std::int32_t& count);

// The clusters of the description in treeText (from '(' to ';'): sets clusterCount, columns
// 1..clusterCount of the ClusterMatrix (rows 1..taxonCount '0', members '1') and
// clusterSets[1..clusterCount], and turns the parentheses of those clusters into commas, as
// ExtractClustersByPeeling does. No file operation.
void ExtractClustersByScanning(RunContext& ctx);
// The same but for the ClusterMatrix: its columns keep what they held.
void ExtractClusterSetsByScanning(RunContext& ctx);

// Column of a cluster from its first row on (`column` at row 1, room for rows 1..MaxTaxa):
// rows 1..rows '1' for a member, else '0'; members above `rows` '1', the other rows as they were.
void WriteClusterColumn(const TaxonSet& members, int rows, char* column);

}  // namespace kesp

#endif  // KESP_TREES_CLUSTER_SCANNER_H_
