#include "support/support_job.h"

namespace kesp_support {

using kesp_import::TaxonNumbering;

std::string Cell(const std::string& text) {
  std::string cell = kesp_import::ShownName(text);
  bool quoted = cell.find(", ") != std::string::npos ||
                (!cell.empty() && (cell.front() == '\'' || cell.front() == '"'));
  if (!quoted) return cell;
  std::string inQuotes = "'";
  for (char c : cell) {
    if (c == '\'') inQuotes.push_back('\'');
    inQuotes.push_back(c);
  }
  inQuotes.push_back('\'');
  return inQuotes;
}

std::string SmallerSide(const TaxonNumbering& numbering, const std::string& pattern, char* side) {
  std::size_t inside = 0, outside = 0;
  for (char c : pattern) {
    inside += c == '1';
    outside += c == '0';
  }
  *side = inside <= outside ? '1' : '0';
  std::string names;
  for (std::size_t k = 0; k < pattern.size() && k < numbering.names.size(); ++k) {
    if (pattern[k] != *side) continue;
    if (!names.empty()) names += ", ";
    names += Cell(numbering.names[k]);
  }
  return names;
}

}  // namespace kesp_support
