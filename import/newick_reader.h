// The reader of plain Newick files of our own: one pass over the text, tree after tree, with
// no copy of a tree beyond the one handed over. It gives the same trees, names and faults as
// the NEXUS Class Library gives for the files that other programs write (the tests hold it to
// the library), in a fraction of the time.
//
// "(('Homo sapiens':0.1,Pan_troglodytes)95:0.2,Gorilla)[0.5000];" is handed over as the shape
// {Open, Open, 0, 1, Close, 2, Close}, the names {"Homo sapiens", "Pan troglodytes",
// "Gorilla"} and the weight 0.5. Lengths and labels are checked and let go.
#ifndef KESP_IMPORT_NEWICK_READER_H_
#define KESP_IMPORT_NEWICK_READER_H_

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "import/source_tree.h"

namespace kesp_import {

// Called with each tree in file order (index from 0); returning false stops the reading with
// the error the callback left.
using TreeSink = std::function<bool(const SourceTree& tree, std::size_t index, std::string* error)>;

// Reads every tree of a Newick text. Names are read as the library reads them: an unquoted
// '_' as a blank, a doubled quote in a quoted name as one, and a name met again in another
// case spelled as it was first met in the file. A node with a single child is left out.
// Returns false with "tree N: ..." in *error (no file name) for the first fault, or with the
// sink's error.
bool ReadNewickTrees(const std::string& text, const TreeSink& sink, std::string* error);

}  // namespace kesp_import

#endif  // KESP_IMPORT_NEWICK_READER_H_
