// kesp_generate_trees: sets of replicate trees for timing kesp, the same from the same start value.
//
// usage: kesp_generate_trees KIND TAXA TREES START PREFIX
//   KIND   boot    every tree is the base tree after 1 to 3 random prune-and-regraft moves
//          random  every tree is a random binary tree of its own
//   TAXA   4 to 100; TREES 1 or more; START any whole number: the base tree and every tree
//          follow from it alone
// It writes five files:
//   PREFIX.tre        the replicate tree file kesp reads (CR LF), one replicate per tree:
//                       [Trees from bootstrap replicate #1]
//                       tree T_1 = [&U] ((12,(3,47)),(5,9),...);
//                     closed by "end;" behind the last replicate
//   PREFIX.nwk        the same trees as plain Newick, one per line, taxa named t1 to tTAXA
//   PREFIX.base.nwk   the base tree as Newick with branch lengths
//   PREFIX.splits     a split file of the base tree's TAXA-3 nontrivial splits (CR LF)
//   PREFIX.one        a split file of one split: the base tree's most even split
// Every tree is unrooted and written from an inner node of its own choosing with three subtrees
// at the top (a basal trifurcation), so it has TAXA-3 clusters, one per nontrivial split. The
// splits of the base tree are its clusters when it is written from its first inner node.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int MinTaxa = 4;    // the smallest unrooted binary tree with a nontrivial split
constexpr int MaxTaxa = 100;  // the most taxa kesp takes
constexpr int MaxMoves = 3;   // prune-and-regraft moves per bootstrap-like tree, at most
constexpr int NoNode = -1;

// A stream of pseudo-random numbers (splitmix64), the same on every platform.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number in [0, bound), bound > 0.
  int Below(int bound) { return static_cast<int>(Next() % static_cast<uint64_t>(bound)); }
  // A real number in [low, high).
  double Between(double low, double high) {
    return low + (high - low) * static_cast<double>(Next() >> 11) * 0x1.0p-53;
  }
};

// An unrooted binary tree: nodes 0..taxa-1 are the leaves (taxon k+1 is node k), the inner nodes
// follow and have three neighbours each.
struct Tree {
  int taxa = 0;
  std::vector<int> neighbours;  // three slots per node; a leaf uses the first one only
  std::vector<int> degree;

  int NodeCount() const { return 2 * taxa - 2; }
  int& Slot(int node, int k) { return neighbours[static_cast<size_t>(3 * node + k)]; }
  int Neighbour(int node, int k) const { return neighbours[static_cast<size_t>(3 * node + k)]; }
  int Degree(int node) const { return degree[static_cast<size_t>(node)]; }
  void Link(int u, int v) {
    Slot(u, degree[static_cast<size_t>(u)]++) = v;
    Slot(v, degree[static_cast<size_t>(v)]++) = u;
  }
  void Replace(int node, int from, int to) {
    for (int k = 0; k < Degree(node); ++k) {
      if (Neighbour(node, k) == from) Slot(node, k) = to;
    }
  }
};

struct Edge {
  int u;
  int v;
};

// A random binary tree: the leaves in turn, each on an edge drawn evenly from those there are,
// which draws every labelled unrooted topology with the same chance.
Tree RandomTree(int taxa, Random& random) {
  Tree tree;
  tree.taxa = taxa;
  tree.neighbours.assign(static_cast<size_t>(3 * tree.NodeCount()), NoNode);
  tree.degree.assign(static_cast<size_t>(tree.NodeCount()), 0);
  std::vector<Edge> edges;
  int nextInner = taxa;
  int first = nextInner++;
  for (int leaf = 0; leaf < 3; ++leaf) {
    tree.Link(first, leaf);
    edges.push_back({first, leaf});
  }
  for (int leaf = 3; leaf < taxa; ++leaf) {
    Edge& e = edges[static_cast<size_t>(random.Below(static_cast<int>(edges.size())))];
    int inner = nextInner++;
    int u = e.u;
    int v = e.v;
    tree.Replace(u, v, inner);
    tree.Replace(v, u, inner);
    tree.Slot(inner, 0) = u;
    tree.Slot(inner, 1) = v;
    tree.degree[static_cast<size_t>(inner)] = 2;
    tree.Link(inner, leaf);
    e.v = inner;
    edges.push_back({inner, v});
    edges.push_back({inner, leaf});
  }
  return tree;
}

