// The transfer distance of every branch of the best tree to one replicate tree: the fewest taxa
// that must move for one of the replicate's branches (a tip's included) to become that branch,
// unrooted either side of it, rooted the clade itself.
//
// How. With the taxa of a branch's side S marked -1 and every other taxon +1, a node u of the
// replicate with the cluster C below it has the sum d(u) = |C| - 2 |S and C| of the marks
// below it, and |S sym C| = |S| + d(u): so the distance is |S| + the least d(u), or (the other
// side of u) n - |S| - the greatest d(u), whichever is smaller. The best tree's sides are
// marked one node after another from the tips up, each node's heavy child (the one with the
// most tips) kept marked and the others' tips marked afresh, so that each tip is marked about
// log n times; a mark changes d along the tip's way to the root of the replicate, and the
// least and greatest d are kept by a count of the nodes at each value. A replicate tree of
// depth h costs about n log n h steps.
#ifndef KESP_SUPPORT_TRANSFER_INDEX_H_
#define KESP_SUPPORT_TRANSFER_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kesp_support {

// A rooted tree by parent links: nodes 0..n-1, leaves among them; parent -1 at the root.
struct LinkedTree {
  std::vector<int> parent;
  std::vector<int> leafOfTaxon;  // per taxon (from 0), its leaf node
};

class TransferIndex {
 public:
  // The best tree and its branches: branch b is the side of taxa below node branchNode[b]
  // (which lacks the anchor when unrooted).
  TransferIndex(const LinkedTree& best, const std::vector<int>& branchNode, bool rooted);

  // Per branch its transfer distance to `replicate` (same taxa), into *distance.
  void Distances(const LinkedTree& replicate, std::vector<std::uint32_t>* distance);

  // Per branch the size of its side, and p: the size of its smaller side (rooted, the side).
  const std::vector<std::uint32_t>& SideSizes() const { return sideSize_; }

 private:
  // The taxa at positions from..to-1 marked (by -2) or unmarked (by +2).
  void Mark(std::uint32_t from, std::uint32_t to, int by);

  bool rooted_;
  std::size_t taxa_ = 0;
  // The best tree's nodes in the order they are done: tips before the nodes above them, each
  // node's heavy child (the most tips) last before it. Per node the positions of its taxa in
  // a walk that goes to the heavy child last (lo..hi), where its heavy child's begin (its
  // other children's are lo..heavy-1), and whether it stays marked when done.
  std::vector<int> order_;
  std::vector<std::uint32_t> lo_, hi_, heavy_;
  std::vector<bool> keep_;
  std::vector<int> taxonAt_;                            // per position
  std::vector<std::vector<std::uint32_t>> branchesAt_;  // per node its branches
  std::vector<std::uint32_t> sideSize_;
  // The replicate at hand: parent links, d per node, the count of nodes per d, least and most.
  const LinkedTree* replicate_ = nullptr;
  std::vector<int> leafAt_;  // per position of the walk, the replicate's leaf of its taxon
  std::vector<int> d_;
  std::vector<std::uint32_t> atValue_;  // per d + taxa
  int least_ = 0, most_ = 0;
};

}  // namespace kesp_support

#endif  // KESP_SUPPORT_TRANSFER_INDEX_H_
