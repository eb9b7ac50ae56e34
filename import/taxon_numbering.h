// The numbering of the taxa in a converted tree file: taxon k is names[k - 1], fixed by the
// first tree read or by a list given by the user, and the check of every tree against it.
#ifndef KESP_IMPORT_TAXON_NUMBERING_H_
#define KESP_IMPORT_TAXON_NUMBERING_H_

#include <string>
#include <unordered_map>
#include <vector>

#include "import/source_tree.h"

namespace kesp_import {

struct TaxonNumbering {
  std::vector<std::string> names;                 // names[k - 1] is taxon k
  std::unordered_map<std::string, int> numberOf;  // NameKey of a name -> its number from 1
  std::string origin;  // where the numbering came from, for messages: "the first tree of a.tre"
};

// The form in which names are compared, as NEXUS compares them: an underscore stands for a
// blank, as in an unquoted name, so that Homo_sapiens in a list finds the taxon that a tree
// file calls Homo_sapiens (which the reader gives as "Homo sapiens"), and case does not count,
// as the reader already ignores it within one file.
std::string NameKey(const std::string& name);

// A name as the taxa table and the messages show it: a backslash, tab, LF and CR written as
// \\, \t, \n and \r, so that every name stands on one line of the table and reads back.
std::string ShownName(const std::string& name);

// The name that a line of the taxa table shows: \\, \t, \n and \r read back; a backslash
// before any other character stands for itself, as in a table written before these escapes.
std::string UnescapedName(const std::string& shown);

// The number of the taxon called name, or 0 when numbering has none of that name.
int NumberOf(const TaxonNumbering& numbering, const std::string& name);

// Numbers the leaves of tree 1, 2, 3 ... in the order they stand in it. Returns false with
// "taxon NAME stands twice in the tree" in *error when a name repeats.
bool NumberFromTree(const SourceTree& tree, const std::string& origin, TaxonNumbering* numbering,
                    std::string* error);

// Numbers the names of a taxa list: one name per line (blanks around it and empty lines
// skipped, LF or CR LF), or the table that FormatTaxaTable writes ("3<TAB>name", the name as
// ShownName shows it; a name on a line of its own is taken as it stands). Returns false
// with "line L: ..." in *error for a name listed twice or a list without names.
bool NumberFromList(const std::string& text, const std::string& origin, TaxonNumbering* numbering,
                    std::string* error);

// True when names hold every taxon of numbering once and no other. Otherwise false, with the
// first fault in *error: "lacks taxon NAME", "has taxon NAME, which ORIGIN does not have", or
// "has taxon NAME twice".
bool CheckTaxonNames(const TaxonNumbering& numbering, const std::vector<std::string>& names,
                     std::string* error);
// The same over the leaves of tree.
bool CheckTreeTaxa(const TaxonNumbering& numbering, const SourceTree& tree, std::string* error);

}  // namespace kesp_import

#endif  // KESP_IMPORT_TAXON_NUMBERING_H_
