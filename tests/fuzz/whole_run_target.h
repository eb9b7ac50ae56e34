// Fuzz target of a whole run in plain mode: the fuzzer's bytes drive a generator of a tree file
// (replicates of trees over 2 to 100 taxa, with CR LF, LF or CR line ends, bootstrap or
// jackknife), a split file and the answers of the dialogue; some inputs damage the tree file,
// the split file or the typed answers, cut the tree file short while the run reopens it, or
// give the disk little room. The run must end with status 0, or with 255 when damage ran the
// answers out, or with 101 when the disk filled; the console and
// report lines must be whole; after a normal end the scratch files are gone, and for an
// undamaged tree file every proportion, support line and conflicting split is the one that the
// clusters of the generated trees give.
#ifndef KESP_TESTS_FUZZ_WHOLE_RUN_TARGET_H_
#define KESP_TESTS_FUZZ_WHOLE_RUN_TARGET_H_

#include <algorithm>
#include <string>
#include <vector>

#include "run/number_format.h"
#include "run/run_driver.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/run_context_harness.h"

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

// What the run must give for one split over undamaged trees.
struct ExpectedSplit {
  double support = 0.0;
  std::vector<std::pair<std::string, double>> conflicts;  // pattern and weight sum, in order
};

inline ExpectedSplit Expect(const GeneratedRun& g, const std::string& split) {
  ExpectedSplit e;
  const bool hasZero = split.find('0') != std::string::npos;
  const bool hasOne = split.find('1') != std::string::npos;
  for (const std::vector<GeneratedTree>& replicate : g.replicates) {
    const double weight = 1.0 / static_cast<double>(replicate.size());
    double stored = 0.0;
    ParseReal(std::string_view(FormatFloating(weight)).substr(1), stored);
    for (const GeneratedTree& tree : replicate) {
      for (std::size_t c = 0; c < tree.clusters.size() && c < MaxClusters; ++c) {
        int k00 = 0, k01 = 0, k10 = 0, k11 = 0;
        for (std::uint32_t t = 1; t <= g.taxa; ++t) {
          char s = split[t - 1];
          if (s != '0' && s != '1') continue;
          bool in = tree.clusters[c].Has(static_cast<int>(t));
          if (!in && s == '0') k00 = 1;
          if (!in && s == '1') k01 = 1;
          if (in && s == '0') k10 = 1;
          if (in && s == '1') k11 = 1;
        }
        int kinds = k00 + k01 + k10 + k11;
        bool conflict = g.rooted ? (k01 && k10 && k11) : kinds == 4;
        if (conflict) {
          std::string p;
          for (std::uint32_t t = 1; t <= g.taxa; ++t) {
            p += tree.clusters[c].Has(static_cast<int>(t)) ? '1' : '0';
          }
          auto known = std::find_if(e.conflicts.begin(), e.conflicts.end(),
                                    [&](const auto& seen) { return seen.first == p; });
          if (known == e.conflicts.end()) {
            e.conflicts.emplace_back(p, stored);
          } else {
            known->second += stored;
          }
          continue;
        }
        // Unrooted, a split with both '0' and '1' taxa is matched only by the cluster of its '1'
        // taxa or of its '0' taxa (among the taxa it defines).
        bool match = kinds == 2 && !(g.rooted && (k01 || k10));
        if (!g.rooted && hasZero && hasOne) match = kinds == 2 && ((k00 && k11) || (k01 && k10));
        if (match) {
          e.support += weight;
          break;
        }
      }
    }
  }
  return e;
}

inline double Percent(double sum, std::size_t replicates) {
  return sum / static_cast<double>(replicates) * 100.0;
}

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    lines.push_back(text.substr(from, at - from));
  }
  return lines;
}

struct WholeRun {
  UnitRun* run = nullptr;
  int status = 0;
};

inline void WholeRunBody(void* argument) {
  WholeRun& w = *static_cast<WholeRun*>(argument);
  w.status = RunProgram(w.run->ctx());
}

