#include "analysis/conflict_collation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/report_writer.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp {

namespace {

// One record as read back: its pattern (the first MaxPattern characters of its line) and the
// first number of its weight line.
struct StoredRecord {
  char text[MaxPattern];
  int length = 0;
  double weight = 0.0;

  std::string_view Pattern() const {
    return std::string_view(text, static_cast<std::size_t>(length));
  }
};

void ReadRecord(TextFile& store, StoredRecord& record) {
  record.length = ReadStringInto(store, record.text, MaxPattern);
  CheckIo();
  SkipLine(store);
  CheckIo();
  record.weight = ReadReal(store);
  CheckIo();
  SkipLine(store);
  CheckIo();
}

// The weight a record carries into a later pass: its value written in the 17-character form and
// read back. A few recent values are kept, since the weights of a split take few values
// (1 / groupSize).
class CarriedWeights {
 public:
  double Of(double weight, TextFile& store) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(weight);
    Slot& slot = slots_[(bits ^ (bits >> 29)) % SlotCount];
    if (!slot.used || slot.bits != bits) {
      slot.used = true;
      slot.bits = bits;
      slot.carried = ReadBack(weight, store);
    }
    return slot.carried;
  }

 private:
  static double ReadBack(double weight, TextFile& store) {
    std::string text = FormatFloating(weight);
    std::string_view number(text);
    if (!number.empty() && number.front() == ' ') number.remove_prefix(1);
    double carried = 0.0;
    if (!ParseReal(number, carried)) {
      // A value whose written form does not read again (an exponent beyond the reals read).
      SetIoError(IoInvalidNumber, "ReadReal", store.name);
      CheckIo();
    }
    return carried;
  }

  static constexpr int SlotCount = 16;
  struct Slot {
    bool used = false;
    std::uint64_t bits = 0;
    double carried = 0.0;
  };
  Slot slots_[SlotCount];
};

}  // namespace

void TallyConflictStore(RunContext& ctx, PatternTally& tally) {
  TextFile& store = ctx.conflictStore;
  tally.Clear();
  OpenRead(store);
  CheckIo();

  StoredRecord first;
  ReadRecord(store, first);
  tally.Add(first.Pattern(), first.weight);

  // Like a pass, the loop reads a record before it tests for the end: a store of one record is
  // read once past its end, which gives the empty pattern and the weight 0.
  CarriedWeights carried;
  StoredRecord record;
  for (;;) {
    ReadRecord(store, record);
    if (record.Pattern() == first.Pattern()) {
      tally.Add(first.Pattern(), record.weight);
    } else if (record.weight > 0.0) {
      tally.Add(record.Pattern(), carried.Of(record.weight, store));
    }
    bool atEnd = AtEof(store);
    CheckIo();
    if (atEnd) break;
  }
}

void ConflictTally::Start(std::uint32_t taxonCount) {
  patterns_.Clear();
  length_ = std::min<std::size_t>(taxonCount, MaxPattern);
  for (std::size_t w = 0; w < 2; ++w) {
    const std::size_t bits = length_ > 64 * w ? length_ - 64 * w : 0;
    mask_[w] = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
    first_[w] = 0;
  }
  unreadable_ = false;
}

void ConflictTally::AddAll(const std::uint64_t* const* clusters, int count,
                           std::int32_t groupSize) {
  if (count < 0 || count > MaxClusters) StopOnTableIndex("ConflictTally");
  std::uint64_t bits[MaxClusters][2];
  std::uint64_t hash[MaxClusters];
  for (int i = 0; i < count; ++i) {
    bits[i][0] = clusters[i][0] & mask_[0];
    bits[i][1] = clusters[i][1] & mask_[1];
    hash[i] = PatternTally::HashOfBits(bits[i], length_);
    patterns_.PrefetchSlot(hash[i]);
  }
  for (int i = 0; i < count; ++i) patterns_.PrefetchEntry(hash[i]);
  const Weights& w = WeightsOf(groupSize);
  for (int i = 0; i < count; ++i) {
    if (patterns_.Count() == 0) {
      first_[0] = bits[i][0];
      first_[1] = bits[i][1];
      patterns_.AddBits(bits[i], length_, hash[i], w.once);
    } else if (bits[i][0] == first_[0] && bits[i][1] == first_[1]) {
      patterns_.AddToEntry(0, w.once);
    } else {
      patterns_.AddBits(bits[i], length_, hash[i], w.carried);
    }
  }
}

void ConflictTally::Fill(Weights& w, std::int32_t groupSize) {
  // No stop here (a pass may run on a thread of its own): a weight whose written form does not
  // read back stops the run where the collation would have read it.
  // The form a record's weight is stored in, read back once: what the first pass sums.
  std::string text = FormatFloating(1.0 / groupSize);
  std::string_view number(text);
  if (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  double once = 0.0;
  bool readable = ParseReal(number, once);
  // Written again and read back: what a record carried to a later pass weighs there.
  text = FormatFloating(once);
  number = text;
  if (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  double carried = 0.0;
  readable = ParseReal(number, carried) && readable;
  if (!readable) unreadable_ = true;
  w.groupSize = readable ? groupSize : 0;  // an unreadable one is met again each time
  w.once = once;
  w.carried = carried;
}

void WriteTalliedConflicts(RunContext& ctx, const ConflictTally& tally) {
  if (tally.Unreadable()) {
    SetIoError(IoInvalidNumber, "ReadReal", ConflictStoreName);
    CheckIo();
  }
  const PatternTally& patterns = tally.Patterns();
  char text[PatternTally::MaxLength];
  ConflictLineWriter lines;
  for (std::size_t i = 0; i < patterns.Count(); ++i) {
    const double sum = patterns.Sum(i);
    // The line is formed in the report's text held back when it surely fits there, its pattern
    // made in place: the bytes the writer's own writes would put there, without the copies
    // (each would read back what was just stored).
    if (lines.WriteHeld(ctx, sum, PatternTally::MaxLength,
                        [&patterns, i](char* at) { return patterns.Pattern(i, at).size(); })) {
      continue;
    }
    lines.Write(ctx, sum, patterns.Pattern(i, text));
    CheckIo();
  }
  ctx.pendingConflicts = 0;
}

void CollateConflicts(RunContext& ctx) {
  if (ctx.pendingConflicts == 0) return;
  PatternTally tally;
  TallyConflictStore(ctx, tally);
  char text[PatternTally::MaxLength];
  for (std::size_t i = 0; i < tally.Count(); ++i) {
    WriteConflictLine(ctx, tally.Sum(i), tally.Pattern(i, text));
    CheckIo();
  }
  ctx.pendingConflicts = 0;
}

void WriteSplitBlock(RunContext& ctx) {
  WriteSplitBlockOpening(ctx);
  CollateConflicts(ctx);
  WriteSeparator(ctx, '=');
}

void WriteSplitBlock(RunContext& ctx, const ConflictTally& tally) {
  WriteSplitBlockOpening(ctx);
  if (ctx.pendingConflicts != 0) WriteTalliedConflicts(ctx, tally);
  WriteSeparator(ctx, '=');
}

}  // namespace kesp