// Marks the nodes on the side of `node` away from `from`.
void MarkSide(const Tree& tree, int node, int from, std::vector<char>& marked) {
  marked[static_cast<size_t>(node)] = 1;
  for (int k = 0; k < tree.Degree(node); ++k) {
    int next = tree.Neighbour(node, k);
    if (next != from) MarkSide(tree, next, node, marked);
  }
}

// One prune-and-regraft move: an inner node p is taken out with the subtree behind one of its
// neighbours s, its other two neighbours are joined, and p goes back onto an edge drawn evenly
// from the rest of the tree (never the edge it left, so the tree changes). Returns false when
// the chosen p and s leave no other edge to go to.
bool PruneAndRegraft(Tree& tree, Random& random) {
  int p = tree.taxa + random.Below(tree.taxa - 2);
  int which = random.Below(3);
  int s = tree.Neighbour(p, which);
  int a = tree.Neighbour(p, (which + 1) % 3);
  int b = tree.Neighbour(p, (which + 2) % 3);
  std::vector<char> pruned(static_cast<size_t>(tree.NodeCount()), 0);
  MarkSide(tree, s, p, pruned);
  pruned[static_cast<size_t>(p)] = 1;
  std::vector<Edge> targets;
  for (int u = 0; u < tree.NodeCount(); ++u) {
    if (pruned[static_cast<size_t>(u)]) continue;
    for (int k = 0; k < tree.Degree(u); ++k) {
      int v = tree.Neighbour(u, k);
      if (u < v && !pruned[static_cast<size_t>(v)]) targets.push_back({u, v});
    }
  }
  if (targets.empty()) return false;
  Edge e = targets[static_cast<size_t>(random.Below(static_cast<int>(targets.size())))];
  tree.Replace(a, p, b);
  tree.Replace(b, p, a);
  tree.Replace(e.u, e.v, p);
  tree.Replace(e.v, e.u, p);
  tree.Slot(p, 0) = s;
  tree.Slot(p, 1) = e.u;
  tree.Slot(p, 2) = e.v;
  return true;
}

// Puts the neighbours of every inner node in a random order, so the text of a tree does not
// follow from its topology.
void ShuffleChildren(Tree& tree, Random& random) {
  for (int node = tree.taxa; node < tree.NodeCount(); ++node) {
    for (int k = 2; k > 0; --k) {
      int j = random.Below(k + 1);
      int keep = tree.Slot(node, k);
      tree.Slot(node, k) = tree.Slot(node, j);
      tree.Slot(node, j) = keep;
    }
  }
}

enum class Labels { Numbers, Names, NamesWithLengths };

// Appends the subtree of `node` seen from `from` (NoNode at the top) in parenthesis form.
void AppendSubtree(const Tree& tree, int node, int from, Labels labels, Random& lengths,
                   std::string& out) {
  if (node < tree.taxa) {
    if (labels != Labels::Numbers) out += 't';
    out += std::to_string(node + 1);
  } else {
    out += '(';
    bool first = true;
    for (int k = 0; k < tree.Degree(node); ++k) {
      int next = tree.Neighbour(node, k);
      if (next == from) continue;
      if (!first) out += ',';
      first = false;
      AppendSubtree(tree, next, node, labels, lengths, out);
    }
    out += ')';
  }
  if (labels == Labels::NamesWithLengths && from != NoNode) {
    char length[32];
    std::snprintf(length, sizeof length, ":%.6f", lengths.Between(0.005, 0.1));
    out += length;
  }
}

std::string TreeText(const Tree& tree, int top, Labels labels, Random& lengths) {
  std::string text;
  AppendSubtree(tree, top, NoNode, labels, lengths, text);
  text += ';';
  return text;
}

// Appends to `clusters` the taxa below every inner node under `node` (seen from `from`), inner
// ones first, as patterns of '1' (inside) and '0'; returns the pattern of `node` itself.
std::string CollectClusters(const Tree& tree, int node, int from,
                            std::vector<std::string>& clusters) {
  std::string pattern(static_cast<size_t>(tree.taxa), '0');
  if (node < tree.taxa) {
    pattern[static_cast<size_t>(node)] = '1';
    return pattern;
  }
  for (int k = 0; k < tree.Degree(node); ++k) {
    int next = tree.Neighbour(node, k);
    if (next == from) continue;
    std::string below = CollectClusters(tree, next, node, clusters);
    for (size_t t = 0; t < below.size(); ++t) {
      if (below[t] == '1') pattern[t] = '1';
    }
  }
  if (from != NoNode) clusters.push_back(pattern);
  return pattern;
}

struct Output {
  FILE* file = nullptr;
};

