// One conversion of other programs' tree files into KESP's tree file, with the numbering of
// the taxa and, when a best tree is given, its split file: everything that kesp-import and
// kesp-support write, built in memory before anything is written.
#ifndef KESP_IMPORT_CONVERSION_H_
#define KESP_IMPORT_CONVERSION_H_

#include <cstddef>
#include <string>
#include <vector>

#include "import/best_splits.h"
#include "import/best_tree.h"
#include "import/taxon_numbering.h"
#include "text/limits.h"

namespace kesp_import {

// The most trees KESP reads from one tree file (its table holds them and the closing entry).
constexpr std::size_t MaxKespTrees = kesp::MaxTrees;
// The most taxa a conversion numbers: KESP itself reads at most kesp::MaxTaxa of them, and
// kesp-support counts any number; a number has at most MaxNumberDigits digits.
constexpr std::size_t MaxTaxaOfConversion = 10000000;

struct ConversionRequest {
  std::vector<std::string> files;  // tree files in the order given; "-" is the standard input
  std::string taxaPath;            // the list that fixes the numbering, or empty
  std::string bestPath;            // the best tree whose splits are wanted, or empty
  bool perFile = false;            // each file is one replicate of equally good trees
  bool jackknife = false;          // replicate comments say jackknife
  bool bothRootSides = false;      // the best tree's splits for a rooted analysis
  // The split file (and the splits' patterns) at any number of taxa; otherwise only where
  // KESP reads the taxa (kesp::MaxTaxa or fewer), a pattern being a character per taxon.
  bool splitFileAtAnySize = true;
  long burnin = 0;  // trees dropped at the start of each file
};

struct Conversion {
  TaxonNumbering numbering;
  std::string treeFile;   // empty when no tree files were given
  std::string taxaTable;  // FormatTaxaTable
  std::size_t treeCount = 0;
  std::size_t replicateCount = 0;
  BestTree best;                      // when bestPath was given
  std::vector<BestSplit> splits;      // the best tree's inner branches, as the split file has them
  std::string splitFile;              // FormatSplitFile, when bestPath was given
  std::vector<std::string> warnings;  // lines that do not stop the conversion
};

// Reads every file of the request and builds *conversion. Returns false with one line in
// *error, beginning with the file at fault ("short.nwk: tree 1 lacks taxon Dee"); a best
// tree's file of many trees against tree files of one tree is taken for the two given the
// other way round, and refused.
bool Convert(const ConversionRequest& request, Conversion* conversion, std::string* error);

// What a file's first bytes say when it is no text at all: "gzip-compressed data; decompress
// it first", "binary data" ...; empty for text.
std::string NotTextReason(const std::string& text);

}  // namespace kesp_import

#endif  // KESP_IMPORT_CONVERSION_H_
