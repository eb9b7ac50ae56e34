#include "support/branch_sides.h"

#include <algorithm>
#include <cstdint>

namespace kesp_support {

namespace {

// The numbers at the positions given, or at every other position but `skip`'s.
std::vector<int> NumbersAt(const BranchCounts& counts, const std::vector<std::uint32_t>& positions,
                           bool others, std::uint32_t skip = ClusterStore::NoAnchor) {
  return counts.clusters.Numbers(positions, others, skip);
}

// The positions as a vector, with the anchor's added (kept ascending) when asked.
std::vector<std::uint32_t> WithAnchor(const std::uint32_t* at, std::size_t size,
                                      std::uint32_t anchor) {
  std::vector<std::uint32_t> positions(at, at + size);
  if (anchor != ClusterStore::NoAnchor) {
    positions.insert(std::lower_bound(positions.begin(), positions.end(), anchor), anchor);
  }
  return positions;
}

}  // namespace

std::vector<int> SmallerSideOfBranch(const BranchCounts& counts, std::size_t b, char* side) {
  const BranchSide& range = counts.sides.at(b);
  std::vector<std::uint32_t> positions;
  const std::size_t size = static_cast<std::size_t>(range.hi - range.lo) + 1;
  // The smaller side is taken from the range, or from the positions around it.
  bool inSet = size * 2 < counts.taxa || (size * 2 == counts.taxa && range.isClade);
  if (inSet) {
    for (std::uint32_t p = range.lo; p <= range.hi; ++p) positions.push_back(p);
  } else {
    for (std::uint32_t p = 0; p < counts.taxa; ++p) {
      if (p < range.lo || p > range.hi) positions.push_back(p);
    }
  }
  *side = inSet == range.isClade ? '1' : '0';
  return NumbersAt(counts, positions, false);
}

std::vector<int> SmallerSideOfCluster(const BranchCounts& counts, std::size_t c, char* side) {
  bool complement = false;
  const std::vector<std::uint32_t> stored = counts.clusters.Positions(c, &complement);
  const std::size_t size = stored.size();
  const std::uint32_t* at = stored.data();
  const bool written = counts.clusters.SideIsAsWritten(c);
  // The side without the anchor, and the other side (the anchor's, unrooted).
  const std::size_t room =
      counts.clusters.Anchor() == ClusterStore::NoAnchor ? counts.taxa : counts.taxa - 1;
  const std::size_t sideSize = complement ? room - size : size;
  const bool inSet = sideSize * 2 < counts.taxa || (sideSize * 2 == counts.taxa && written);
  *side = inSet == written ? '1' : '0';
  if (inSet)
    return complement ? NumbersAt(counts, stored, true, counts.clusters.Anchor())
                      : NumbersAt(counts, stored, false);
  // The other side: the stored taxa and the anchor, or every taxon but the stored ones.
  if (complement) return NumbersAt(counts, WithAnchor(at, size, counts.clusters.Anchor()), false);
  return NumbersAt(counts, stored, true);
}

std::string ClusterPattern(const BranchCounts& counts, std::size_t c) {
  std::string pattern(counts.taxa, '0');
  for (int n : counts.clusters.AsWritten(c, counts.taxa)) {
    pattern.at(static_cast<std::size_t>(n - 1)) = '1';
  }
  return pattern;
}

std::vector<int> MovedTaxa(const BranchCounts& counts, std::size_t b, std::size_t c) {
  const BranchSide& range = counts.sides.at(b);
  bool complement = false;
  const std::vector<std::uint32_t> stored = counts.clusters.Positions(c, &complement);
  const std::size_t size = stored.size();
  const std::uint32_t* at = stored.data();
  // The positions in one of the branch's side and the stored ones and not the other.
  std::vector<std::uint32_t> differ;
  std::size_t k = 0;
  for (; k < size && at[k] < range.lo; ++k) differ.push_back(at[k]);
  for (std::uint32_t p = range.lo; p <= range.hi; ++p) {
    if (k < size && at[k] == p) {
      ++k;
    } else {
      differ.push_back(p);
    }
  }
  for (; k < size; ++k) differ.push_back(at[k]);
  // Stored as the side, `differ` is where the two sides without the anchor differ; stored as
  // what the side lacks, they differ everywhere else but at the anchor.
  const std::size_t room =
      counts.clusters.Anchor() == ClusterStore::NoAnchor ? counts.taxa : counts.taxa - 1;
  const std::size_t sideDiffer = complement ? room - differ.size() : differ.size();
  if (counts.rooted) {
    return complement ? NumbersAt(counts, differ, true) : NumbersAt(counts, differ, false);
  }
  // Unrooted, the cluster's other side differs from the branch's in every other taxon: the
  // smaller of the two, the one without the anchor on a tie.
  const bool sideSmaller = sideDiffer * 2 <= counts.taxa;
  if (sideSmaller) {
    return complement ? NumbersAt(counts, differ, true, counts.clusters.Anchor())
                      : NumbersAt(counts, differ, false);
  }
  return complement
             ? NumbersAt(counts, WithAnchor(differ.data(), differ.size(), counts.clusters.Anchor()),
                         false)
             : NumbersAt(counts, differ, true);
}

}  // namespace kesp_support
