#include "support/figure_samples.h"

#include <cmath>
#include <random>
#include <vector>

namespace kesp_support {

std::string TaxonName(std::uint32_t draw, int number) {
  const char* genera[] = {"Pseudomonas", "Escherichia", "Bacillus", "Streptomyces", "Vibrio"};
  const char* species[] = {"aeruginosa", "coli", "subtilis", "coelicolor", "cholerae", "sp"};
  const char* strains[] = {"PA14", "K12", "168", "A3_2", "N16961", "DSM_20231_T"};
  return std::string(genera[draw % 5]) + "_" + species[draw / 5 % 6] + "_" +
         strains[draw / 30 % 6] + "_" + std::to_string(number);
}

FigureInput GrownTree(int taxa, Shape shape, std::uint32_t startValue) {
  std::mt19937 draw(startValue);
  FigureInput input;
  input.data = {"grown.tre", 100, 100, false, Sampling::Bootstrap};
  std::vector<FigureNode>& nodes = input.tree.nodes;
  std::vector<std::vector<int>> clade;  // tips below each node
  const auto tip = [&](int number) {
    FigureNode node;
    node.name = TaxonName(draw(), number);
    node.hasLength = true;
    node.length = 0.0005 + 0.0015 * (draw() % 1000) / 1000.0;
    nodes.push_back(node);
    clade.push_back({static_cast<int>(nodes.size()) - 1});
    return static_cast<int>(nodes.size()) - 1;
  };
  const auto join = [&](std::vector<int> children) {
    FigureNode node;
    node.hasLength = true;
    node.length = draw() % 8 == 0 ? 1e-6 : 0.02 * (draw() % 1000) / 1000.0;
    node.children = children;
    std::vector<int> below;
    for (int child : children) {
      const std::vector<int>& more = clade[static_cast<std::size_t>(child)];
      below.insert(below.end(), more.begin(), more.end());
    }
    nodes.push_back(node);
    clade.push_back(below);
    return static_cast<int>(nodes.size()) - 1;
  };
  std::vector<int> open;
  int named = 0;
  if (shape == Shape::Random) {
    for (; named < taxa; ++named) open.push_back(tip(named + 1));
    while (open.size() > 3) {
      const std::size_t a = draw() % open.size();
      const int first = open[a];
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(a));
      const std::size_t b = draw() % open.size();
      open[b] =
          join(draw() % 2 ? std::vector<int>{first, open[b]} : std::vector<int>{open[b], first});
    }
  } else {
    int tree = join({tip(1), tip(2)});
    named = 2;
    while (named < taxa - 2) {
      int next = tip(++named);
      if (draw() % 4 == 0 && named < taxa - 2) next = join({next, tip(++named)});
      tree = join(shape == Shape::Caterpillar || draw() % 2 ? std::vector<int>{tree, next}
                                                            : std::vector<int>{next, tree});
    }
    open = {tree};
    while (named < taxa) open.push_back(tip(++named));
  }
  const int root = join(open);
  nodes[static_cast<std::size_t>(root)].hasLength = false;
  input.tree.root = root;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    if (nodes[k].children.empty() || static_cast<int>(k) == root) continue;
    FigureBranch branch{static_cast<int>(input.branches.size()) + 1, 100, {}};
    if (draw() % 3 != 0) {
      branch.support = 30 + (draw() % 6999) / 100.0;
      double left = 100 - branch.support;
      for (std::size_t c = 0, count = draw() % 4; c < count; ++c) {
        FigureConflict conflict{std::floor(left * (draw() % 1000) / 10.0) / 100.0, ""};
        left -= conflict.percent;
        const std::vector<int>& side = clade[k];
        for (std::size_t n = 0; n < side.size() && (c == 0 || n < 2); ++n) {
          if (n > 0) conflict.smallerSide += ", ";
          conflict.smallerSide += nodes[static_cast<std::size_t>(side[n])].name;
          ++conflict.smallerCount;
        }
        conflict.moved = nodes[static_cast<std::size_t>(side.back())].name;
        conflict.movedCount = 1;
        branch.conflicts.push_back(conflict);
      }
      branch.unlisted = draw() % 3;
    }
    nodes[k].branch = static_cast<int>(input.branches.size());
    input.branches.push_back(branch);
  }
  return input;
}

}  // namespace kesp_support
