#include "import/taxon_numbering.h"

#include <cstddef>

namespace kesp_import {
namespace {

void AddName(const std::string& name, TaxonNumbering* numbering) {
  numbering->names.push_back(name);
  numbering->numberOf.emplace(NameKey(name), static_cast<int>(numbering->names.size()));
}

std::string Trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string NameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    if (c == '_') c = ' ';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string ShownName(const std::string& name) {
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '\\':
        shown += "\\\\";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      default:
        shown.push_back(c);
    }
  }
  return shown;
}

std::string UnescapedName(const std::string& shown) {
  std::string name;
  name.reserve(shown.size());
  for (std::size_t k = 0; k < shown.size(); ++k) {
    char next = k + 1 < shown.size() ? shown[k + 1] : '\0';
    if (shown[k] != '\\' || (next != '\\' && next != 't' && next != 'n' && next != 'r')) {
      name.push_back(shown[k]);
      continue;
    }
    name.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\');
    ++k;
  }
  return name;
}

int NumberOf(const TaxonNumbering& numbering, const std::string& name) {
  auto found = numbering.numberOf.find(NameKey(name));
  return found == numbering.numberOf.end() ? 0 : found->second;
}

bool NumberFromTree(const SourceTree& tree, const std::string& origin, TaxonNumbering* numbering,
                    std::string* error) {
  *numbering = TaxonNumbering{};
  numbering->origin = origin;
  for (const std::string& name : tree.leafNames) {
    if (NumberOf(*numbering, name) != 0) {
      *error = "taxon " + ShownName(name) + " stands twice in the tree";
      return false;
    }
    AddName(name, numbering);
  }
  return true;
}

bool NumberFromList(const std::string& text, const std::string& origin, TaxonNumbering* numbering,
                    std::string* error) {
  *numbering = TaxonNumbering{};
  numbering->origin = origin;
  std::size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line of the taxa table: the taxon's number, a tab, its name.
    std::size_t tab = line.find('\t');
    bool tableLine = tab != std::string::npos &&
                     Trimmed(line.substr(0, tab)) == std::to_string(numbering->names.size() + 1);
    if (tableLine) line = line.substr(tab + 1);
    std::string name = Trimmed(line);
    if (tableLine) name = UnescapedName(name);
    if (name.empty()) continue;
    if (NumberOf(*numbering, name) != 0) {
      *error =
          "line " + std::to_string(lineNumber) + ": taxon " + ShownName(name) + " is listed twice";
      return false;
    }
    AddName(name, numbering);
  }
  if (numbering->names.empty()) {
    *error = "no taxon names";
    return false;
  }
  return true;
}

bool CheckTaxonNames(const TaxonNumbering& numbering, const std::vector<std::string>& names,
                     std::string* error) {
  std::vector<bool> seen(numbering.names.size(), false);
  for (const std::string& name : names) {
    int number = NumberOf(numbering, name);
    if (number == 0) {
      *error = "has taxon " + ShownName(name) + ", which " + numbering.origin + " does not have";
      return false;
    }
    std::size_t index = static_cast<std::size_t>(number - 1);
    if (index >= seen.size()) {
      *error = "taxon " + ShownName(name) +
               " has no number";  // cannot happen with a well-built numbering
      return false;
    }
    if (seen[index]) {
      *error = "has taxon " + ShownName(name) + " twice";
      return false;
    }
    seen[index] = true;
  }
  for (std::size_t k = 0; k < seen.size(); ++k) {
    if (!seen[k]) {
      *error = "lacks taxon " + ShownName(numbering.names[k]);
      return false;
    }
  }
  return true;
}

bool CheckTreeTaxa(const TaxonNumbering& numbering, const SourceTree& tree, std::string* error) {
  return CheckTaxonNames(numbering, tree.leafNames, error);
}

}  // namespace kesp_import
