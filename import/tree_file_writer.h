// The converted tree file as KESP reads it, and the taxa table beside it.
//
// A file of two bootstrap replicates over three taxa, lines ending in CR LF:
//   #NEXUS
//   begin trees;
//   [Taxa by number:
//     1  Homo sapiens
//     2  Pan
//     3  Gorilla
//   ]
//   [Trees from bootstrap replicate #1]
//   tree T_1 = [&U] ((1,2),3);
//   [Trees from bootstrap replicate #2]
//   tree T_2 = [&U] (1,(2,3));
//   end;
// KESP counts the replicates by these comments and the trees by their ';': every line of the
// taxa comment begins with '[', a blank or ']', so none is taken for a tree or a replicate;
// the fixed texts after the first "[Trees" hold no ';' and no lowercase 'f' but the 'f' of
// "from" that ends each replicate before the next; "end;" is the one ';' after the last tree.
#ifndef KESP_IMPORT_TREE_FILE_WRITER_H_
#define KESP_IMPORT_TREE_FILE_WRITER_H_

#include <string>
#include <vector>

#include "import/source_tree.h"
#include "import/taxon_numbering.h"

namespace kesp_import {

// Trees of one replicate, each as its description ("((1,2),3)").
using Replicate = std::vector<std::string>;

// The description of tree in taxon numbers: parentheses, numbers and commas only. The tree
// must have passed CheckTreeTaxa against numbering. A tree that is a single leaf is written in
// one pair of parentheses.
std::string DescribeTree(const TaxonNumbering& numbering, const SourceTree& tree);

// The tree file written as its trees come, into one text that grows: the heading with the
// taxa once the numbering is fixed, then each replicate's comment before its first tree, each
// tree on its line, and the end. FormatTreeFile writes through it.
class TreeFileWriter {
 public:
  // Writes into *text, which must outlive the writer.
  TreeFileWriter(std::string* text, bool jackknife) : text_(text), jackknife_(jackknife) {}

  // "#NEXUS" up to the end of the taxa comment; first of all.
  void Begin(const TaxonNumbering& numbering);
  // The comment that opens the next replicate.
  void StartReplicate();
  // The next tree's line, of its description ("((1,2),3)").
  void AddTree(const char* description, std::size_t size);
  // The closing "end;".
  void Finish();

  std::size_t replicates() const { return replicates_; }

 private:
  std::string* text_;
  bool jackknife_;
  std::size_t replicates_ = 0;
  std::size_t trees_ = 0;
};

// The whole tree file, as in the sample above; "jackknife" in place of "bootstrap" when
// jackknife is true. Trees are named T_1, T_2 ... in file order over all replicates.
std::string FormatTreeFile(const TaxonNumbering& numbering,
                           const std::vector<Replicate>& replicates, bool jackknife);

// One line per taxon, "3<TAB>Gorilla" and LF, the name as ShownName shows it (a tab inside it
// as \t), so that NumberFromList reads the table back.
std::string FormatTaxaTable(const TaxonNumbering& numbering);

}  // namespace kesp_import

#endif  // KESP_IMPORT_TREE_FILE_WRITER_H_
