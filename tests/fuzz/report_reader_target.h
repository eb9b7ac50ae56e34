// Fuzz target of kesp-support's reader of kesp's report (support/report_reader.h): any text
// gives records or a refusal, "line L: ..." with L no further than the line after
// the text's last. Read line by line in pieces of any size, as the report is followed while
// kesp writes it, the text gives the same header, blocks and refusal as read whole; and the
// strongest conflicting lines kept of a block, offered as read, are those KeepStrongest keeps,
// in the report's order, the first of the strongest among them.
//
// Input: byte 0 how many conflicting lines are kept (0 to 7), byte 1 the size of the pieces
// (1 to 256 bytes); then the text of the report.
#ifndef KESP_TESTS_FUZZ_REPORT_READER_TARGET_H_
#define KESP_TESTS_FUZZ_REPORT_READER_TARGET_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "support/report_reader.h"
#include "tests/fuzz/fuzz_harness.h"

namespace kesp::fuzz {

inline bool SameReportLine(const kesp_support::ReportLine& a, const kesp_support::ReportLine& b) {
  return a.percent == b.percent && a.pattern == b.pattern &&
         (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

inline bool SameBlock(const kesp_support::ReportBlock& a, const kesp_support::ReportBlock& b) {
  if (a.number != b.number || !SameReportLine(a.support, b.support) || a.unlisted != b.unlisted ||
      a.conflicts.size() != b.conflicts.size()) {
    return false;
  }
  for (std::size_t k = 0; k < a.conflicts.size(); ++k) {
    if (!SameReportLine(a.conflicts[k], b.conflicts[k])) return false;
  }
  return true;
}

// What a reading of the report gave.
struct ReportReading {
  bool done = false;
  std::string error;
  kesp_support::Report report;
  std::vector<std::vector<kesp_support::ReportLine>> strongest;  // per block, the lines kept
  std::vector<std::size_t> unlisted;                             // per block, those left out
};

// The text handed to a parser in pieces of `piece` bytes, each time all whole lines of what
// is held, as kesp-support follows a report that grows; the conflicting lines go, when keep
// is given, to the strongest lines of their block instead of its conflicts.
inline ReportReading ReadInPieces(std::string_view text, std::size_t piece,
                                  const std::size_t* keep) {
  ReportReading reading;
  kesp_support::StrongestLines strongest(keep != nullptr ? *keep : 0);
  auto sink = [&](kesp_support::ReportBlock&& block, std::string*) {
    if (keep != nullptr) {
      std::size_t unlisted = 0;
      reading.strongest.push_back(strongest.Take(&unlisted));
      reading.unlisted.push_back(unlisted);
    }
    reading.report.blocks.push_back(std::move(block));
    return true;
  };
  auto lines = [&](const kesp_support::ReportBlock&, std::string_view percent, double value,
                   std::string_view pattern, std::string*) {
    strongest.Offer(percent, value, pattern);
    return true;
  };
  kesp_support::ReportParser parser(
      &reading.report, sink,
      keep != nullptr ? kesp_support::ConflictLineSink(lines) : kesp_support::ConflictLineSink());
  std::string held;
  std::size_t at = 0;
  while (true) {
    std::size_t take = std::min(piece, text.size() - at);
    held.append(text.substr(at, take));
    at += take;
    bool whole = at == text.size();
    std::size_t used = 0;
    if (!kesp_support::ParseReportLines(held, whole, &parser, &used, &reading.error)) {
      return reading;
    }
    held.erase(0, used);
    if (whole) break;
  }
  reading.done = parser.End(&reading.error);
  return reading;
}

inline int ReportReaderTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  const std::size_t keep = input.Below(8);
  const std::size_t piece = 1 + input.Byte();
  const std::string text(input.Rest());
  const std::string where = "report \"" + Shown(text, 200) + "\"";

  kesp_support::Report whole;
  std::string error;
  bool done = false;
  ReportReading pieces, kept;
  try {
    done = kesp_support::ReadReport(text, &whole, &error);
    pieces = ReadInPieces(text, piece, nullptr);
    kept = ReadInPieces(text, piece, &keep);
  } catch (const std::exception& e) {
    Finding(where + ": the reading let out an exception: " + e.what());
    return 0;
  } catch (...) {
    Finding(where + ": the reading let out an exception of no standard type");
    return 0;
  }

  if (!done) {
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::size_t number = 0, digits = 0;
    while (5 + digits < error.size() && error[5 + digits] >= '0' && error[5 + digits] <= '9') {
      number = number * 10 + static_cast<std::size_t>(error[5 + digits] - '0');
      ++digits;
    }
    // (A refusal quotes the line at fault, which may hold a CR of its own.)
    if (error.rfind("line ", 0) != 0 || digits == 0 || error.compare(5 + digits, 2, ": ") != 0) {
      Finding(where + ": refused with \"" + Shown(error) + "\"");
    } else if (number < 1 || number > lines + 4) {
      // At the end a block's missing line is named as if the text went on: at most three on.
      Finding(where + ": refused at line " + std::to_string(number) + " of " +
              std::to_string(lines + 1));
    }
  }
  for (const ReportReading* other : {&pieces, &kept}) {
    const char* how = other == &pieces ? "in pieces" : "in pieces, strongest lines kept";
    if (other->done != done || other->error != error) {
      Finding(where + ": read " + how + " it gives \"" + Shown(other->error) + "\", whole \"" +
              Shown(error) + "\"");
      return 0;
    }
    const kesp_support::Report& r = other->report;
    if (r.trees != whole.trees || r.replicates != whole.replicates ||
        r.jackknife != whole.jackknife || r.rooted != whole.rooted ||
        r.blocks.size() != whole.blocks.size()) {
      Finding(where + ": read " + how + " it gives another header or number of blocks");
      return 0;
    }
  }
  for (std::size_t b = 0; b < whole.blocks.size(); ++b) {
    const std::string block = where + ": block " + std::to_string(b + 1);
    if (!SameBlock(pieces.report.blocks[b], whole.blocks[b])) {
      Finding(block + " read in pieces is another");
      return 0;
    }
    kesp_support::ReportBlock strongest = whole.blocks[b];
    kesp_support::KeepStrongest(&strongest, keep);
    kesp_support::ReportBlock offered = kept.report.blocks[b];
    offered.conflicts = kept.strongest[b];
    offered.unlisted = kept.unlisted[b];
    if (!kept.report.blocks[b].conflicts.empty() || !SameBlock(offered, strongest)) {
      Finding(block + ": the strongest lines offered as read are not those KeepStrongest keeps");
      return 0;
    }
    // Those kept: in the report's order, every one left out counted.
    const std::vector<kesp_support::ReportLine>& all = whole.blocks[b].conflicts;
    std::size_t next = 0;
    for (const kesp_support::ReportLine& line : strongest.conflicts) {
      while (next < all.size() && !SameReportLine(all[next], line)) ++next;
      if (next == all.size()) {
        Finding(block + ": a line kept is not in the block, or out of order");
        return 0;
      }
      ++next;
    }
    if (strongest.conflicts.size() + strongest.unlisted != all.size()) {
      Finding(block + ": lines kept and left out do not add up to the block's");
    }
    // The first of the strongest is kept when any is.
    if (keep > 0 && !all.empty()) {
      std::size_t first = 0;
      for (std::size_t k = 1; k < all.size(); ++k) {
        if (all[k].value > all[first].value) first = k;
      }
      bool found = false;
      for (const kesp_support::ReportLine& line : strongest.conflicts) {
        found = found || SameReportLine(line, all[first]);
      }
      if (!found) {
        Finding(block + ": the strongest line \"" + Shown(all[first].percent) + " " +
                Shown(all[first].pattern) + "\" is not kept");
      }
    }
  }
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_REPORT_READER_TARGET_H_
