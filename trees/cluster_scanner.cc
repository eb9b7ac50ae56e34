#include "trees/cluster_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "text/fixed_table.h"
#include "text/number_format.h"
#include "trees/cluster_extraction.h"

namespace kesp {
namespace {

// An open pair that can still be kept: the members of its list so far.
struct OpenPair {
  TaxonSet members;
  std::size_t opening = 0;  // position of its '(' in treeText
  bool stopped = false;     // a token that is no whole number ended its list
};

// A closed pair among the first MaxClusters to close.
struct ClosedPair {
  TaxonSet members;
  std::size_t opening = 0;
  std::size_t closing = 0;
};

// The scan's state: the tracked open pairs as a ring over a fixed table, the top one last.
struct ScanState {
  FixedTable<OpenPair, MaxClusters> open;
  FixedTable<ClosedPair, MaxClusters> closed;
  int bottom = 1;           // slot of the deepest tracked pair
  int tracked = 0;          // tracked open pairs
  std::int64_t deeper = 0;  // open pairs below the tracked ones: never kept
  std::int64_t openings = 0;
  std::int64_t matched = 0;  // pairs closed so far
  bool live = false;         // the top pair is tracked and its list goes on

  // Slot of the pair `fromBottom` places above the deepest tracked one (0..MaxClusters-1).
  int Slot(int fromBottom) const {
    int slot = bottom + fromBottom;
    return slot > MaxClusters ? slot - MaxClusters : slot;
  }
  OpenPair& Top() { return open.At(Slot(tracked - 1), "open pairs"); }
  void UpdateLive() { live = tracked > 0 && !Top().stopped; }

  // A piece of a token joins the top pair's list, or ends it. Up to nine plain digits are a
  // whole number as ParseInteger reads them, and are read here.
  void TakePiece(const char* p, std::size_t k) {
    std::int32_t value = 0;
    std::size_t d = 0;
    if (k <= 9) {
      while (d < k && p[d] >= '0' && p[d] <= '9') value = value * 10 + (p[d++] - '0');
    }
    OpenPair& top = Top();
    if (d != k && !ParseInteger(std::string_view(p, k), value)) {
      top.stopped = true;
      live = false;
    } else if (TaxonSet::Valid(value)) {
      top.members.Add(value);
    }
  }
  // A whole token, taken MaxIntegerText characters at a time while the list goes on.
  void TakeToken(const char* p, std::size_t length) {
    while (length > 0 && live) {
      std::size_t k = std::min<std::size_t>(length, MaxIntegerText);
      TakePiece(p, k);
      p += k;
      length -= k;
    }
  }

  void Open(std::size_t position) {
    ++openings;
    const std::int64_t room = std::max<std::int64_t>(MaxClusters - matched, 0);
    if (room == 0) {
      ++deeper;
    } else {
      // A pair with d open pairs above it closes after them, as pair matched + d + 1 at the
      // earliest, and pushes only add to d: once that passes MaxClusters it is never kept.
      if (tracked == room) {
        bottom = Slot(1);
        --tracked;
        ++deeper;
      }
      ++tracked;
      OpenPair& pair = Top();
      pair = OpenPair{};
      pair.opening = position;
    }
    UpdateLive();
  }

  void Close(std::size_t position) {
    if (tracked > 0) {
      ++matched;
      const OpenPair& inner = Top();
      ClosedPair& kept = closed.At(matched, "closed pairs");
      kept.members = inner.members;
      kept.opening = inner.opening;
      kept.closing = position;
      const bool innerStopped = inner.stopped;
      --tracked;
      if (tracked > 0) {  // the inner list stands in its parent's list
        OpenPair& parent = Top();
        if (!parent.stopped) {
          parent.members.Merge(kept.members);
          parent.stopped = innerStopped;
        }
      }
    } else if (deeper > 0) {
      --deeper;
      ++matched;
    }
    // A ')' with no open '(' stays as it stands.
    UpdateLive();
  }
};

// Characters of a member token: codes above 32 but ',', '(', ')' and the ';' that ends the
// description.
struct TokenTable {
  bool token[256] = {};
  TokenTable() {
    for (int c = '!'; c < 256; ++c) token[c] = c != ',' && c != '(' && c != ')' && c != ';';
  }
};
const TokenTable tokenTable;

// The eight '0'/'1' characters of each byte of a TaxonSet word, lowest taxon first.
struct ByteColumns {
  char text[256][8];
  ByteColumns() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) text[b][i] = (b >> i) & 1 ? '1' : '0';
  }
};
const ByteColumns byteColumns;

}  // namespace

