#include "support/support_outputs.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>

#include "support/support_figure.h"

namespace kesp_support {
namespace {

using kesp_import::BestTree;
using kesp_import::Complement;
using kesp_import::TaxonNumbering;

// The key under which a split is looked up: the pattern itself when rooted, else the form
// whose first taxon is inside.
std::string SplitKey(const std::string& pattern, bool rooted) {
  if (rooted || pattern.empty() || pattern[0] == '1') return pattern;
  return Complement(pattern);
}

bool IsInnerSplit(const std::string& pattern) {
  std::size_t inside = 0, outside = 0;
  for (char c : pattern) {
    inside += c == '1';
    outside += c == '0';
  }
  return inside >= 2 && outside >= 2;
}

const char kSuffixes[][16] = {".report.txt", ".support.tre", ".conflicts.tsv", ".taxa", ".svg"};

}  // namespace

std::vector<const ReportBlock*> BlocksOfNodes(const SupportJob& job,
                                              std::vector<std::string>* warnings) {
  const BestTree& tree = job.conversion->best;
  const TaxonNumbering& numbering = job.conversion->numbering;
  std::map<std::string, const ReportBlock*> byKey;
  for (const ReportBlock& block : job.report->blocks) {
    byKey.emplace(SplitKey(block.support.pattern, job.rooted), &block);
  }
  std::vector<std::string> patterns = kesp_import::CladePatterns(tree, numbering);
  std::vector<const ReportBlock*> blocks(tree.nodes.size(), nullptr);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (tree.nodes[k].IsLeaf() || !IsInnerSplit(patterns[k])) continue;
    auto found = byKey.find(SplitKey(patterns[k], job.rooted));
    if (found != byKey.end()) {
      blocks[k] = found->second;
    } else {
      char side;
      warnings->push_back("the branch of " + SmallerSide(numbering, patterns[k], &side) +
                          " (pattern " + patterns[k] +
                          ") has no block in the report; it stays unlabelled");
    }
  }
  return blocks;
}

std::string FormatSupportTree(const SupportJob& job,
                              const std::vector<const ReportBlock*>& blocks) {
  std::vector<std::string> labels(blocks.size());
  for (std::size_t k = 0; k < blocks.size(); ++k) {
    if (blocks[k] != nullptr) labels[k] = blocks[k]->support.percent;
  }
  return kesp_import::FormatLabelledTree(job.conversion->best, labels);
}

namespace {

constexpr char kTableHeader[] = "split\tline\tpercent\tpattern\tside\ttaxa\n";

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;

// The high bit of each byte of word that is c, every other bit clear.
std::uint64_t BytesThatAre(std::uint64_t word, char c) {
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t differ = word ^ (kEachByte * static_cast<unsigned char>(c));
  // A byte's high bit set where the byte is zero, that is where the character is c.
  return ~(((differ & kLow) + kLow) | differ) & (kEachByte << 7);
}

// Bit k set when bits[k] is `side`, for the first `count` (at most 64) characters.
std::uint64_t SideMask(const char* bits, std::size_t count, char side) {
  std::uint64_t mask = 0;
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; k + 8 <= count; k += 8) {
      std::uint64_t word;
      std::memcpy(&word, bits + k, sizeof word);
      // The eight high bits gathered into the top byte, the first character's lowest.
      mask |= ((BytesThatAre(word, side) * 0x0002040810204081ULL) >> 56) << k;
    }
  }
  for (; k < count; ++k) mask |= static_cast<std::uint64_t>(bits[k] == side) << k;
  return mask;
}

// How many of the pattern's characters are '1' (*inside) and how many '0' (*outside).
void CountSides(std::string_view pattern, std::size_t* inside, std::size_t* outside) {
  std::size_t ones = 0, zeros = 0, k = 0;
  for (; k + 8 <= pattern.size(); k += 8) {
    std::uint64_t word;
    std::memcpy(&word, pattern.data() + k, sizeof word);
    // The bytes' high bits, moved to their low bits and summed into the top byte.
    ones += static_cast<std::size_t>(((BytesThatAre(word, '1') >> 7) * kEachByte) >> 56);
    zeros += static_cast<std::size_t>(((BytesThatAre(word, '0') >> 7) * kEachByte) >> 56);
  }
  for (; k < pattern.size(); ++k) {
    ones += pattern[k] == '1';
    zeros += pattern[k] == '0';
  }
  *inside = ones;
  *outside = zeros;
}

}  // namespace

