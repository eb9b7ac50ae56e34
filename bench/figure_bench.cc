// Times DrawFigure (support/figure.h) on random best trees of growing size and prints, per
// size, the median time of a drawing, the size of the SVG and how many pies and figures found
// no room. It is a benchmark, not a test.
//
//   kesp_figure_bench [-o FOLDER] [--comb] [TAXA...]   (default 100 1000 2000 5000)
//
// With -o, each drawing is written to FOLDER/random_TAXA.svg (comb_TAXA.svg) as well. The
// trees are the figure tests' grown trees (support/figure_samples.h), Random ones, or with
// --comb Comb ones, whose vertical lines cross most rows: the hardest case for finding room.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/figure.h"
#include "support/figure_samples.h"

namespace {

using kesp_support::FigureInput;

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
    const FigureInput input = kesp_support::GrownTree(
        taxa, comb ? kesp_support::Shape::Comb : kesp_support::Shape::Random, 1);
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
