#include "import/best_splits.h"

#include <set>

namespace kesp_import {

std::vector<std::string> CladePatterns(const BestTree& tree, const TaxonNumbering& numbering) {
  std::size_t taxa = numbering.names.size();
  std::vector<std::string> patterns(tree.nodes.size(), std::string(taxa, '0'));
  // Preorder puts every parent before its children, so a backward pass sees children first.
  for (std::size_t k = tree.nodes.size(); k-- > 0;) {
    const BestNode& node = tree.nodes[k];
    if (node.IsLeaf()) {
      int number = NumberOf(numbering, node.name);
      if (number >= 1 && static_cast<std::size_t>(number) <= taxa) {
        patterns[k][static_cast<std::size_t>(number - 1)] = '1';
      }
    }
    if (node.parent >= 0) {
      std::string& above = patterns[static_cast<std::size_t>(node.parent)];
      for (std::size_t t = 0; t < taxa; ++t) {
        if (patterns[k][t] == '1') above[t] = '1';
      }
    }
  }
  return patterns;
}

bool CheckBestTreeTaxa(const BestTree& tree, const TaxonNumbering& numbering, std::string* error) {
  std::vector<std::string> leaves;
  for (const BestNode& node : tree.nodes) {
    if (node.IsLeaf()) leaves.push_back(node.name);
  }
  return CheckTaxonNames(numbering, leaves, error);
}

std::string Complement(const std::string& pattern) {
  std::string out = pattern;
  for (char& c : out) c = c == '1' ? '0' : c == '0' ? '1' : c;
  return out;
}

std::vector<BestSplit> SplitsOfBestTree(const BestTree& tree, const TaxonNumbering& numbering,
                                        bool bothRootSides) {
  std::vector<std::string> patterns = CladePatterns(tree, numbering);
  // Clades close in postorder: walk the tree with an explicit stack, children in order.
  std::vector<int> order;
  std::vector<std::pair<int, std::size_t>> stack;  // node, next child to visit
  if (!tree.nodes.empty()) stack.emplace_back(0, 0);
  while (!stack.empty()) {
    auto& [index, next] = stack.back();
    const BestNode& node = tree.nodes[static_cast<std::size_t>(index)];
    if (next < node.children.size()) {
      int child = node.children[next++];
      stack.emplace_back(child, 0);
    } else {
      order.push_back(index);
      stack.pop_back();
    }
  }
  std::vector<BestSplit> splits;
  // Each bipartition in the form whose first taxon is '1'; each cluster as it is when rooted.
  std::set<std::string> written;
  for (int index : order) {
    const std::string& pattern = patterns[static_cast<std::size_t>(index)];
    std::size_t inside = 0;
    for (char c : pattern) inside += c == '1';
    if (inside < 2 || pattern.size() - inside < 2) continue;
    std::string key = bothRootSides || pattern[0] == '1' ? pattern : Complement(pattern);
    if (!written.insert(key).second) continue;  // a node of one child, or the root's other side
    splits.push_back({index, pattern});
  }
  return splits;
}

std::string FormatSplitFile(const std::vector<BestSplit>& splits) {
  std::string text = std::to_string(splits.size()) + "\r\n";
  for (const BestSplit& split : splits) text += split.pattern + "\r\n";
  return text;
}

}  // namespace kesp_import
