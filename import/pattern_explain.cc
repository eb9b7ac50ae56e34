#include "import/pattern_explain.h"

#include <cstddef>
#include <vector>

namespace kesp_import {
namespace {

std::string TaxaWord(std::size_t count) {
  return count == 1 ? " taxon" : " taxa";
}

void AppendGroup(const TaxonNumbering& numbering, const std::vector<std::size_t>& members,
                 const std::string& title, std::string* text) {
  if (members.empty()) return;
  *text += title + ", " + std::to_string(members.size()) + TaxaWord(members.size()) + ":\n";
  for (std::size_t k : members) {
    *text += "  " + std::to_string(k + 1) + "\t" + ShownName(numbering.names[k]) + "\n";
  }
}

}  // namespace

bool ExplainPattern(const TaxonNumbering& numbering, const std::string& pattern, std::string* text,
                    std::string* error) {
  if (pattern.size() != numbering.names.size()) {
    *error = "the pattern has " + std::to_string(pattern.size()) + " characters; the table holds " +
             std::to_string(numbering.names.size()) + TaxaWord(numbering.names.size());
    return false;
  }
  std::vector<std::size_t> inside, outside, open;
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] == '1') {
      inside.push_back(k);
    } else if (pattern[k] == '0') {
      outside.push_back(k);
    } else {
      open.push_back(k);
    }
  }
  *text = "Pattern " + pattern + " over " + std::to_string(pattern.size()) +
          TaxaWord(pattern.size()) + "\n";
  AppendGroup(numbering, inside, "Inside (1)", text);
  AppendGroup(numbering, outside, "Outside (0)", text);
  AppendGroup(numbering, open, "Left open (other characters)", text);
  return true;
}

}  // namespace kesp_import
