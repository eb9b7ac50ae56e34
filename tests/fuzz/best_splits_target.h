// Fuzz target of the best tree and its splits (import/best_tree.h, import/best_splits.h), as
// kesp-import and kesp-support take them: the best tree read from any text, its taxa numbered
// in the order its leaves stand (as the first tree of a conversion numbers them), its splits
// taken, and the tree written back with support labels. Any text is refused with an error,
// or gives a tree whose splits are each a proper, non-trivial split over its taxa (at
// least two taxa on either side), the split of an inner branch of the tree, one per inner
// branch (a bipartition met again at a two-way root or through a node of one child is one
// branch); and the tree written back reads again to the same names, lengths, labels and splits.
//
// Input: byte 0 bit 0 whether both sides of the root are kept (rooted analyses), bits 1-2 the
// form of the labels written back; then the text of the best tree's file.
#ifndef KESP_TESTS_FUZZ_BEST_SPLITS_TARGET_H_
#define KESP_TESTS_FUZZ_BEST_SPLITS_TARGET_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <vector>

#include "import/best_splits.h"
#include "import/best_tree.h"
#include "import/source_tree.h"
#include "import/taxon_numbering.h"
#include "import/tree_reader.h"
#include "tests/fuzz/fuzz_harness.h"

namespace kesp::fuzz {

// The tree's nodes are a tree in preorder: the root first, every parent before its children,
// each child's parent the node that lists it. Empty when so, else what is wrong.
inline std::string BestTreeFault(const kesp_import::BestTree& tree) {
  if (tree.nodes.empty()) return "no node";
  if (tree.nodes[0].parent != -1) return "the root has a parent";
  std::size_t listed = 0;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const kesp_import::BestNode& node = tree.nodes[k];
    if (k > 0 && (node.parent < 0 || static_cast<std::size_t>(node.parent) >= k)) {
      return "node " + std::to_string(k) + " stands before its parent";
    }
    int last = static_cast<int>(k);
    for (int child : node.children) {
      if (child <= last || static_cast<std::size_t>(child) >= tree.nodes.size() ||
          tree.nodes[static_cast<std::size_t>(child)].parent != static_cast<int>(k)) {
        return "node " + std::to_string(k) + " lists a child out of order";
      }
      last = child;
      ++listed;
    }
    if (node.IsLeaf() && node.nameText.empty()) return "a leaf without a name";
  }
  if (listed + 1 != tree.nodes.size()) return "a node that no parent lists";
  return "";
}

// The taxa below every node, as numbers, by a walk of its own (postorder from the leaves).
inline std::vector<std::set<int>> TaxaBelow(const kesp_import::BestTree& tree,
                                            const kesp_import::TaxonNumbering& numbering) {
  std::vector<std::set<int>> below(tree.nodes.size());
  for (std::size_t k = tree.nodes.size(); k-- > 0;) {
    const kesp_import::BestNode& node = tree.nodes[k];
    if (node.IsLeaf()) below[k].insert(kesp_import::NumberOf(numbering, node.name));
    for (int child : node.children) {
      const std::set<int>& under = below[static_cast<std::size_t>(child)];
      below[k].insert(under.begin(), under.end());
    }
  }
  return below;
}

// A set of taxa as a pattern over taxa taxa, '1' for those in it.
inline std::string PatternOf(const std::set<int>& taxa, std::size_t count) {
  std::string pattern(count, '0');
  for (int t : taxa) {
    if (t >= 1 && static_cast<std::size_t>(t) <= count)
      pattern[static_cast<std::size_t>(t - 1)] = '1';
  }
  return pattern;
}

// The key under which two patterns are the same branch: the cluster itself when both sides of
// the root count, else the bipartition in the form whose first taxon is '1'.
inline std::string BranchKey(const std::string& pattern, bool bothRootSides) {
  return bothRootSides || pattern.empty() || pattern[0] == '1' ? pattern
                                                               : kesp_import::Complement(pattern);
}

// A support label in one of the forms kesp-support writes, or another a user might.
inline std::string LabelFor(std::size_t split, unsigned form) {
  switch (form) {
    case 0:
      return std::to_string(split * 7 % 101);
    case 1:
      return std::to_string(split % 100) + ".00";
    case 2:
      return "'" + std::to_string(split) + " %'";
    default:
      return "";
  }
}