ConflictRows::ConflictRows(const TaxonNumbering& numbering) {
  for (const std::string& name : numbering.names) {
    cells_.push_back(Cell(name));
    widest_ = std::max(widest_, cells_.back().size());
  }
  if (widest_ + 2 <= kSlot) {
    for (const std::string& cell : cells_) {
      std::array<char, kSlot> slot{};
      slot[0] = ',';
      slot[1] = ' ';
      std::memcpy(slot.data() + 2, cell.data(), cell.size());
      slots_.push_back(slot);
      slotSizes_.push_back(static_cast<unsigned char>(cell.size() + 2));
    }
  }
}

void ConflictRows::Header(std::string* table) const {
  *table += kTableHeader;
}

// A table of a million rows: each name is made a cell once, and each row written in place.
void ConflictRows::Row(std::string_view number, std::string_view kind, std::string_view percent,
                       std::string_view pattern, std::string* out) const {
  std::string& table = *out;
  std::size_t start = table.size();
  table.resize(start + RowBound(number, kind, percent, pattern));
  char* end = PutRow(table.data() + start, number, kind, percent, pattern);
  table.resize(static_cast<std::size_t>(end - table.data()));
}

// The row's length is bounded by the pattern and the cells.
std::size_t ConflictRows::RowBound(std::string_view number, std::string_view kind,
                                   std::string_view percent, std::string_view pattern) const {
  return number.size() + kind.size() + percent.size() + pattern.size() + 8 +
         pattern.size() * (widest_ + 2) + kSlot;
}

char* ConflictRows::PutRow(char* at, std::string_view number, std::string_view kind,
                           std::string_view percent, std::string_view pattern) const {
  std::size_t inside = 0, outside = 0;
  CountSides(pattern, &inside, &outside);
  char side = inside <= outside ? '1' : '0';
  auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(number);
  *at++ = '\t';
  put(kind);
  *at++ = '\t';
  put(percent);
  *at++ = '\t';
  put(pattern);
  *at++ = '\t';
  *at++ = side;
  *at++ = '\t';
  const std::size_t taxa = std::min(pattern.size(), cells_.size());
  if (!slots_.empty()) {
    // Every name as ", NAME", the first one's ", " written over the side and its tab, which
    // are put back after. Only the taxa on the side are visited, 64 of the pattern's
    // characters to a mask.
    const std::array<char, kSlot>* slots = slots_.data();
    const unsigned char* sizes = slotSizes_.data();
    char* const names = at - 2;
    char* end = names;
    for (std::size_t base = 0; base < taxa; base += 64) {
      std::uint64_t mask =
          SideMask(pattern.data() + base, std::min<std::size_t>(64, taxa - base), side);
      while (mask != 0) {
        const std::size_t k = base + static_cast<std::size_t>(std::countr_zero(mask));
        std::memcpy(end, slots[k].data(), kSlot);
        end += sizes[k];
        mask &= mask - 1;
      }
    }
    names[0] = side;
    names[1] = '\t';
    at = end == names ? at : end;
  } else {
    bool first = true;
    for (std::size_t k = 0; k < taxa; ++k) {
      if (pattern[k] != side) continue;
      if (!first) {
        *at++ = ',';
        *at++ = ' ';
      }
      // Names are short: copied a character at a time rather than by a call.
      for (char c : cells_[k]) *at++ = c;
      first = false;
    }
  }
  *at++ = '\n';
  return at;
}

