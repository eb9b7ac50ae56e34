#include "trees/cluster_extraction.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "text/io_status.h"
#include "text/text_file.h"
#include "trees/cluster_scanner.h"
#include "trees/tree_file_lines.h"

namespace kesp {
namespace {

constexpr const char* ClusterLinesLabel = "cluster lines";

// Steps to the next tree line: true with the file right behind its "tree" or "utre".
bool FindTreeLine(TextFile& f) {
  return FindLineStart(f, 4, "tree", "utre");
}

// The bytes of `chunk` before the first `c` or 26, as memchr finds them.
std::size_t SpanBefore(std::string_view chunk, char c) {
  const void* at = std::memchr(chunk.data(), c, chunk.size());
  std::size_t n =
      at ? static_cast<std::size_t>(static_cast<const char*>(at) - chunk.data()) : chunk.size();
  const void* end = std::memchr(chunk.data(), EndOfData, n);
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - chunk.data()) : n;
}

}  // namespace

bool FindTreeLineUnguarded(TextFile& f) {
  return FindLineStartUnguarded(f, 4, "tree", "utre");
}

// Takes the read buffer in bulk with what ReadChar would give one by one.
DescriptionRead ReadDescriptionText(TextFile& f, std::string& text) {
  for (;;) {
    std::string_view chunk = PeekBuffered(f);
    if (chunk.empty()) return DescriptionRead::broken;  // the data end, or a failed read
    std::size_t n = SpanBefore(chunk, '(');
    Consume(f, n);
    if (n == chunk.size()) continue;
    if (chunk[n] == EndOfData) return DescriptionRead::broken;
    Consume(f, 1);
    break;
  }
  text.push_back('(');
  for (;;) {
    std::string_view chunk = PeekBuffered(f);
    if (chunk.empty()) return DescriptionRead::broken;
    std::size_t n = SpanBefore(chunk, ';');
    bool found = n < chunk.size() && chunk[n] == ';';
    if (found) ++n;
    text.append(chunk.data(), n);
    Consume(f, n);
    if (found) break;
    if (n < chunk.size()) return DescriptionRead::broken;  // the 26
  }
  SkipLine(f);
  return DescriptionRead::whole;
}

TaxonSet& ClusterSet(RunContext& ctx, int cluster) {
  if (cluster < 1 || cluster > MaxClusters) StopOnTableIndex("clusterSets");
  return ctx.clusterSets[cluster];
}

std::int32_t CountKeptClusters(std::int64_t openings, std::int64_t matchedPairs) {
  std::int64_t kept = std::min({openings - 1, matchedPairs, std::int64_t{MaxClusters}});
  return static_cast<std::int32_t>(std::max<std::int64_t>(kept, 0));
}

namespace {

// The description into treeText (emptied first once a tree line is found), each read guarded.
bool ReadDescription(RunContext& ctx) {
  TextFile& f = ctx.treeFile;
  if (!FindTreeLine(f)) return false;
  ctx.treeText.clear();
  const DescriptionRead read = ReadDescriptionText(f, ctx.treeText);
  CheckIo();
  return read == DescriptionRead::whole;
}

}  // namespace

void ReadNextTree(RunContext& ctx) {
  ctx.clusterCount = 0;
  if (!ReadDescription(ctx)) return;
  // The scanner gives what the cluster lines give (the tests hold the two side by side) at a
  // small part of their cost: some 4 us against 60-260 us for a tree of 100 taxa.
  ExtractClustersByScanning(ctx);
}

void ReadNextTreeSets(RunContext& ctx) {
  ctx.clusterCount = 0;
  if (!ReadDescription(ctx)) return;
  ExtractClusterSetsByScanning(ctx);
}

void ExtractClustersByPeeling(RunContext& ctx) {
  if (!ctx.clusterLines.inMemory) BindMemory(ctx.clusterLines, ClusterLinesLabel);

  std::int64_t openings = 0, matched = 0, depth = 0;
  for (char c : ctx.treeText) {
    if (c == ';') break;
    if (c == '(') {
      ++openings;
      ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
      ++matched;
    }
  }
  ctx.clusterCount = CountKeptClusters(openings, matched);

  TextFile& lines = ctx.clusterLines;
  if (ctx.clusterCount == 0) {
    OpenWrite(lines);
    CheckIo();
    OpenRead(lines);
    CheckIo();
    return;
  }
  for (int c = 1; c <= ctx.clusterCount; ++c) {
    OpenWrite(lines);
    CheckIo();
    PeelInnermostCluster(ctx);
    // A failed write of the line is still pending here and stops the run.
    OpenRead(lines);
    CheckIo();
    ReadClusterLine(ctx, c);
  }
}

bool PeelInnermostCluster(RunContext& ctx) {
  std::string& text = ctx.treeText;
  // The clusters peeled so far have become commas, so the first ')' with an open '(' before
  // it closes the next cluster; a ')' with none is passed over.
  std::size_t q = 0;
  std::int64_t open = 0;
  for (;; ++q) {
    if (q >= text.size() || text[q] == ';') return false;
    if (text[q] == '(') {
      ++open;
    } else if (text[q] == ')' && open > 0) {
      break;
    }
  }
  std::size_t p = text.rfind('(', q);

  TextFile& lines = ctx.clusterLines;
  std::size_t k = p + 1;
  while (k < q) {
    if (text[k] == ',') {
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < q && text[end] != ',') ++end;
    WriteString(lines, std::string_view(text).substr(k, end - k));
    if (end < q) WriteChar(lines, ' ');  // the character before a comma
    k = end;
  }
  WriteString(lines, " :");
  WriteLineEnd(lines);

  text[p] = ',';
  text[q] = ',';
  return true;
}

void ReadClusterLine(RunContext& ctx, int cluster) {
  TextFile& lines = ctx.clusterLines;
  TaxonSet& members = ClusterSet(ctx, cluster);
  const int rows = TaxonRows(ctx);
  for (int t = 1; t <= rows; ++t) ctx.clusterMatrix.At(t, cluster) = '0';
  members = TaxonSet{};

  for (;;) {
    std::int32_t member = ReadInteger(lines);
    if (TakeIoStatus() != 0) break;  // the ':' or a text that is no whole number
    if (TaxonSet::Valid(member)) {
      ctx.clusterMatrix.At(member, cluster) = '1';
      members.Add(member);
    }
    if (AtEof(lines)) break;  // a line without its " :" (never written so)
  }
  SkipLine(lines);
  CheckIo();
}

}  // namespace kesp