inline int BestSplitsTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  const std::uint8_t flags = input.Byte();
  const bool bothRootSides = (flags & 1) != 0;
  const unsigned labelForm = (flags >> 1) & 3;
  const std::string text(input.Rest());
  const std::string where = "best tree \"" + Shown(text, 200) + "\"";

  kesp_import::BestTree tree;
  std::size_t treesInFile = 0;
  std::string error;
  bool read = false;
  try {
    read = kesp_import::ReadBestTree(text, &tree, &treesInFile, &error);
  } catch (const std::exception& e) {
    Finding(where + ": the reading let out an exception: " + e.what());
    return 0;
  } catch (...) {
    Finding(where + ": the reading let out an exception of no standard type");
    return 0;
  }
  if (!read) {
    // (A refusal may quote a quoted word of the text, line ends and all.)
    if (error.empty()) Finding(where + ": refused without a reason");
    return 0;
  }
  if (treesInFile == 0) Finding(where + ": read, but the file holds no tree");
  std::string fault = BestTreeFault(tree);
  if (!fault.empty()) {
    Finding(where + ": the tree read is no tree: " + fault);
    return 0;
  }

  // The taxa numbered in the order the leaves stand; a name twice is refused, and then the
  // check of the best tree's taxa must refuse it too.
  kesp_import::SourceTree leaves;
  for (const kesp_import::BestNode& node : tree.nodes) {
    if (node.IsLeaf()) leaves.leafNames.push_back(node.name);
  }
  kesp_import::TaxonNumbering numbering;
  std::string numberingError, checkError;
  bool numbered = kesp_import::NumberFromTree(leaves, "the best tree", &numbering, &numberingError);
  bool checked = kesp_import::CheckBestTreeTaxa(tree, numbering, &checkError);
  if (!numbered) {
    // A numbering of the names before the one twice: the check must find the one twice.
    if (checked) Finding(where + ": a taxon twice, yet the best tree's taxa pass the check");
    return 0;
  }
  if (!checked) {
    Finding(where + ": the best tree's own taxa fail the check: " + Shown(checkError));
    return 0;
  }
  const std::size_t taxa = numbering.names.size();

  const std::vector<kesp_import::BestSplit> splits =
      kesp_import::SplitsOfBestTree(tree, numbering, bothRootSides);
  const std::vector<std::set<int>> below = TaxaBelow(tree, numbering);
  std::set<std::string> keys;
  for (std::size_t s = 0; s < splits.size(); ++s) {
    const kesp_import::BestSplit& split = splits[s];
    const std::string name =
        where + ": split " + std::to_string(s + 1) + " \"" + Shown(split.pattern) + "\"";
    if (split.node < 0 || static_cast<std::size_t>(split.node) >= tree.nodes.size() ||
        tree.nodes[static_cast<std::size_t>(split.node)].IsLeaf()) {
      Finding(name + " is not of an inner node");
      return 0;
    }
    if (split.pattern.size() != taxa ||
        split.pattern.find_first_not_of("01") != std::string::npos) {
      Finding(name + " is not a pattern over the " + std::to_string(taxa) + " taxa");
      return 0;
    }
    std::size_t inside = 0;
    for (char c : split.pattern) inside += c == '1';
    if (inside < 2 || taxa - inside < 2) Finding(name + " is trivial");
    if (split.pattern != PatternOf(below[static_cast<std::size_t>(split.node)], taxa)) {
      Finding(name + " is not the clade of its node");
    }
    if (!keys.insert(BranchKey(split.pattern, bothRootSides)).second) {
      Finding(name + " repeats a branch");
    }
  }
  // Every inner branch has its split: each node's clade with two taxa or more on either side.
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (tree.nodes[k].IsLeaf()) continue;
    std::size_t inside = below[k].size();
    if (inside < 2 || taxa - inside < 2) continue;
    if (keys.count(BranchKey(PatternOf(below[k], taxa), bothRootSides)) == 0) {
      Finding(where + ": the branch above node " + std::to_string(k) + " has no split");
      return 0;
    }
  }

  // Written back with a label on every split's branch, and read again.
  std::vector<std::string> labels(tree.nodes.size());
  for (std::size_t s = 0; s < splits.size(); ++s) {
    labels[static_cast<std::size_t>(splits[s].node)] = LabelFor(s + 1, labelForm);
  }
  const std::string written = kesp_import::FormatLabelledTree(tree, labels);
  const std::string again = where + ": written back as \"" + Shown(written, 200) + "\"";
  kesp_import::BestTree reread;
  std::size_t rereadTrees = 0;
  try {
    read = kesp_import::ReadBestTree(written, &reread, &rereadTrees, &error);
  } catch (...) {
    Finding(again + ", its reading let out an exception");
    return 0;
  }
  if (!read) {
    Finding(again + ", it does not read again: " + Shown(error));
    return 0;
  }
  if (rereadTrees != 1 || reread.nodes.size() != tree.nodes.size() ||
      reread.rooting != tree.rooting) {
    Finding(again + ", it reads again as another tree");
    return 0;
  }
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const kesp_import::BestNode& a = tree.nodes[k];
    const kesp_import::BestNode& b = reread.nodes[k];
    std::string wantLabel = a.IsLeaf() ? "" : labels[k];
    if (wantLabel.size() > 1 && wantLabel[0] == '\'') {
      wantLabel = wantLabel.substr(1, wantLabel.size() - 2);
    }
    if (a.parent != b.parent || a.children != b.children || a.name != b.name ||
        a.nameText != b.nameText || a.length != b.length || a.hasLength != b.hasLength ||
        b.label != wantLabel) {
      Finding(again + ", its node " + std::to_string(k) + " reads again otherwise");
      return 0;
    }
  }
  const std::vector<kesp_import::BestSplit> splitsAgain =
      kesp_import::SplitsOfBestTree(reread, numbering, bothRootSides);
  bool same = splitsAgain.size() == splits.size();
  for (std::size_t s = 0; same && s < splits.size(); ++s) {
    same = splitsAgain[s].node == splits[s].node && splitsAgain[s].pattern == splits[s].pattern;
  }
  if (!same) Finding(again + ", it reads again to other splits");
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_BEST_SPLITS_TARGET_H_
