#include "support/count_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "import/import_test_util.h"
#include "support/kesp_process.h"

namespace kesp_support::test {
namespace {

using kesp_import::test::ReadFile;
using kesp_import::test::WriteFile;

// A random tree over the names t1..tn as Newick: a binary tree grown leaf by leaf onto an
// edge drawn evenly, some inner branches then collapsed (multifurcations), written from a
// node drawn at random with the children of every node in a random order.
class TreeMaker {
 public:
  explicit TreeMaker(unsigned startValue) : random_(startValue) {}

  // The tree's edges as parent links over nodes 0..; leaves are nodes 0..taxa-1.
  std::vector<int> Grow(int taxa) {
    std::vector<int> parent(static_cast<std::size_t>(taxa), -1);
    // Leaves 0, 1, 2 on one inner node.
    parent.push_back(-1);
    const int hub = taxa;
    for (int k = 0; k < 3 && k < taxa; ++k) parent[static_cast<std::size_t>(k)] = hub;
    std::vector<int> edges = {0, 1, 2};  // each edge by the node below it
    for (int leaf = 3; leaf < taxa; ++leaf) {
      const int below = edges[Draw(edges.size())];
      const int inner = static_cast<int>(parent.size());
      parent.push_back(parent[static_cast<std::size_t>(below)]);
      parent[static_cast<std::size_t>(below)] = inner;
      parent[static_cast<std::size_t>(leaf)] = inner;
      edges.push_back(inner);
      edges.push_back(leaf);
    }
    return parent;
  }

  // Swaps the leaves' places `moves` times: near misses of the tree's branches.
  void Swap(std::vector<int>* parent, int taxa, int moves) {
    for (int m = 0; m < moves; ++m) {
      const std::size_t x = Draw(static_cast<std::size_t>(taxa));
      const std::size_t y = Draw(static_cast<std::size_t>(taxa));
      std::swap((*parent)[x], (*parent)[y]);
    }
  }

  // Newick text of the tree, inner edges collapsed with the given chance, written from a
  // random inner node, optionally with a two-way root on one of its edges.
  std::string Write(const std::vector<int>& parent, int taxa, double collapse, bool twoWay) {
    const std::size_t nodes = parent.size();
    std::vector<std::vector<int>> next(nodes);
    for (std::size_t k = 0; k < nodes; ++k) {
      if (parent[k] >= 0) {
        next[k].push_back(parent[k]);
        next[static_cast<std::size_t>(parent[k])].push_back(static_cast<int>(k));
      }
    }
    const int start = taxa + static_cast<int>(Draw(nodes - static_cast<std::size_t>(taxa)));
    std::vector<bool> merged(nodes, false);
    for (std::size_t k = static_cast<std::size_t>(taxa); k < nodes; ++k) {
      merged[k] = static_cast<int>(k) != start && Chance(collapse);
    }
    std::string text;
    auto write = [&](auto& self, int node, int from) -> void {
      const std::size_t k = static_cast<std::size_t>(node);
      if (node < taxa) {
        text.append("t").append(std::to_string(node + 1));
        return;
      }
      std::vector<int> children;
      for (int n : next[k]) {
        if (n != from) children.push_back(n);
      }
      std::shuffle(children.begin(), children.end(), random_);
      const bool open = !merged[k] || node == start;
      if (open) text += "(";
      for (std::size_t c = 0; c < children.size(); ++c) {
        if (c > 0) text += ",";
        self(self, children[c], node);
      }
      if (open) text += ")";
    };
    if (twoWay) {
      // A root on the edge of the start node's first neighbour.
      const int other = next[static_cast<std::size_t>(start)].front();
      text += "(";
      merged[static_cast<std::size_t>(start)] = false;
      write(write, other, start);
      text += ",";
      write(write, start, other);
      text += ")";
    } else {
      write(write, start, -1);
    }
    return text;
  }

  std::size_t Draw(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }

 private:
  std::mt19937 random_;
};

}  // namespace

Generated Generate(unsigned startValue, int taxa, int replicates, bool twoWay) {
  TreeMaker maker(startValue);
  const std::vector<int> base = maker.Grow(taxa);
  Generated g;
  g.best = maker.Write(base, taxa, 0.1, twoWay) + ";\n";
  for (int r = 0; r < replicates; ++r) {
    const int tied = r % 4 == 3 ? 3 : r % 5 == 1 ? 2 : 1;
    for (int t = 0; t < tied; ++t) {
      std::vector<int> tree = r % 7 == 6 ? maker.Grow(taxa) : base;
      maker.Swap(&tree, taxa, 1 + static_cast<int>(maker.Draw(3)));
      g.trees += maker.Write(tree, taxa, 0.15, maker.Chance(0.3));
      if (tied > 1) g.trees += tied == 2 ? "[0.5000]" : "[0.3333]";
      g.trees += ";\n";
    }
  }
  return g;
}

kesp_import::Conversion Converted(const std::string& best, const std::vector<std::string>& files,
                                  bool rooted, bool perFile) {
  kesp_import::ConversionRequest request;
  request.files = files;
  request.bestPath = best;
  request.bothRootSides = rooted;
  request.perFile = perFile;
  kesp_import::Conversion conversion;
  std::string error;
  EXPECT_TRUE(kesp_import::Convert(request, &conversion, &error)) << error;
  return conversion;
}

std::string PatternOf(const std::vector<int>& taxa, std::size_t count) {
  std::string pattern(count, '0');
  for (int n : taxa) pattern.at(static_cast<std::size_t>(n - 1)) = '1';
  return pattern;
}

// kesp's own report over the conversion's tree file and split file, read back.
Report KespReport(const kesp_import::Conversion& conversion, bool rooted) {
  WriteFile("trees.tre", conversion.treeFile);
  WriteFile("splits.txt", conversion.splitFile);
  KespOutcome outcome = RunKesp(
      KESP_BINARY, ".", KespAnswers("trees.tre", "splits.txt", rooted, conversion.splits.size()));
  EXPECT_EQ(outcome.status, 0) << outcome.console;
  Report report;
  std::string error;
  EXPECT_TRUE(ReadReport(ReadFile("report.txt"), &report, &error)) << error;
  return report;
}

}  // namespace kesp_support::test
