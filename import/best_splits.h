// Layer import/: kesp-import, the companion that converts other programs' tree files for
// KESP, and the library that kesp-support shares. Built with exceptions; reads through the
// NEXUS Class Library. Includes text/ (kesp's lowest layer, e.g. text/processors.h), the
// NEXUS Class Library and import/ only; no folder of kesp includes it. Its units:
//   best_splits       the split file of a best tree in a conversion's numbering
//   best_tree         a best tree as written, to be written back with support labels
//   command_options   the companions' option table and its parser
//   conversion        one conversion of tree files into KESP's tree file, in memory
//   import_command    the kesp-import command: its options and one run (import_main.cc)
//   newick_lexer      the words, comments and filler of Newick, for both Newick readers
//   newick_reader     the one-pass reader of plain Newick files
//   output_files      outputs written whole or not at all; no two files the same
//   pattern_explain   a report's split pattern as the names on each side (--explain)
//   source_tree       a tree as read, before numbering
//   taxon_numbering   the numbering of the taxa and the check of every tree against it
//   tree_file_writer  the converted tree file and the taxa table
//   tree_reader       the reader of Newick and NEXUS files on the NEXUS Class Library
//   import_test_util  the unit tests' helpers (with tests/)
//
// The splits of a best tree in the numbering of a conversion: one per inner branch, as KESP's
// split file writes them.
//
// For ((Ana,Bo),(Cy,Dee),Eva) numbered Ana 1 ... Eva 5, the split file reads (CR LF):
//   2
//   11000
//   00110
#ifndef KESP_IMPORT_BEST_SPLITS_H_
#define KESP_IMPORT_BEST_SPLITS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "import/best_tree.h"
#include "import/taxon_numbering.h"

namespace kesp_import {

// One inner branch of the best tree: the node below it and its pattern, '1' for the taxa of
// the clade as written (a character per taxon; empty where the splits were taken without).
struct BestSplit {
  int node = 0;  // index into BestTree::nodes
  std::string pattern;
};

// A set of taxa by two 64-bit sums (exclusive or) of keys, a pair of keys per taxon, and its
// size: two different sets meet under the same key with a chance of about 2^-128.
struct SetKey {
  std::uint64_t a = 0, b = 0;
  std::size_t size = 0;
  bool operator<(const SetKey& other) const {
    return a != other.a ? a < other.a : b != other.b ? b < other.b : size < other.size;
  }
  bool operator==(const SetKey& other) const = default;
  // The key of the union with a set that shares no taxon with this one.
  void Add(const SetKey& other) {
    a ^= other.a;
    b ^= other.b;
    size += other.size;
  }
};

// The key of the set of one taxon, numbered from 1.
SetKey KeyOfTaxon(int number);

// Per node of the tree its leaf's taxon number, 0 for inner nodes and unknown names.
std::vector<int> LeafNumbers(const BestTree& tree, const TaxonNumbering& numbering);

// The taxa below one node as a pattern over taxa 1..taxa ('1' below), the leaves' numbers
// those of LeafNumbers.
std::string CladePattern(const BestTree& tree, const std::vector<int>& numbers, std::size_t taxa,
                         int node);

// True when the leaves of tree are exactly the taxa of numbering, each once. Otherwise false
// with "lacks taxon NAME", "has taxon NAME, which ORIGIN does not have" or "has taxon NAME
// twice" in *error.
bool CheckBestTreeTaxa(const BestTree& tree, const TaxonNumbering& numbering, std::string* error);

// The inner branches of tree in the order in which their clades close in the tree as
// written: every clade with at least two taxa on either side. A bipartition met a second time
// (the other side of a two-way root) is left out; with bothRootSides (rooted analyses, where
// the two clades at the root are different clusters) only a clade met twice is. Without
// withPatterns the patterns are left empty: a pattern has a character per taxon, and a tree of
// n taxa some n splits.
std::vector<BestSplit> SplitsOfBestTree(const BestTree& tree, const TaxonNumbering& numbering,
                                        bool bothRootSides, bool withPatterns = true);

// Per node the key under which its branch is told apart from the others (the side that holds
// taxon 1 unrooted, the clade rooted); size 0 for a node that is no inner branch (fewer than
// two taxa on a side). Nodes of one branch (a two-way root, a node of one child) share it.
std::vector<SetKey> BranchKeys(const BestTree& tree, const TaxonNumbering& numbering,
                               bool bothRootSides);

// The split file: the count, then one pattern per line, CR LF line ends.
std::string FormatSplitFile(const std::vector<BestSplit>& splits);

// The pattern with '0' and '1' swapped.
std::string Complement(const std::string& pattern);

}  // namespace kesp_import

#endif  // KESP_IMPORT_BEST_SPLITS_H_
