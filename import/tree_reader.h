// The reader of other programs' tree files (Newick and NEXUS), built on the NEXUS Class Library.
#ifndef KESP_IMPORT_TREE_READER_H_
#define KESP_IMPORT_TREE_READER_H_

#include <string>
#include <vector>

#include "import/source_tree.h"

namespace kesp_import {

// Which reader a file's text needs.
enum class TreeFileForm { Newick, Nexus };

// Nexus when the first characters after leading white space are "#NEXUS" in any case,
// otherwise Newick.
TreeFileForm DetectTreeFileForm(const std::string& text);

// Reads every tree of text (the contents of file->path) into file->trees, in file order;
// inner nodes with a single child are left out. Leaf names are as the file first writes
// them (an unquoted Homo_sapiens stays so), though they are told apart as NEXUS has it. Newick text
// is read by our own reader (newick_reader.h), NEXUS by the library. Returns true on success. On
// failure returns false, leaves in *error one line without the file name ("line 4, column 12: ..."
// or "tree 3: ..."), and file->trees holds the trees read before the fault. Nothing is written to
// the standard output or error.
bool ReadTreeText(const std::string& text, SourceFile* file, std::string* error);

// One tree of a NEXUS file as the library hands it over: its description with every leaf
// written as the number of its taxon from 1 ("((1:0.1,2)95,3);", branch lengths and labels
// as written, no ';'), and the names of those taxa as the file first writes them.
struct NexusTreeText {
  std::string name;
  std::string newick;
  bool rooted = false;  // [&R] before the tree
  std::vector<std::string> taxa;
};

// Reads every tree of a NEXUS text into *trees. Returns false with "line L, column C: ..."
// in *error when the text does not parse.
bool ReadNexusTreeTexts(const std::string& text, std::vector<NexusTreeText>* trees,
                        std::string* error);

// The same with the library for Newick text too: the reference that our own reader is held to.
bool ReadTreeTextWithLibrary(const std::string& text, SourceFile* file, std::string* error);

// Reads the whole file named file->path ("-" for the standard input) into *text, without the
// UTF-8 byte-order mark that may stand first. Returns false with the system's reason in *error
// ("No such file or directory") when it cannot.
bool ReadWholeFile(const std::string& path, std::string* text, std::string* error);

}  // namespace kesp_import

#endif  // KESP_IMPORT_TREE_READER_H_