// Rows 1..MaxTaxa lie behind the checked first row.
void WriteClusterColumn(const TaxonSet& members, int rows, char* column) {
  int t = 0;  // rows before column[t] are written
  for (; t + 8 <= rows; t += 8) {
    unsigned byte = (members.word[t / 64] >> (t % 64)) & 0xffu;
    std::memcpy(column + t, byteColumns.text[byte], 8);
  }
  for (; t < rows; ++t) column[t] = members.Has(t + 1) ? '1' : '0';
  for (; t < MaxTaxa; ++t) {
    if (members.Has(t + 1)) column[t] = '1';
  }
}

namespace {

// The scan of a plain description (ctx.treeText) into the run record: clusterCount, the sets,
// the columns when asked for, and the kept clusters' parentheses turned into commas. False,
// with the run record untouched, for any other description.
bool ScanPlain(RunContext& ctx, bool writeColumns) {
  std::string& text = ctx.treeText;
  TaxonSet sets[PlainScanRoom];
  std::size_t where[PlainScanRoom][2];
  std::int32_t count = 0;
  if (!ScanPlainClusters(text, sets, where, count)) return false;
  ctx.clusterCount = count;
  const int rows = TaxonRows(ctx);
  for (int c = 1; c <= count; ++c) {
    TaxonSet& members = ClusterSet(ctx, c);
    members = sets[c];
    if (writeColumns) WriteClusterColumn(members, rows, &ctx.clusterMatrix.At(1, c));
    text[where[c][0]] = ',';
    text[where[c][1]] = ',';
  }
  return true;
}

void Scan(RunContext& ctx, bool writeColumns) {
  if (ScanPlain(ctx, writeColumns)) return;
  std::string& text = ctx.treeText;
  ScanState state;
  const char* p = text.data();
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (tokenTable.token[c]) {
      std::size_t end = i + 1;
      while (end < n && tokenTable.token[static_cast<unsigned char>(p[end])]) ++end;
      if (state.live) state.TakeToken(p + i, end - i);
      i = end;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      state.Open(i);
    } else if (c == ')') {
      state.Close(i);
    }
    ++i;
  }

  ctx.clusterCount = CountKeptClusters(state.openings, state.matched);
  const int rows = TaxonRows(ctx);
  for (int c = 1; c <= ctx.clusterCount; ++c) {
    const ClosedPair& kept = state.closed.At(c, "closed pairs");
    if (writeColumns) WriteClusterColumn(kept.members, rows, &ctx.clusterMatrix.At(1, c));
    ClusterSet(ctx, c) = kept.members;
    text[kept.opening] = ',';
    text[kept.closing] = ',';
  }
}

}  // namespace

namespace {

// What the scan of a tree's leaves made of a description.
enum class LeafScan { done, notPlain, otherwise };

inline bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') <= 9;
}