inline int WholeRunTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  GeneratedRun g = Generate(input);

  MemoryFiles files;
  files.system.files["tree.tre"] = g.treeFile;
  if (!g.splitFile.empty()) files.system.files["splits.txt"] = g.splitFile;
  files.system.CountStartingFiles();
  if (g.diskSmall) files.system.capacity = g.treeFile.size() + g.splitFile.size() + g.diskRoom;
  files.system.readChunk = 1 + input.Below(4096);
  if (g.treeFileReplacedAtOpen > 0) {
    files.system.replacedName = "tree.tre";
    files.system.replacedAtOpen = g.treeFileReplacedAtOpen;
    files.system.replacement = g.shorterTreeFile;
  }

  UnitRun run(g.answers, true);
  WholeRun w;
  w.run = &run;
  int stop = RunTrapped(WholeRunBody, &w);
  int status = stop == NoStop ? w.status : stop;
  const std::string& shown = run.Shown();
  const auto& disk = files.system.files;
  auto report = disk.find(g.reportName);
  const std::string reportText = g.reportName.empty()   ? shown
                                 : report == disk.end() ? std::string()
                                                        : report->second;
  std::string tail = shown.substr(shown.size() > 300 ? shown.size() - 300 : 0);
  std::string where =
      "run over " + std::to_string(g.taxa) + " taxa ending \"" + Shown(tail, 300) + "\"";

  const bool damaged =
      g.treeFileDamaged || g.splitFileDamaged || g.answersDamaged || g.treeFileReplacedAtOpen > 0;
  bool allowed = status == 0 || (status == BreakExitStatus && damaged) ||
                 (status == IoDiskWrite && g.diskSmall);
  if (!allowed) {
    Finding(where + ": exit status " + std::to_string(status));
    return 0;
  }
  std::size_t badAt = 0;
  if (!LinesWhole(shown, badAt)) {
    Finding("console output broken at byte " + std::to_string(badAt) + ": \"" +
            Shown(shown.substr(badAt > 60 ? badAt - 60 : 0, 120)) + "\"");
  }
  // A full disk cuts the report wherever it filled: its lines up to there are whole.
  std::string_view written(reportText);
  if (status == IoDiskWrite) {
    std::size_t lastEnd = written.rfind("\r\n");
    written =
        lastEnd == std::string_view::npos ? std::string_view() : written.substr(0, lastEnd + 2);
  }
  if (!g.reportName.empty() && !LinesWhole(written, badAt)) {
    Finding("report broken at byte " + std::to_string(badAt) + ": \"" +
            Shown(reportText.substr(badAt > 60 ? badAt - 60 : 0, 120)) + "\"");
  }
  if (status != 0) return 0;
  if (disk.count(ConflictStoreName) != 0 || disk.count(WorkFileName) != 0) {
    Finding(where + ": a scratch file left after a normal end");
  }
  if (files.system.OpenHandles() != 1 && files.system.OpenHandles() != 0) {
    // Only the split file may stay open at the end.
    Finding(where + ": " + std::to_string(files.system.OpenHandles()) + " files left open");
  }
  if (damaged) return 0;

  // Undamaged: the run header's counts, then every split's numbers.
  std::vector<std::string> shownLines = SplitLines(shown);
  std::vector<std::string> reportLines = SplitLines(reportText);
  std::size_t trees = 0;
  for (const std::vector<GeneratedTree>& replicate : g.replicates) trees += replicate.size();
  const std::vector<std::string> header = {
      std::to_string(trees) + " Trees input from tree.tre",
      std::to_string(g.replicates.size()) +
          (g.jackknife ? " jackknife replicates" : " bootstrap replicates"),
      g.rooted ? "Trees and splits are rooted" : "Trees and splits are unrooted"};
  for (const std::string& line : header) {
    if (std::find(reportLines.begin(), reportLines.end(), line) == reportLines.end()) {
      Finding(where + ": the report lacks its header line \"" + line + "\"");
      return 0;
    }
  }
  std::size_t shownAt = 0, reportAt = 0;
  const std::size_t replicates = g.replicates.size();
  const std::string label = g.jackknife ? "Jackknife proportion = " : "Bootstrap proportion = ";
  for (std::size_t k = 0; k < g.splits.size(); ++k) {
    const std::string& split = g.splits[k];
    ExpectedSplit e = Expect(g, split);
    std::string proportion = label + FormatFixed(Percent(e.support, replicates), 7, 3);
    while (shownAt < shownLines.size() && shownLines[shownAt] != proportion) ++shownAt;
    if (shownAt == shownLines.size()) {
      Finding(where + ": split " + split + " should show \"" + proportion + "\"");
      return 0;
    }
    ++shownAt;
    std::vector<std::string> block = {
        FormatFixed(Percent(e.support, replicates), 8, 2) + " " + split,
        std::string(g.taxa + 9, '-')};
    for (const auto& [p, sum] : e.conflicts) {
      block.push_back(FormatFixed(Percent(sum, replicates), 8, 3) + " " + p);
    }
    block.push_back(std::string(g.taxa + 9, '='));
    while (reportAt < reportLines.size() && reportLines[reportAt] != block[0]) ++reportAt;
    bool same = reportAt + block.size() <= reportLines.size();
    for (std::size_t i = 0; same && i < block.size(); ++i) {
      same = reportLines[reportAt + i] == block[i];
    }
    if (!same) {
      std::string got;
      for (std::size_t i = reportAt; i < reportLines.size() && i < reportAt + block.size(); ++i) {
        got += reportLines[i] + " | ";
      }
      std::string want;
      for (const std::string& line : block) want += line + " | ";
      Finding(where + ": the report block of split " + split + " is \"" + got + "\", expected \"" +
              want + "\"");
      return 0;
    }
    reportAt += block.size();
  }
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_WHOLE_RUN_TARGET_H_