bool OpenOutput(Output& out, const std::string& name) {
  out.file = std::fopen(name.c_str(), "wb");
  if (out.file == nullptr) {
    std::fprintf(stderr, "kesp_generate_trees: cannot create %s\n", name.c_str());
    return false;
  }
  return true;
}

bool CloseOutput(Output& out, const std::string& name) {
  bool good = std::ferror(out.file) == 0;
  if (std::fclose(out.file) != 0) good = false;
  if (!good) std::fprintf(stderr, "kesp_generate_trees: cannot write %s\n", name.c_str());
  return good;
}

bool ParseWhole(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

int Usage() {
  std::fprintf(stderr,
               "usage: kesp_generate_trees boot|random TAXA TREES START PREFIX\n"
               "  TAXA 4 to 100, TREES 1 or more, START a whole number\n");
  return 2;
}

bool WriteSplitFile(const std::string& name, const std::vector<std::string>& splits) {
  Output out;
  if (!OpenOutput(out, name)) return false;
  std::fprintf(out.file, "%zu\r\n", splits.size());
  for (const std::string& split : splits) std::fprintf(out.file, "%s\r\n", split.c_str());
  return CloseOutput(out, name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Usage();
  bool bootstrap = std::strcmp(argv[1], "boot") == 0;
  if (!bootstrap && std::strcmp(argv[1], "random") != 0) return Usage();
  long long taxa = 0;
  long long trees = 0;
  long long start = 0;
  if (!ParseWhole(argv[2], MinTaxa, MaxTaxa, taxa) || !ParseWhole(argv[3], 1, 100000000, trees) ||
      !ParseWhole(argv[4], INT64_MIN, INT64_MAX, start)) {
    return Usage();
  }
  std::string prefix = argv[5];
  int taxonCount = static_cast<int>(taxa);

  Random random{static_cast<uint64_t>(start)};
  Tree base = RandomTree(taxonCount, random);
  int baseTop = taxonCount;  // the first inner node

  // The base tree: its Newick text with branch lengths and its splits.
  {
    Random lengths{static_cast<uint64_t>(start) ^ 0x5bd1e995ULL};
    Output out;
    std::string name = prefix + ".base.nwk";
    if (!OpenOutput(out, name)) return 1;
    std::fprintf(out.file, "%s\n",
                 TreeText(base, baseTop, Labels::NamesWithLengths, lengths).c_str());
    if (!CloseOutput(out, name)) return 1;
  }
  std::vector<std::string> splits;
  CollectClusters(base, baseTop, NoNode, splits);
  size_t even = 0;
  for (size_t k = 0; k < splits.size(); ++k) {
    auto distance = [&](size_t i) {
      long inside = static_cast<long>(std::count(splits[i].begin(), splits[i].end(), '1'));
      return std::labs(2 * inside - taxonCount);
    };
    if (distance(k) < distance(even)) even = k;
  }
  if (!WriteSplitFile(prefix + ".splits", splits)) return 1;
  if (!WriteSplitFile(prefix + ".one", {splits[even]})) return 1;

  // The replicate trees, in both forms.
  std::string nexusName = prefix + ".tre";
  std::string newickName = prefix + ".nwk";
  Output nexus;
  Output newick;
  if (!OpenOutput(nexus, nexusName) || !OpenOutput(newick, newickName)) return 1;
  std::fputs("#NEXUS\r\n\r\nbegin trees;\r\n\r\n", nexus.file);
  Random unused{0};
  for (long long n = 1; n <= trees; ++n) {
    Tree tree;
    if (bootstrap) {
      tree = base;
      int moves = 1 + random.Below(MaxMoves);
      for (int done = 0, tries = 0; done < moves && tries < 100; ++tries) {
        if (PruneAndRegraft(tree, random)) ++done;
      }
    } else {
      tree = RandomTree(taxonCount, random);
    }
    ShuffleChildren(tree, random);
    int top = taxonCount + random.Below(taxonCount - 2);
    std::fprintf(nexus.file, "[Trees from bootstrap replicate #%lld]\r\ntree T_%lld = [&U] %s\r\n",
                 n, n, TreeText(tree, top, Labels::Numbers, unused).c_str());
    std::fprintf(newick.file, "%s\n", TreeText(tree, top, Labels::Names, unused).c_str());
  }
  std::fputs("end;\r\n", nexus.file);
  if (!CloseOutput(nexus, nexusName) || !CloseOutput(newick, newickName)) return 1;
  return 0;
}