// The scan of a plain description in the form nearly every tree file holds: each leaf a whole
// number with the '(' of the pairs it opens right before it and the ')' of those it closes
// right behind it, then a ',' or the ';'. It goes from leaf to leaf, not character to
// character, so that the processor has to guess only how many pairs open and close around
// each leaf. `done`: the description is plain, with the clusters ScanPlainClusters gives;
// `notPlain`: it is not; `otherwise`: something else came first (a blank, a label, an empty
// pair, a ')' with no '(' open), and the character scan takes the description from its start.
template <bool Where>
LeafScan ScanLeaves(std::string_view text, TaxonSet* sets, std::size_t (*where)[2],
                    std::int32_t& count) {
  const char* p = text.data();
  const std::size_t n = text.size();
  struct Pair {
    std::uint64_t word[TaxonSet::Words];
    std::size_t opening;
  };
  Pair open[MaxClusters + 1];
  open[0].word[0] = open[0].word[1] = 0;  // the members of leaves outside every pair: unused
  static_assert(TaxonSet::Words == 2, "a pair's members are two words");
  int depth = 0;     // open pairs: open[1..depth]
  int openings = 0;  // '(' met
  int matched = 0;   // pairs closed: sets[1..matched]
  std::size_t i = 0;
  for (;;) {
    while (i < n && p[i] == '(') {
      if (openings == MaxClusters) return LeafScan::notPlain;
      ++openings;
      ++depth;
      open[depth].word[0] = open[depth].word[1] = 0;
      if constexpr (Where) open[depth].opening = i;
      ++i;
    }
    if (i == n || !IsDigit(p[i])) return LeafScan::otherwise;
    std::uint32_t value = static_cast<std::uint32_t>(p[i] - '0');
    std::size_t end = i + 1;
    for (; end < n && IsDigit(p[end]); ++end) {
      if (end - i >= 9) return LeafScan::notPlain;  // ten digits or more
      value = value * 10 + static_cast<std::uint32_t>(p[end] - '0');
    }
    // Taxon 1..MaxTaxa joins the innermost open pair; no other number counts.
    const std::uint32_t bit = value - 1;
    if (bit < static_cast<std::uint32_t>(MaxTaxa))
      open[depth].word[bit / 64] |= std::uint64_t{1} << (bit % 64);
    i = end;
    while (i < n && p[i] == ')') {
      if (depth == 0) return LeafScan::otherwise;
      const Pair& inner = open[depth];
      ++matched;
      sets[matched].word[0] = inner.word[0];
      sets[matched].word[1] = inner.word[1];
      if constexpr (Where) {
        where[matched][0] = inner.opening;
        where[matched][1] = i;
      }
      --depth;
      open[depth].word[0] |= inner.word[0];
      open[depth].word[1] |= inner.word[1];
      ++i;
    }
    if (i == n || p[i] == ';') break;
    if (p[i] != ',') return LeafScan::otherwise;
    ++i;
  }
  count = CountKeptClusters(openings, matched);
  return LeafScan::done;
}

}  // namespace

bool ScanPlainClusters(std::string_view text, TaxonSet* sets, std::size_t (*where)[2],
                       std::int32_t& count) {
  const LeafScan leaves = where != nullptr ? ScanLeaves<true>(text, sets, where, count)
                                           : ScanLeaves<false>(text, sets, where, count);
  if (leaves != LeafScan::otherwise) return leaves == LeafScan::done;
  // One character at a time.
  const char* p = text.data();
  const std::size_t n = text.size();
  // Written before they are read: no clearing of the tables for every tree.
  struct Pair {
    std::uint64_t word[TaxonSet::Words];
    std::size_t opening;
  };
  Pair open[MaxClusters + 1];
  int depth = 0;     // open pairs: open[1..depth]
  int openings = 0;  // '(' met
  int matched = 0;   // pairs closed: sets[1..matched]
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= '0' && c <= '9') {
      std::int32_t value = c - '0';
      std::size_t end = i + 1;
      while (end < n && p[end] >= '0' && p[end] <= '9') {
        if (end - i >= 9) return false;  // ten digits or more: the general reading
        value = value * 10 + (p[end] - '0');
        ++end;
      }
      if (end < n) {
        const unsigned char after = static_cast<unsigned char>(p[end]);
        if (after > ' ' && after != ',' && after != '(' && after != ')' && after != ';')
          return false;  // a token that is no whole number
      }
      if (depth > 0 && TaxonSet::Valid(value)) {
        const int bit = value - 1;
        open[depth].word[bit / 64] |= std::uint64_t{1} << (bit % 64);
      }
      i = end - 1;
      continue;
    }
    if (c == ';') break;
    if (c == '(') {
      if (openings == MaxClusters) return false;
      ++openings;
      ++depth;
      for (std::uint64_t& w : open[depth].word) w = 0;
      open[depth].opening = i;
    } else if (c == ')') {
      if (depth == 0) continue;  // no open '(': it stays as it stands
      const Pair& inner = open[depth];
      ++matched;
      for (int w = 0; w < TaxonSet::Words; ++w) sets[matched].word[w] = inner.word[w];
      if (where != nullptr) {
        where[matched][0] = inner.opening;
        where[matched][1] = i;
      }
      --depth;
      if (depth > 0) {
        for (int w = 0; w < TaxonSet::Words; ++w) open[depth].word[w] |= inner.word[w];
      }
    } else if (c > ' ' && c != ',') {
      return false;
    }
  }
  count = CountKeptClusters(openings, matched);
  return true;
}

void ExtractClustersByScanning(RunContext& ctx) {
  Scan(ctx, true);
}

void ExtractClusterSetsByScanning(RunContext& ctx) {
  Scan(ctx, false);
}

}  // namespace kesp
