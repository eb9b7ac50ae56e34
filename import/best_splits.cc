#include "import/best_splits.h"

#include <cstdint>
#include <set>
#include <utility>

namespace kesp_import {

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

namespace {

std::uint64_t Mixed(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

SetKey KeyOfTaxon(int number) {
  const auto n = static_cast<std::uint64_t>(number);
  return {Mixed(2 * n), Mixed(2 * n + 1), 1};
}

std::vector<int> LeafNumbers(const BestTree& tree, const TaxonNumbering& numbering) {
  std::vector<int> numbers(tree.nodes.size(), 0);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (tree.nodes[k].IsLeaf()) numbers[k] = NumberOf(numbering, tree.nodes[k].name);
  }
  return numbers;
}

std::string CladePattern(const BestTree& tree, const std::vector<int>& numbers, std::size_t taxa,
                         int node) {
  std::string pattern(taxa, '0');
  std::vector<int> stack;
  if (node >= 0 && static_cast<std::size_t>(node) < tree.nodes.size()) stack.push_back(node);
  while (!stack.empty()) {
    const BestNode& at = tree.nodes[static_cast<std::size_t>(stack.back())];
    const std::size_t index = static_cast<std::size_t>(stack.back());
    stack.pop_back();
    if (at.IsLeaf() && index < numbers.size()) {
      int number = numbers[index];
      if (number >= 1 && static_cast<std::size_t>(number) <= pattern.size()) {
        pattern[static_cast<std::size_t>(number - 1)] = '1';
      }
    }
    for (int child : at.children) {
      if (child >= 0 && static_cast<std::size_t>(child) < tree.nodes.size()) stack.push_back(child);
    }
  }
  return pattern;
}

std::vector<SetKey> BranchKeys(const BestTree& tree, const TaxonNumbering& numbering,
                               bool bothRootSides) {
  const std::size_t taxa = numbering.names.size();
  // The key of the taxa below each node; preorder puts every parent before its children, so a
  // backward pass sees children first.
  std::vector<SetKey> below(tree.nodes.size());
  std::vector<bool> holdsFirst(tree.nodes.size(), false);  // taxon 1 is below the node
  const std::vector<int> numbers = LeafNumbers(tree, numbering);
  SetKey all;
  for (std::size_t k = tree.nodes.size(); k-- > 0;) {
    const BestNode& node = tree.nodes[k];
    if (node.IsLeaf() && numbers[k] >= 1 && static_cast<std::size_t>(numbers[k]) <= taxa) {
      below[k] = KeyOfTaxon(numbers[k]);
      all.Add(below[k]);
      holdsFirst[k] = numbers[k] == 1;
    }
    if (node.parent >= 0 && static_cast<std::size_t>(node.parent) < k) {
      below[static_cast<std::size_t>(node.parent)].Add(below[k]);
      if (holdsFirst[k]) holdsFirst[static_cast<std::size_t>(node.parent)] = true;
    }
  }
  // Each bipartition in the form that holds taxon 1; each cluster as it is when rooted.
  for (std::size_t k = 0; k < below.size(); ++k) {
    SetKey& key = below[k];
    if (key.size < 2 || taxa - key.size < 2) {
      key = SetKey{};
    } else if (!bothRootSides && !holdsFirst[k]) {
      const std::size_t size = taxa - key.size;
      key.Add(all);  // the other side: the sums of keys cancel for the taxa below
      key.size = size;
    }
  }
  return below;
}

std::vector<BestSplit> SplitsOfBestTree(const BestTree& tree, const TaxonNumbering& numbering,
                                        bool bothRootSides, bool withPatterns) {
  const std::size_t taxa = numbering.names.size();
  const std::vector<SetKey> keys = BranchKeys(tree, numbering, bothRootSides);
  const std::vector<int> numbers = withPatterns ? LeafNumbers(tree, numbering) : std::vector<int>();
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
  std::set<SetKey> written;
  for (int index : order) {
    const SetKey& key = keys[static_cast<std::size_t>(index)];
    if (key.size == 0) continue;
    if (!written.insert(key).second) continue;  // a node of one child, or the root's other side
    splits.push_back(
        {index, withPatterns ? CladePattern(tree, numbers, taxa, index) : std::string()});
  }
  return splits;
}

std::string FormatSplitFile(const std::vector<BestSplit>& splits) {
  std::string text = std::to_string(splits.size()) + "\r\n";
  for (const BestSplit& split : splits) text += split.pattern + "\r\n";
  return text;
}

}  // namespace kesp_import
