// Layer core/: the run record and its small types (tree weights, the cluster matrix, taxon
// sets, the tree cache's storage, a tree's verdict). Records only, no procedures that touch a
// file. Includes text/ and core/ only (and names the Console without including it). Its units:
//   run_context          the one record of a run, with its small types
//   tree_cache_record    the storage record of the tree cache
//   tree_verdict_record  the verdict of one tree on one split
//
// The one record of a run: names and options from the start-up dialogue, the survey of the
// tree file, the clusters of the current tree, the split under test and its support, and the
// five text files the run owns. All fields start at zero, empty or false.
//
// Size: the record itself is about 25 KB (the cluster matrix and sets, the fixed-form memo);
// its TreeWeightTable takes 8 MB more (MaxTreeEntries + 1 entries of 8 bytes), handed out
// zeroed by the system when the record is made, so that only the entries a run uses are ever
// touched. One record per run, made on the heap.
#ifndef KESP_CORE_RUN_CONTEXT_H_
#define KESP_CORE_RUN_CONTEXT_H_

#include <cstdint>
#include <string>

#include "core/tree_cache_record.h"
#include "text/fixed_table.h"
#include "text/limits.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp {

class Console;

// One entry per tree in file order: the trees of its replicate and the replicate's number.
struct TreeWeight {
  std::int32_t groupSize = 0;  // the tree weighs 1 / groupSize
  std::int32_t replicate = 0;  // from 1, in file order
};

// Taxon t (1..MaxTaxa) is a member of cluster c (1..MaxClusters) when At(t, c) is '1'.
// Stored column by column, so that column c is the pattern line of cluster c.
struct ClusterMatrix {
  char column[MaxClusters + 1][MaxTaxa + 1];  // [c][t]; index 0 unused

  char& At(int taxon, int cluster) {
    if (taxon < 1 || taxon > MaxTaxa || cluster < 1 || cluster > MaxClusters)
      StopOnTableIndex("ClusterMatrix");
    return column[cluster][taxon];
  }
  char At(int taxon, int cluster) const {
    if (taxon < 1 || taxon > MaxTaxa || cluster < 1 || cluster > MaxClusters)
      StopOnTableIndex("ClusterMatrix");
    return column[cluster][taxon];
  }
  // The taxonCount characters of column c, taxa 1..taxonCount.
  std::string_view Column(int cluster, int taxonCount) const {
    if (cluster < 1 || cluster > MaxClusters || taxonCount < 0 || taxonCount > MaxTaxa)
      StopOnTableIndex("ClusterMatrix");
    return std::string_view(&column[cluster][1], static_cast<std::size_t>(taxonCount));
  }
};

// A set of taxa 1..MaxTaxa as bits: taxon t is bit (t-1) % 64 of word (t-1) / 64.
struct TaxonSet {
  static constexpr int Words = (MaxTaxa + 63) / 64;
  std::uint64_t word[Words] = {};

  static bool Valid(int taxon) { return taxon >= 1 && taxon <= MaxTaxa; }
  void Add(int taxon) {
    if (!Valid(taxon)) StopOnTableIndex("TaxonSet");
    word[(taxon - 1) / 64] |= std::uint64_t{1} << ((taxon - 1) % 64);
  }
  bool Has(int taxon) const {
    if (!Valid(taxon)) StopOnTableIndex("TaxonSet");
    return (word[(taxon - 1) / 64] >> ((taxon - 1) % 64)) & 1u;
  }
  void Merge(const TaxonSet& other) {
    for (int i = 0; i < Words; ++i) word[i] |= other.word[i];
  }
  bool operator==(const TaxonSet&) const = default;
};

enum class SplitSource { keyboard, splitFile };

struct RunContext {
  Console* console = nullptr;  // the console every Part writes to and reads answers from

  // Start-up dialogue.
  std::string treeFileName;    // as typed, at most MaxFileName characters
  std::string reportFileName;  // as typed; empty while the banner is shown at start-up
  bool rooted = false;

  // Survey of the tree file, fixed once the start-up dialogue is done.
  std::uint32_t taxonCount = 0;  // commas of the first tree plus one (never wraps)
  std::uint32_t treeCount = 0;
  std::uint32_t replicateCount = 0;
  bool jackknife = false;
  ZeroedTable<TreeWeight, MaxTreeEntries> treeWeights;  // entries 1..treeCount

  // The current tree.
  std::string treeText;           // the description from its '(' to its ';'
  std::int32_t clusterCount = 0;  // clusters of the current tree (at most MaxClusters kept)
  ClusterMatrix clusterMatrix{};
  TaxonSet clusterSets[MaxClusters + 1];  // the same clusters as bits; index 0 unused
  TreeCache treeCache;  // the clusters of every tree, kept from the first pass (trees/tree_cache.h)

  // The split under test.
  SplitSource splitSource = SplitSource::keyboard;
  std::string splitFileName;               // as typed, at most MaxFileName characters
  std::uint16_t splitCount = 0;            // splits announced by the split file
  std::uint16_t splitNumber = 0;           // 0 for keyboard splits, 1..splitCount in file mode
  FixedTable<char, MaxTaxa> splitPattern;  // taxa 1..taxonCount

  // Support of the split under test.
  std::uint32_t currentTree = 0;
  double SupportTotal = 0.0;
  std::int32_t pendingConflicts = 0;
  // Tests: every split analysed the reference way (analysis/reference_scan.h), its conflicting
  // clusters stored in "store.tmp" and collated from there, each split over the trees on its
  // own, and the report written by the run's own thread.
  bool referenceAnalysis = false;

  // The five files of the run.
  TextFile treeFile;
  TextFile reportFile;
  TextFile conflictStore;  // "store.tmp"
  TextFile workFile;       // "datafile.out"
  TextFile splitFile;

  // The cluster lines of the current tree, written and read back in memory by the reference
  // extraction (ExtractClustersByPeeling, trees/cluster_extraction.h); no run uses them.
  TextFile clusterLines;

  // The texts of the report's recent percentages (number_format.h).
  FixedFormMemo fixedForms;
};

static_assert(sizeof(RunContext) < 64 * 1024, "the record stays small: big tables are allocated");

// Rows 1..taxonCount of the tables that have one row per taxon, within their MaxTaxa rows.
inline int TaxonRows(const RunContext& ctx) {
  return ctx.taxonCount < static_cast<std::uint32_t>(MaxTaxa) ? static_cast<int>(ctx.taxonCount)
                                                              : MaxTaxa;
}

// Fixed names of the scratch files in the current directory.
constexpr const char* ConflictStoreName = "store.tmp";
constexpr const char* WorkFileName = "datafile.out";

}  // namespace kesp

#endif  // KESP_CORE_RUN_CONTEXT_H_
