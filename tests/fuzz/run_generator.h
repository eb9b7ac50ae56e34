// The generator of whole runs for fuzzing: from the fuzzer's bytes, a tree file of replicates of
// random trees over 2 to 100 taxa (CR LF, LF or CR line ends, bootstrap or jackknife), a split
// file, the typed answers, and the harm some inputs do: bytes of the tree file, the split file or
// the answers changed, a tree file cut short at its n-th opening, a disk with little room.
#ifndef KESP_TESTS_FUZZ_RUN_GENERATOR_H_
#define KESP_TESTS_FUZZ_RUN_GENERATOR_H_

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "tests/fuzz/fuzz_harness.h"
#include "text/limits.h"

namespace kesp::fuzz {

// A generated tree: its description and its clusters in closing order.
struct GeneratedTree {
  std::string description;
  std::vector<TaxonSet> clusters;
};

// What the generator made: the files, the answers and what an undamaged run must give.
struct GeneratedRun {
  std::uint32_t taxa = 0;
  bool rooted = false;
  bool jackknife = false;
  bool treeFileDamaged = false;
  bool splitFileDamaged = false;
  bool diskSmall = false;
  bool answersDamaged = false;
  int treeFileReplacedAtOpen = 0;  // 0: the tree file stays as it is
  std::string shorterTreeFile;     // what replaces it
  std::vector<std::vector<GeneratedTree>> replicates;
  std::vector<std::string> splits;  // in the order they are analysed, as the run holds them
  std::string treeFile, splitFile, reportName;
  std::vector<std::string> answers;
  std::size_t diskRoom = 0;
};

// Clusters of a clean description, in the order their ')' stand.
inline std::vector<TaxonSet> ClustersOf(std::string_view description) {
  std::vector<TaxonSet> stack, closed;
  int number = 0;
  bool inNumber = false;
  for (char c : description) {
    if (c >= '0' && c <= '9') {
      number = number * 10 + (c - '0');
      inNumber = true;
      continue;
    }
    if (inNumber && !stack.empty()) stack.back().Add(number);
    inNumber = false;
    number = 0;
    if (c == '(') stack.push_back(TaxonSet{});
    if (c == ')') {
      TaxonSet done = stack.back();
      stack.pop_back();
      if (stack.empty()) break;  // the outermost pair is no cluster
      closed.push_back(done);
      stack.back().Merge(done);
    }
  }
  return closed;
}

inline GeneratedTree MakeTree(InputBytes& in, std::uint32_t taxa) {
  std::vector<std::string> nodes;
  for (std::uint32_t t = 1; t <= taxa; ++t) nodes.push_back(std::to_string(t));
  for (std::size_t i = nodes.size(); i > 1; --i) std::swap(nodes[i - 1], nodes[in.Below(i)]);
  const std::size_t top = 2 + in.Below(2);
  while (nodes.size() > top) {
    std::size_t width = std::min<std::size_t>(2 + (in.Below(4) == 0 ? 1 : 0), nodes.size() - 1);
    std::size_t at = in.Below(static_cast<unsigned>(nodes.size() - width + 1));
    std::string joined = "(";
    for (std::size_t k = 0; k < width; ++k) joined += (k ? "," : "") + nodes[at + k];
    joined += ")";
    nodes.erase(nodes.begin() + static_cast<long>(at),
                nodes.begin() + static_cast<long>(at + width));
    nodes.insert(nodes.begin() + static_cast<long>(at), joined);
  }
  GeneratedTree tree;
  tree.description = "(";
  for (std::size_t k = 0; k < nodes.size(); ++k) tree.description += (k ? "," : "") + nodes[k];
  tree.description += ")";
  tree.clusters = ClustersOf(tree.description);
  return tree;
}

// Changes, inserts or removes a few bytes of a text.
inline void Damage(InputBytes& in, std::string& text) {
  int edits = 1 + static_cast<int>(in.Below(4));
  for (int e = 0; e < edits && !text.empty(); ++e) {
    std::size_t at = ((static_cast<std::size_t>(in.Byte()) << 8) | in.Byte()) % text.size();
    char c = static_cast<char>(in.Byte());
    switch (in.Below(3)) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(text.begin() + static_cast<long>(at), c);
        break;
      default:
        text.erase(at, 1);
        break;
    }
  }
}

