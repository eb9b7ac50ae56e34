#include "analysis/pattern_tally.h"

#include <array>
#include <bit>
#include <cstring>

#include "text/fixed_table.h"

namespace kesp {

namespace {

constexpr std::size_t InitialSlots = 1024;      // a power of two
constexpr std::size_t QuadrupledSlots = 65536;  // grown by four below, by two from here

// Mixes the bits of a key so that patterns differing in one taxon land far apart.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xFF51AFD7ED558CCDull;
  x ^= x >> 33;
  x *= 0xC4CEB9FE1A85EC53ull;
  x ^= x >> 33;
  return x;
}

std::uint64_t HashWords(const std::uint64_t word[2]) {
  // The length sits in the top byte of word[1], so "0" and "00" are different keys although their
  // character bits are equal.
  return Mix(word[0] ^ Mix(word[1] + 0x9E3779B97F4A7C15ull));
}

std::uint64_t HashText(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return Mix(h);
}

// The eight characters of eight bits, bit 0 first, as they stand in memory.
constexpr std::array<std::uint64_t, 256> MakeEightCharacters() {
  std::array<std::uint64_t, 256> table{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::uint64_t chars = 0;
    for (int k = 0; k < 8; ++k) {
      std::uint64_t c = '0' + ((bits >> k) & 1);
      chars |= c << (std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k));
    }
    table[bits] = chars;
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> EightCharacters = MakeEightCharacters();

}  // namespace

PatternTally::PatternTally() : slots_(InitialSlots, EmptySlot), mask_(InitialSlots - 1) {}

PatternTally::Entry& PatternTally::At(std::size_t i) {
  // The bound is count_, not the blocks: after Clear the blocks still hold entries of the previous
  // split.
  if (i >= count_) StopOnTableIndex("PatternTally");
  return blocks_[i / BlockEntries][i % BlockEntries];
}

const PatternTally::Entry& PatternTally::At(std::size_t i) const {
  if (i >= count_) StopOnTableIndex("PatternTally");
  return blocks_[i / BlockEntries][i % BlockEntries];
}

bool PatternTally::BitKey(std::string_view pattern, std::uint64_t word[2]) {
  word[0] = 0;
  word[1] = 0;
  const char* p = pattern.data();
  std::size_t n = pattern.size();
  std::uint64_t wrong = 0;  // any bit but the lowest set in a character less '0'
  std::size_t i = 0;
  // Eight characters at a time: with each byte 0 or 1 after taking off '0', the multiplication
  // gathers byte k's bit into bit k of the top byte.
  for (; std::endian::native == std::endian::little && i + 8 <= n; i += 8) {
    std::uint64_t x;
    std::memcpy(&x, p + i, 8);
    // XOR leaves 0 or 1 for '0' and '1' and a higher bit for any other byte, with no borrow
    // between bytes: '2' (0x32) gives 2 and is caught by the next line.
    x ^= 0x3030303030303030ull;
    wrong |= x & 0xFEFEFEFEFEFEFEFEull;
    // For "01000000" x is 0x100, the product's top byte is 2, and so bit 1 is set.
    std::uint64_t bits = ((x & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56;
    word[i / 64] |= bits << (i % 64);
  }
  for (; i < n; ++i) {
    std::uint64_t u = static_cast<unsigned char>(p[i]) ^ 0x30u;
    wrong |= u & ~std::uint64_t{1};
    word[i / 64] |= (u & 1) << (i % 64);
  }
  // At 120 characters the second word uses bits 0 to 55, just below the length; a length under 128
  // leaves bit 63 clear for Other.
  word[1] |= static_cast<std::uint64_t>(n) << LengthShift;
  return wrong == 0;
}

std::string_view PatternTally::OtherText(const Entry& e) const {
  // Other has to be cleared first, or a length of 3 (top byte 0x83) would read as 131.
  std::size_t length = (e.word[1] & ~Other) >> LengthShift;
  return std::string_view(otherText_).substr(e.word[0], length);
}

std::uint64_t PatternTally::HashOf(const Entry& e) const {
  // Must give the same hash that Add or AddBits passed to AddKey, or entries could not be found
  // again after Grow.
  return (e.word[1] & Other) ? HashText(OtherText(e)) : HashWords(e.word);
}

void PatternTally::Grow() {
  // A small table grows four times over, a large one twice: each growth fills the new table and
  // places every entry again, and a tally that outgrows the first table mostly grows on (the
  // conflicts of a large pass), while doubling keeps a large table within twice what it needs.
  std::size_t size = slots_.size() * (slots_.size() < QuadrupledSlots ? 4 : 2);
  slots_.assign(size, EmptySlot);
  mask_ = size - 1;
  for (std::size_t i = 0; i < count_; ++i) {
    std::uint64_t hash = HashOf(At(i));
    std::size_t s = hash & mask_;
    while (slots_[s] != EmptySlot) s = (s + 1) & mask_;
    slots_[s] = SlotOf(hash, i);
  }
}

void PatternTally::Add(std::string_view pattern, double weight) {
  // Checked before BitKey, which would write past word[1] for a pattern of more than 128
  // characters.
  if (pattern.size() > static_cast<std::size_t>(MaxLength)) StopOnTableIndex("PatternTally");
  Entry key;
  bool bits = BitKey(pattern, key.word);
  if (!bits) key.word[1] = Other | (static_cast<std::uint64_t>(pattern.size()) << LengthShift);
  AddKey(key, bits ? HashWords(key.word) : HashText(pattern), pattern, weight);
}

void PatternTally::AddBits(const std::uint64_t bits[2], std::size_t length, double weight) {
  AddBits(bits, length, HashOfBits(bits, length), weight);
}

std::uint64_t PatternTally::HashOfBits(const std::uint64_t bits[2], std::size_t length) {
  const std::uint64_t word[2] = {bits[0], bits[1] | static_cast<std::uint64_t>(length)
                                                        << LengthShift};
  return HashWords(word);
}

void PatternTally::PrefetchEntry(std::uint64_t hash) const {
  const std::uint32_t slot = slots_[hash & mask_];
  const std::size_t entry = slot & IndexMask;
  if (slot != EmptySlot && entry < count_) {
    __builtin_prefetch(&blocks_[entry / BlockEntries][entry % BlockEntries]);
  }
}

void PatternTally::AddBits(const std::uint64_t bits[2], std::size_t length, std::uint64_t hash,
                           double weight) {
  if (length > static_cast<std::size_t>(MaxLength)) StopOnTableIndex("PatternTally");
  Entry key;
  key.word[0] = bits[0];
  key.word[1] = bits[1] | static_cast<std::uint64_t>(length) << LengthShift;
  AddKey(key, hash, {}, weight);
}

void PatternTally::AddKey(Entry& key, std::uint64_t hash, std::string_view text, double weight) {
  const bool bits = (key.word[1] & Other) == 0;
  const std::uint32_t tag = SlotOf(hash, 0);
  std::size_t s = hash & mask_;
  for (; slots_[s] != EmptySlot; s = (s + 1) & mask_) {
    if ((slots_[s] & ~IndexMask) != tag) continue;
    Entry& e = At(slots_[s] & IndexMask);
    // Equal second words mean the same length and the same kind of key, so the next test compares
    // bits with bits or text with text.
    if (e.word[1] != key.word[1]) continue;
    if (bits ? e.word[0] == key.word[0] : OtherText(e) == text) {
      e.sum += weight;
      return;
    }
  }

  // A new pattern: at the end of the order.
  if (count_ >= MaxEntries) StopOnTableIndex("PatternTally");
  if (!bits) {
    // The offset is taken before the append, so it points at the start of the new text.
    key.word[0] = otherText_.size();
    otherText_.append(text);
  }
  key.sum = weight;
  if (count_ / BlockEntries >= blocks_.size()) {
    blocks_.push_back(std::make_unique_for_overwrite<Entry[]>(BlockEntries));
  }
  blocks_[count_ / BlockEntries][count_ % BlockEntries] = key;
  ++count_;
  // With 1024 slots the 769th entry triggers growth (3076 > 3072). Grow places the new entry too,
  // since count_ already includes it; s belongs to the old table by then.
  if (count_ * 4 > slots_.size() * 3) {
    Grow();
  } else {
    slots_[s] = SlotOf(hash, count_ - 1);
  }
}

void PatternTally::Clear() {
  count_ = 0;
  slots_.assign(slots_.size(), EmptySlot);
  otherText_.clear();
}

void PatternTally::Release() {
  count_ = 0;
  // Swapping with fresh objects frees the capacity that clear() may keep, and leaves a small empty
  // table ready for use.
  std::vector<std::unique_ptr<Entry[]>>().swap(blocks_);
  std::vector<std::uint32_t>(InitialSlots, EmptySlot).swap(slots_);
  mask_ = InitialSlots - 1;
  std::string().swap(otherText_);
}

double PatternTally::Sum(std::size_t i) const {
  return At(i).sum;
}

std::string_view PatternTally::Pattern(std::size_t i, char* text) const {
  const Entry& e = At(i);
  if (e.word[1] & Other) {
    std::string_view other = OtherText(e);
    // Copied so that the returned view refers to the caller's buffer in both branches, not to
    // otherText_, which a later Add may reallocate.
    std::memcpy(text, other.data(), other.size());
    return std::string_view(text, other.size());
  }
  std::size_t length = e.word[1] >> LengthShift;
  std::size_t k = 0;
  for (; k + 8 <= length; k += 8) {
    std::uint64_t chars = EightCharacters[(e.word[k / 64] >> (k % 64)) & 0xFF];
    std::memcpy(text + k, &chars, 8);
  }
  for (; k < length; ++k) text[k] = static_cast<char>('0' + ((e.word[k / 64] >> (k % 64)) & 1));
  return std::string_view(text, length);
}

std::size_t PatternTally::MemoryBytes() const {
  return blocks_.size() * BlockEntries * sizeof(Entry) + slots_.capacity() * sizeof(std::uint32_t) +
         otherText_.capacity();
}

}  // namespace kesp
