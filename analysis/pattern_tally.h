// The distinct conflicting patterns of one split, in order of first appearance, each with the
// sum of the weights added to it.
//
// A pattern of '0' and '1' only (every pattern the analysis stores) is kept as a key of two
// 64-bit words and its length, 24 bytes with its sum, so that a million distinct patterns of
// 100 taxa take about 24 MB for the entries and 8 MB for the hash table (4 bytes a slot). A pattern
// holding any other character is kept as text beside the table. Entries live in blocks of a fixed
// size and are never moved; nothing is allocated per added weight, only per block of entries and
// when the hash table doubles.
#ifndef KESP_ANALYSIS_PATTERN_TALLY_H_
#define KESP_ANALYSIS_PATTERN_TALLY_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/limits.h"

namespace kesp {

class PatternTally {
 public:
  // Longest pattern a tally takes: its characters and its length share the two key words.
  static constexpr int MaxLength = MaxPattern;
  static_assert(MaxLength <= 120, "a pattern's bits and its length must fit two 64-bit words");

  PatternTally();

  // Adds `weight` to the sum of `pattern`; a pattern not seen before opens a new entry, at the
  // end of the order, whose sum is `weight` itself. A pattern longer than MaxLength stops the
  // run (ErrorStop 201), as an index beyond a table does.
  void Add(std::string_view pattern, double weight);
  // Add for a pattern of `length` characters (at most MaxLength) of '0' and '1' only, given as
  // bits: character k (from 0) is '1' when bit k % 64 of bits[k / 64] is set; the bits from
  // `length` on are clear. Gives the same entry as Add of the pattern's text.
  void AddBits(const std::uint64_t bits[2], std::size_t length, double weight);
  // The adds of many patterns at once wait for memory together rather than one after another:
  // the hash of their bits, PrefetchSlot of every hash, PrefetchEntry of every hash, then
  // AddBits of each with its hash, in their order. The two prefetches only ask the processor
  // for memory that the add will read (the hash table's slot, the entry that slot names).
  static std::uint64_t HashOfBits(const std::uint64_t bits[2], std::size_t length);
  void PrefetchSlot(std::uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
  void PrefetchEntry(std::uint64_t hash) const;
  void AddBits(const std::uint64_t bits[2], std::size_t length, std::uint64_t hash, double weight);
  // Adds `weight` to the sum of entry i (checked).
  void AddToEntry(std::size_t i, double weight) { At(i).sum += weight; }
  // Forgets every pattern; the memory is kept for the next split.
  void Clear();
  // Forgets every pattern and gives the memory back.
  void Release();

  std::size_t Count() const { return count_; }
  // Entry i (0 .. Count() - 1, in order of first appearance): its weight sum and its pattern,
  // written into `text` (room for MaxLength characters). Both check i.
  double Sum(std::size_t i) const;
  std::string_view Pattern(std::size_t i, char* text) const;

  // Bytes held by the tally's tables (entries, hash table, texts of other patterns).
  std::size_t MemoryBytes() const;
  // Bytes of those tables in use: the entries made so far, the hash table, the texts.
  std::size_t UsedBytes() const {
    return count_ * sizeof(Entry) + slots_.size() * sizeof(std::uint32_t) + otherText_.size();
  }

 private:
  // word[0] holds characters 1-64 as bits, word[1] characters 65 and on, its top byte the
  // length; a pattern with other characters has Other set in word[1] and the offset of its
  // text in `otherText_` in word[0].
  struct Entry {
    std::uint64_t word[2];
    double sum;
  };
  static constexpr std::uint64_t Other = std::uint64_t{1} << 63;
  static constexpr int LengthShift = 56;
  static constexpr std::size_t BlockEntries = std::size_t{1} << 16;  // entries per block
  // A slot holds an entry number in its low bits and six bits of the entry's hash above them,
  // so that a probe loads an entry only when those bits agree.
  static constexpr int IndexBits = 26;
  static constexpr std::uint32_t IndexMask = (std::uint32_t{1} << IndexBits) - 1;
  static constexpr std::uint32_t EmptySlot = 0xFFFFFFFFu;
  static constexpr std::size_t MaxEntries = IndexMask;  // entry IndexMask would look empty

  Entry& At(std::size_t i);
  const Entry& At(std::size_t i) const;
  // The key of `pattern`; false when it holds a character other than '0' and '1'.
  static bool BitKey(std::string_view pattern, std::uint64_t word[2]);
  std::uint64_t HashOf(const Entry& e) const;
  std::string_view OtherText(const Entry& e) const;
  static std::uint32_t SlotOf(std::uint64_t hash, std::size_t entry) {
    return static_cast<std::uint32_t>(hash >> 58) << IndexBits | static_cast<std::uint32_t>(entry);
  }
  void Grow();
  // The entry of `key` (hash `hash`; `text` the pattern of an Other key) gets `weight`.
  void AddKey(Entry& key, std::uint64_t hash, std::string_view text, double weight);

  std::vector<std::unique_ptr<Entry[]>> blocks_;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> slots_;  // open addressing, linear probing, at most 3/4 full
  std::size_t mask_ = 0;              // slots_.size() - 1, a power of two less one
  std::string otherText_;             // texts of the patterns with other characters
};

}  // namespace kesp

#endif  // KESP_ANALYSIS_PATTERN_TALLY_H_
