// Fuzz target of the cluster extraction: the trees of a fuzzed tree file are read one after
// another with ReadNextTree. For a description whose parentheses balance, the clusters must be
// those that peeling the text pair by pair and reading each cluster line back as number text
// gives; for any description the cluster lines and the direct scanner must agree, and the
// ClusterMatrix columns must equal the taxon sets.
//
// Input: byte 0 the taxon count (1 + byte % 100), byte 1 bit 0 set to put "tree t = " in front,
// then the text of the tree file.
#ifndef KESP_TESTS_FUZZ_CLUSTER_EXTRACTION_TARGET_H_
#define KESP_TESTS_FUZZ_CLUSTER_EXTRACTION_TARGET_H_

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/run_context_harness.h"
#include "tests/fuzz/text_model.h"
#include "trees/cluster_extraction.h"
#include "trees/cluster_scanner.h"

namespace kesp::fuzz {

// Descriptions up to this length are peeled first (the reference), then scanned; longer ones
// are scanned first and, up to LongestPeeledCheck, also peeled.
constexpr std::size_t UsualDescriptionLength = 10000;
// Largest description the cluster lines are also tried on when the scanner read it.
constexpr std::size_t LongestPeeledCheck = 30000;

struct TreeClusters {
  bool found = false;       // a tree with a '(' and a ';' was read
  std::string description;  // from '(' to ';'
  std::string peeled;       // the description after its clusters were peeled
  std::vector<TaxonSet> clusters;
};

// The next tree of the text model and, when its parentheses balance, its clusters as the cluster
// lines give them.
inline TreeClusters NextTreeModel(TextModel& f) {
  TreeClusters tree;
  bool line = false;
  for (;;) {
    std::string start = f.ReadString(4);
    if (start == "tree" || start == "utre") {
      line = true;
      break;
    }
    f.SkipLine();
    if (f.AtEof()) break;
  }
  if (!line) return tree;
  char c;
  while ((c = f.ReadChar()) != '(') {
    if (c == EndOfData) return tree;
  }
  tree.description = "(";
  for (;;) {
    c = f.ReadChar();
    if (c == EndOfData) return tree;
    tree.description += c;
    if (c == ';') break;
  }
  f.SkipLine();
  tree.found = true;
  return tree;
}

// Peels a balanced description as the cluster lines are made and reads every line back.
inline void PeelModel(TreeClusters& tree) {
  std::string& text = tree.peeled;
  text = tree.description;
  long openings = std::count(text.begin(), text.end(), '(');
  long kept = std::min<long>(openings - 1, MaxClusters);
  for (long c = 1; c <= kept; ++c) {
    std::size_t q = text.find_first_of(");");
    if (q == std::string::npos || text[q] == ';') break;
    std::size_t p = text.rfind('(', q);
    std::string line;
    for (std::size_t k = p + 1; k < q; ++k) {
      if (text[k] == ',') continue;
      line += text[k];
      if (text[k + 1] == ',') line += ' ';
    }
    line += " :\r\n";
    text[p] = ',';
    text[q] = ',';
    TextModel reader(line);
    TaxonSet members;
    for (;;) {
      std::int32_t n = reader.ReadInteger();
      if (reader.Take() != 0) break;
      if (TaxonSet::Valid(n)) members.Add(n);
      if (reader.AtEof()) break;
    }
    tree.clusters.push_back(members);
  }
}

inline bool Balanced(std::string_view description) {
  long depth = 0;
  for (char c : description) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// What ReadNextTree left: the count, the sets and the columns (which must agree).
struct Extracted {
  std::int32_t clusterCount = 0;
  std::vector<TaxonSet> sets;
  std::string text;
};

inline Extracted TakeExtracted(RunContext& ctx, const std::string& where) {
  Extracted e;
  e.clusterCount = ctx.clusterCount;
  e.text = ctx.treeText;
  if (ctx.clusterCount < 0 || ctx.clusterCount > MaxClusters) {
    Finding(where + ": clusterCount " + std::to_string(ctx.clusterCount));
    return e;
  }
  const int rows = static_cast<int>(std::min<std::uint32_t>(ctx.taxonCount, MaxTaxa));
  for (int c = 1; c <= ctx.clusterCount; ++c) {
    const TaxonSet& set = ctx.clusterSets[c];
    e.sets.push_back(set);
    for (int t = 1; t <= rows; ++t) {
      char cell = ctx.clusterMatrix.At(t, c);
      if (cell != (set.Has(t) ? '1' : '0')) {
        Finding(where + ": cluster " + std::to_string(c) + " taxon " + std::to_string(t) + " is '" +
                Shown(std::string(1, cell)) + "' in the matrix");
        return e;
      }
    }
  }
  return e;
}

inline std::string Members(const TaxonSet& set) {
  std::string out;
  for (int t = 1; t <= MaxTaxa; ++t) {
    if (!set.Has(t)) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(t);
  }
  return "{" + out + "}";
}

inline void CompareClusters(const std::vector<TaxonSet>& got, const std::vector<TaxonSet>& want,
                            const std::string& where) {
  if (got.size() != want.size()) {
    Finding(where + ": " + std::to_string(got.size()) + " clusters, expected " +
            std::to_string(want.size()));
    return;
  }
  for (std::size_t c = 0; c < got.size(); ++c) {
    if (!(got[c] == want[c])) {
      Finding(where + ": cluster " + std::to_string(c + 1) + " is " + Members(got[c]) +
              ", expected " + Members(want[c]));
      return;
    }
  }
}

struct ExtractionRun {
  UnitRun* run = nullptr;
  std::vector<Extracted> results;
};

constexpr int TreesReadPerInput = 3;

inline void ExtractionBody(void* argument) {
  ExtractionRun& e = *static_cast<ExtractionRun*>(argument);
  RunContext& ctx = e.run->ctx();
  Bind(ctx.treeFile, "tree.tre");
  OpenRead(ctx.treeFile);
  CheckIo();
  for (int i = 0; i < TreesReadPerInput; ++i) {
    ReadNextTree(ctx);
    e.results.push_back(TakeExtracted(ctx, "tree " + std::to_string(i + 1)));
  }
}

inline int ClusterExtractionTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  std::uint32_t taxa = 1 + input.Below(100);
  bool prefix = input.Flag();
  std::string text = prefix ? "tree t = " : "";
  text += input.Rest();

  MemoryFiles files;
  files.system.files["tree.tre"] = text;
  UnitRun run({});
  run.ctx().taxonCount = taxa;
  ExtractionRun e;
  e.run = &run;
  int stop = RunTrapped(ExtractionBody, &e);
  if (stop != NoStop) {
    Finding("reading trees stopped the run with status " + std::to_string(stop) + ": " +
            Shown(run.Shown()));
    return 0;
  }

  TextModel model(text);
  for (std::size_t i = 0; i < e.results.size(); ++i) {
    const std::string where = "tree " + std::to_string(i + 1) + " of \"" + Shown(text, 100) + "\"";
    TreeClusters tree = NextTreeModel(model);
    const Extracted& got = e.results[i];
    if (!tree.found) {
      if (got.clusterCount != 0) Finding(where + ": clusters where no tree is left");
      continue;
    }
    if (Balanced(tree.description)) {
      PeelModel(tree);
      CompareClusters(got.sets, tree.clusters, where);
      if (got.text != tree.peeled) {
        Finding(where + ": text after peeling \"" + Shown(got.text) + "\", expected \"" +
                Shown(tree.peeled) + "\"");
      }
    }
    // The other way of extracting the same description must agree.
    bool peeledFirst = tree.description.size() <= UsualDescriptionLength;
    if (!peeledFirst && tree.description.size() > LongestPeeledCheck) continue;
    RunContext& ctx = run.ctx();
    ctx.treeText = tree.description;
    struct Other {
      RunContext* ctx;
      bool scan;
    } other{&ctx, peeledFirst};
    int otherStop = RunTrapped(
        [](void* a) {
          Other& o = *static_cast<Other*>(a);
          if (o.scan) {
            ExtractClustersByScanning(*o.ctx);
          } else {
            ExtractClustersByPeeling(*o.ctx);
          }
        },
        &other);
    if (otherStop != NoStop) {
      Finding(where + ": the other extraction stopped with " + std::to_string(otherStop));
      continue;
    }
    Extracted second = TakeExtracted(ctx, where + " (other way)");
    if (second.clusterCount != got.clusterCount) {
      Finding(where + ": clusterCount " + std::to_string(got.clusterCount) + " one way, " +
              std::to_string(second.clusterCount) + " the other");
    }
    CompareClusters(second.sets, got.sets, where + (peeledFirst ? " scanned" : " peeled"));
    if (second.text != got.text) Finding(where + ": the two ways leave different texts");
  }
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_CLUSTER_EXTRACTION_TARGET_H_