template <typename Flush>
void ConflictRows::Block(const ReportBlock& block, std::string* table, Flush flush) const {
  std::string number = std::to_string(block.number);
  Row(number, "support", block.support.percent, block.support.pattern, table);
  for (const ReportLine& conflict : block.conflicts) {
    Row(number, "conflict", conflict.percent, conflict.pattern, table);
    if (table->size() > (1u << 20)) flush(*table);
  }
}

std::string FormatConflictTable(const SupportJob& job) {
  ConflictRows rows(job.conversion->numbering);
  std::string table;
  rows.Header(&table);
  for (const ReportBlock& block : job.report->blocks)
    rows.Block(block, &table, [](std::string&) {});
  return table;
}

ConflictTableFile::ConflictTableFile(const TaxonNumbering& numbering) : rows_(numbering) {}

ConflictTableFile::~ConflictTableFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool ConflictTableFile::Open(const std::string& path, std::string* error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  rows_.Header(&chunk_);
  return true;
}

bool ConflictTableFile::Flush(std::string* error) {
  if (sound_ && std::fwrite(chunk_.data(), 1, chunk_.size(), file_) != chunk_.size()) {
    sound_ = false;
    reason_ = std::strerror(errno);
  }
  chunk_.clear();
  if (!sound_) *error = reason_;
  return sound_;
}

bool ConflictTableFile::Add(const ReportBlock& block, std::string* error) {
  rows_.Block(block, &chunk_, [this](std::string&) {
    std::string ignored;
    Flush(&ignored);
  });
  if (!sound_) *error = reason_;
  return sound_;
}

bool ConflictTableFile::Close(std::string* error) {
  bool written = Flush(error);
  if (std::fclose(file_) != 0 && written) {
    written = false;
    *error = std::strerror(errno);
  }
  file_ = nullptr;
  return written;
}

bool WriteConflictTable(const SupportJob& job, const std::string& path, std::string* error) {
  ConflictTableFile table(job.conversion->numbering);
  if (!table.Open(path, error)) return false;
  for (const ReportBlock& block : job.report->blocks) {
    if (!table.Add(block, error)) return false;
  }
  return table.Close(error);
}

std::vector<std::string> SummaryLines(const SupportJob& job) {
  const TaxonNumbering& numbering = job.conversion->numbering;
  std::vector<std::string> lines;
  for (const ReportBlock& block : job.report->blocks) {
    char side;
    std::string line = "split " + std::to_string(block.number) + ": " + block.support.percent +
                       " " + SmallerSide(numbering, block.support.pattern, &side);
    const ReportLine* strongest = nullptr;
    for (const ReportLine& conflict : block.conflicts) {
      if (strongest == nullptr || conflict.value > strongest->value) strongest = &conflict;
    }
    if (strongest == nullptr) {
      line += "; no conflicting cluster";
    } else {
      line += "; strongest conflict " + strongest->percent + " " +
              SmallerSide(numbering, strongest->pattern, &side);
    }
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> SupportOutputNames(const std::string& prefix) {
  std::vector<std::string> names;
  for (const char* suffix : kSuffixes) names.push_back(prefix + suffix);
  return names;
}

std::vector<kesp_import::PendingOutput> SupportOutputs(const SupportJob& job,
                                                       const std::string& prefix,
                                                       std::vector<std::string>* warnings) {
  std::vector<std::string> names = SupportOutputNames(prefix);
  std::vector<const ReportBlock*> blocks = BlocksOfNodes(job, warnings);
  std::vector<kesp_import::PendingOutput> outputs = {
      {names[0], job.reportPath.empty() ? job.reportText : std::string(), job.reportPath},
      {names[1], FormatSupportTree(job, blocks)},
      {names[2], job.tablePath.empty() ? FormatConflictTable(job) : std::string(), job.tablePath},
      {names[3], job.conversion->taxaTable},
  };
  if (job.figure) {
    std::string svg, error;
    if (DrawFigure(FigureInputOf(job, blocks, job.title, job.cladogram), &svg, &error)) {
      outputs.push_back({names[4], svg});
    } else {
      warnings->push_back("the figure is left out: " + error);
    }
  }
  return outputs;
}

}  // namespace kesp_support
