// Times DrawFigure (support/figure.h) on random best trees of growing size and prints, per
// size, the median time of a drawing, the size of the SVG and how many pies and figures found
// no room. It is a benchmark, not a test.
//
//   kesp_figure_bench [-o FOLDER] [--comb] [TAXA...]   (default 100 1000 2000 5000)
//
// With -o, each drawing is written to FOLDER/random_TAXA.svg (comb_TAXA.svg) as well. With
// --comb the trees are combs, each node a tip and the tree so far in a random order: their
// vertical lines cross most rows, the hardest case for finding room.
//
// A tree joins two subtrees drawn at random until three are left (the root's), its inner
// branches up to 0.02 long (one in eight nearly 0) and its tip branches 0.0005 to 0.002, with
// names like "Pseudomonas_aeruginosa_PA14_7"; two branches in three have a support below 100
// and up to three conflicting clusters, named by the first 20 taxa of the clade and counted
// by all of them.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/figure.h"

namespace {

using kesp_support::FigureBranch;
using kesp_support::FigureConflict;
using kesp_support::FigureInput;
using kesp_support::FigureNode;

std::string Name(std::uint32_t draw, int number) {
  const char* genera[] = {"Pseudomonas", "Escherichia", "Bacillus", "Streptomyces", "Vibrio"};
  const char* species[] = {"aeruginosa", "coli", "subtilis", "coelicolor", "cholerae", "sp"};
  const char* strains[] = {"PA14", "K12", "168", "A3_2", "N16961", "DSM_20231_T"};
  return std::string(genera[draw % 5]) + "_" + species[draw / 5 % 6] + "_" +
         strains[draw / 30 % 6] + "_" + std::to_string(number);
}

FigureInput RandomTree(int taxa, bool comb, std::uint32_t seed) {
  std::mt19937 draw(seed);
  FigureInput input;
  input.data = {"random.tre", 100, 100, false, kesp_support::Sampling::Bootstrap};
  std::vector<FigureNode>& nodes = input.tree.nodes;
  // Per node, the first tips below it (up to Listed) and how many there are.
  constexpr std::size_t Listed = 20;
  std::vector<std::vector<int>> clade;
  std::vector<std::size_t> size;
  std::vector<int> open;
  for (int k = 0; k < taxa; ++k) {
    FigureNode tip;
    tip.name = Name(draw(), k + 1);
    tip.hasLength = true;
    tip.length = 0.0005 + 0.0015 * (draw() % 1000) / 1000.0;
    nodes.push_back(tip);
    clade.push_back({k});
    size.push_back(1);
    open.push_back(k);
  }
  const auto join = [&](std::vector<int> children) {
    FigureNode node;
    node.hasLength = true;
    node.length = draw() % 8 == 0 ? 1e-6 : 0.02 * (draw() % 1000) / 1000.0;
    std::vector<int> below;
    std::size_t count = 0;
    for (int child : children) {
      const std::vector<int>& more = clade[static_cast<std::size_t>(child)];
      below.insert(below.end(), more.begin(),
                   more.begin() + static_cast<std::ptrdiff_t>(std::min(
                                      more.size(), Listed - std::min(Listed, below.size()))));
      count += size[static_cast<std::size_t>(child)];
    }
    size.push_back(count);
    node.children = std::move(children);
    nodes.push_back(node);
    clade.push_back(below);
    return static_cast<int>(nodes.size()) - 1;
  };
  while (comb && open.size() > 3) {
    const int last = open.back();
    open.pop_back();
    open.back() = draw() % 2 ? join({open.back(), last}) : join({last, open.back()});
  }
  while (open.size() > 3) {
    const std::size_t a = draw() % open.size();
    const int first = open[a];
    open.erase(open.begin() + static_cast<std::ptrdiff_t>(a));
    const std::size_t b = draw() % open.size();
    open[b] = join({first, open[b]});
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
        for (int tip : clade[k]) {
          if (!conflict.smallerSide.empty()) conflict.smallerSide += ", ";
          conflict.smallerSide += nodes[static_cast<std::size_t>(tip)].name;
        }
        conflict.smallerCount = size[k];
        conflict.moved = nodes[static_cast<std::size_t>(clade[k].back())].name;
        conflict.movedCount = 1;
        branch.conflicts.push_back(conflict);
      }
    }
    nodes[k].branch = static_cast<int>(input.branches.size());
    input.branches.push_back(branch);
  }
  return input;
}

// How often a text occurs in the SVG.
std::size_t Count(const std::string& svg, const std::string& text) {
  std::size_t count = 0;
  for (std::size_t at = svg.find(text); at != std::string::npos; at = svg.find(text, at + 1))
    ++count;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  std::string folder;
  bool comb = false;
  for (int k = 1; k < argc; ++k) {
    if (std::string(argv[k]) == "--comb") {
      comb = true;
    } else if (std::string(argv[k]) == "-o" && k + 1 < argc) {
      folder = argv[++k];
    } else {
      sizes.push_back(std::atoi(argv[k]));
    }
  }
  if (sizes.empty()) sizes = {100, 1000, 2000, 5000};
  std::printf("%8s %12s %10s %8s %10s  %s\n", "taxa", "median (ms)", "SVG (kB)", "pies", "height",
              "left out");
  for (int taxa : sizes) {
    if (taxa < 3) {
      std::fprintf(stderr, "kesp_figure_bench: %d taxa: a tree needs 3 at least\n", taxa);
      return 2;
    }
    const FigureInput input = RandomTree(taxa, comb, 1);
    std::vector<double> times;
    std::string svg, error;
    for (int run = 0; run < 5; ++run) {
      const auto start = std::chrono::steady_clock::now();
      if (!kesp_support::DrawFigure(input, &svg, &error)) {
        std::fprintf(stderr, "kesp_figure_bench: %s\n", error.c_str());
        return 1;
      }
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
    std::sort(times.begin(), times.end());
    const std::size_t height = svg.find("height=\"");
    const std::string tall = svg.substr(height + 8, svg.find('"', height + 8) - height - 8);
    std::string omitted = "none";
    const std::size_t note = svg.find(" left out for want of room");
    if (note != std::string::npos) {
      const std::size_t from = svg.rfind('>', note) + 1;
      omitted = svg.substr(from, note - from);
    }
    if (!folder.empty()) {
      const std::string path =
          folder + (comb ? "/comb_" : "/random_") + std::to_string(taxa) + ".svg";
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (file == nullptr || std::fwrite(svg.data(), 1, svg.size(), file) != svg.size() ||
          std::fclose(file) != 0) {
        std::fprintf(stderr, "kesp_figure_bench: cannot write %s\n", path.c_str());
        return 1;
      }
    }
    std::printf("%8d %12.1f %10.0f %8zu %10s  %s\n", taxa, times[times.size() / 2],
                static_cast<double>(svg.size()) / 1024, Count(svg, "<g class=\"pie\">"),
                tall.c_str(), omitted.c_str());
  }
  return 0;
}
