// Fuzz target of a whole run in plain mode over the files and answers of run_generator.h. The
// run must end with status 0, or with 255 when harm ran the answers out, or with 101 when the
// disk filled; every console and report line must be whole; after a normal end the scratch files
// are gone; and for undamaged files the run header's counts and every proportion, support line
// and conflicting split are those that the clusters of the generated trees give.
#ifndef KESP_TESTS_FUZZ_WHOLE_RUN_TARGET_H_
#define KESP_TESTS_FUZZ_WHOLE_RUN_TARGET_H_

#include <algorithm>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/run_context_harness.h"
#include "tests/fuzz/run_generator.h"
#include "text/number_format.h"

namespace kesp::fuzz {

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
  SplitWork work;
  w.status = RunProgram(w.run->ctx(), work);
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
  // Some runs keep only a few trees' clusters in memory: the cache fills and is dropped, and
  // later splits read the file again, with the same numbers.
  if (input.Below(4) == 3) run.ctx().treeCache.budget = 16 * input.Below(256);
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
  // A damaged answer may name a report that cannot be created: the ErrorStop of its opening.
  const bool reportRefused =
      status == IoFileNotFound || status == IoPathNotFound || status == IoAccessDenied;
  bool allowed =
      status == 0 || (status == BreakExitStatus && damaged) ||
      (status == IoDiskWrite && g.diskSmall) ||
      (reportRefused && g.answersDamaged && shown.find(" at OpenWrite ") != std::string::npos);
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