inline GeneratedRun Generate(InputBytes& in) {
  GeneratedRun g;
  g.taxa = 2 + in.Below(in.Flag() ? 99 : 12);
  g.rooted = in.Flag();
  g.jackknife = in.Below(4) == 3;
  const char* lineEnds[] = {"\r\n", "\n", "\r"};
  std::string le = lineEnds[in.Below(3)];

  std::uint32_t replicateCount = 1 + in.Below(8);
  for (std::uint32_t r = 0; r < replicateCount; ++r) {
    std::vector<GeneratedTree> trees;
    std::uint32_t count = 1 + (in.Below(3) == 0 ? in.Below(3) : 0);
    for (std::uint32_t k = 0; k < count; ++k) trees.push_back(MakeTree(in, g.taxa));
    g.replicates.push_back(trees);
  }
  std::string& t = g.treeFile;
  t = "#NEXUS" + le + le + "begin trees;" + le;
  const char* kind = g.jackknife ? "jackknife" : "bootstrap";
  int treeNumber = 0;
  for (std::size_t r = 0; r < g.replicates.size(); ++r) {
    t += std::string("[Trees from ") + kind + " replicate " + std::to_string(r + 1) + " #]" + le;
    for (const GeneratedTree& tree : g.replicates[r]) {
      t += "tree t" + std::to_string(++treeNumber) + " = " + tree.description + ";" + le;
    }
  }
  t += "end;" + le;
  g.treeFileDamaged = in.Below(4) == 3;
  if (g.treeFileDamaged) Damage(in, t);

  // Splits: clusters of the first tree, or patterns of '0', '1' and '?'.
  auto pattern = [&]() {
    std::string p;
    const std::vector<TaxonSet>& first = g.replicates[0][0].clusters;
    if (!first.empty() && in.Flag()) {
      const TaxonSet& c = first[in.Below(static_cast<unsigned>(first.size()))];
      for (std::uint32_t x = 1; x <= g.taxa; ++x) p += c.Has(static_cast<int>(x)) ? '1' : '0';
      if (in.Flag()) p[in.Below(g.taxa)] = '?';
    } else {
      for (std::uint32_t x = 1; x <= g.taxa; ++x) p += "01?"[in.Below(3)];
    }
    return p;
  };

  g.reportName = in.Below(4) == 3 ? "" : "report.txt";
  g.answers = {"tree.tre", g.reportName, g.rooted ? "y" : "n"};
  bool keyboard = in.Flag();
  if (keyboard && g.taxa <= static_cast<std::uint32_t>(MaxEntryLine)) {
    std::string typed = pattern();
    g.splits.push_back(typed);
    g.answers.push_back(typed);
    g.answers.push_back("y");
    bool more = in.Flag();
    g.answers.push_back(more ? "y" : "n");
    if (!more) return g;
  }
  std::uint32_t fileSplits = 3 - in.Below(4);
  std::string& s = g.splitFile;
  s = std::to_string(fileSplits) + le;
  for (std::uint32_t k = 0; k < fileSplits; ++k) {
    std::string p = pattern();
    g.splits.push_back(p);
    s += p + le;
  }
  // Damage behind the count line, or a count line of its own; a damaged count could announce
  // 65,535 splits, each analysed in turn, which only slows the fuzzing down.
  g.splitFileDamaged = in.Below(4) == 3;
  if (g.splitFileDamaged) {
    std::size_t countLine = s.find(le) + le.size();
    std::string rest = s.substr(countLine);
    Damage(in, rest);
    const char* counts[] = {"", "-1", "x", "65536", "4000000000", "3 splits", "$2", "+1", "  2"};
    std::string count = in.Flag() ? counts[in.Below(9)] : s.substr(0, countLine - le.size());
    s = count + le + rest;
  }
  g.answers.push_back("f");
  g.answers.push_back("splits.txt");
  for (std::uint32_t k = 0; k < fileSplits; ++k) g.answers.push_back("");
  g.diskSmall = in.Below(8) == 7;
  if (g.diskSmall) g.diskRoom = 64 * in.Below(64);
  // Typed lines dropped, doubled or replaced by long or stray lines of printable characters.
  g.answersDamaged = in.Below(8) == 7;
  if (g.answersDamaged) {
    for (int e = 1 + static_cast<int>(in.Below(3)); e > 0 && !g.answers.empty(); --e) {
      std::size_t at = in.Below(static_cast<unsigned>(g.answers.size()));
      std::string stray(in.Flag() ? 1 + in.Below(3) : 2000, static_cast<char>(' ' + in.Below(95)));
      switch (in.Below(3)) {
        case 0:
          g.answers.erase(g.answers.begin() + static_cast<long>(at));
          break;
        case 1:
          g.answers.insert(g.answers.begin() + static_cast<long>(at), g.answers[at]);
          break;
        default:
          g.answers[at] = stray;
          break;
      }
    }
  }
  // The tree file cut short (or emptied) while the run reopens it for a split.
  if (in.Below(8) == 7) {
    g.treeFileReplacedAtOpen = 3 + static_cast<int>(in.Below(4));
    g.shorterTreeFile = g.treeFile.substr(0, in.Below(static_cast<unsigned>(g.treeFile.size())));
  }
  return g;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_RUN_GENERATOR_H_
