// The splits of a best tree in the numbering of a conversion: one per inner branch, as KESP's
// split file writes them.
//
// For ((Ana,Bo),(Cy,Dee),Eva) numbered Ana 1 ... Eva 5, the split file reads (CR LF):
//   2
//   11000
//   00110
#ifndef KESP_IMPORT_BEST_SPLITS_H_
#define KESP_IMPORT_BEST_SPLITS_H_

#include <string>
#include <vector>

#include "import/best_tree.h"
#include "import/taxon_numbering.h"

namespace kesp_import {

// One inner branch of the best tree: the node below it and its pattern, '1' for the taxa of
// the clade as written.
struct BestSplit {
  int node = 0;  // index into BestTree::nodes
  std::string pattern;
};

// The taxa below each node as a pattern over the numbering ('1' below); leaves included.
// The tree must have passed CheckBestTreeTaxa.
std::vector<std::string> CladePatterns(const BestTree& tree, const TaxonNumbering& numbering);

// True when the leaves of tree are exactly the taxa of numbering, each once. Otherwise false
// with "lacks taxon NAME", "has taxon NAME, which ORIGIN does not have" or "has taxon NAME
// twice" in *error.
bool CheckBestTreeTaxa(const BestTree& tree, const TaxonNumbering& numbering, std::string* error);

// The inner branches of tree in the order in which their clades close in the tree as
// written: every clade with at least two taxa on either side. A bipartition met a second time
// (the other side of a two-way root) is left out; with bothRootSides (rooted analyses, where
// the two clades at the root are different clusters) only a clade met twice is.
std::vector<BestSplit> SplitsOfBestTree(const BestTree& tree, const TaxonNumbering& numbering,
                                        bool bothRootSides);

// The split file: the count, then one pattern per line, CR LF line ends.
std::string FormatSplitFile(const std::vector<BestSplit>& splits);

// The pattern with '0' and '1' swapped.
std::string Complement(const std::string& pattern);

}  // namespace kesp_import

#endif  // KESP_IMPORT_BEST_SPLITS_H_
