// Fuzz target of the split file reading: a fuzzed split file is named at the split file prompt,
// its count read (or the SPLITFILE ERROR message shown), and its announced splits read line by
// line as file mode does. The count and every split must be what the line structure gives: the
// count the first item read as a whole number within 0..65535, each split the first taxonCount
// characters of its line with control characters as '?', '?' behind the line's end.
//
// Input: byte 0 the taxon count (1 + byte % 100), then the text of the split file.
#ifndef KESP_TESTS_FUZZ_SPLIT_FILE_TARGET_H_
#define KESP_TESTS_FUZZ_SPLIT_FILE_TARGET_H_

#include <string>
#include <vector>

#include "splits/split_entry.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/run_context_harness.h"
#include "tests/fuzz/text_model.h"

namespace kesp::fuzz {

// Splits read per input at most (a count may announce 65535).
constexpr std::uint32_t SplitsReadPerInput = 300;

struct SplitFileRun {
  UnitRun* run = nullptr;
  bool opened = false;
  std::vector<std::string> splits;
};

inline void SplitFileBody(void* argument) {
  SplitFileRun& s = *static_cast<SplitFileRun*>(argument);
  RunContext& ctx = s.run->ctx();
  s.opened = TryOpenSplitFile(ctx);
  if (!s.opened) return;
  // File mode: the split file again from its start, its count line skipped.
  OpenRead(ctx.splitFile);
  CheckIo();
  SkipLine(ctx.splitFile);
  CheckIo();
  for (std::uint32_t n = 1; n <= ctx.splitCount && n <= SplitsReadPerInput; ++n) {
    ReadFileSplit(ctx);
    s.splits.push_back(SplitPatternText(ctx));
  }
}

inline int SplitFileTarget(const std::uint8_t* data, std::size_t size) {
  InputBytes input(data, size);
  std::uint32_t taxa = 1 + input.Below(100);
  std::string text(input.Rest());

  MemoryFiles files;
  files.system.files["splits.txt"] = text;
  UnitRun run({"splits.txt"});
  run.ctx().taxonCount = taxa;
  SplitFileRun s;
  s.run = &run;
  int stop = RunTrapped(SplitFileBody, &s);
  const std::string where = "split file \"" + Shown(text, 100) + "\"";
  if (stop != NoStop) {
    Finding(where + ": the run stopped with status " + std::to_string(stop));
    return 0;
  }

  TextModel model(text);
  std::int32_t count = model.ReadInteger();
  model.SkipLine();
  bool countGood = model.Take() == 0 && count >= 0 && count <= 65535;
  if (s.opened != countGood) {
    Finding(where + (countGood ? ": a good count refused" : ": a bad count taken"));
    return 0;
  }
  bool errorShown =
      run.Shown().find("SPLITFILE ERROR - Number of Splits Expected") != std::string::npos;
  if (errorShown == countGood) Finding(where + ": the count message against the count");
  if (!countGood) return 0;
  if (run.ctx().splitCount != count) {
    Finding(where + ": splitCount " + std::to_string(run.ctx().splitCount) + ", expected " +
            std::to_string(count));
  }

  model.Rewind();
  model.SkipLine();
  for (std::size_t i = 0; i < s.splits.size(); ++i) {
    std::string want;
    bool ended = false;
    for (std::uint32_t t = 1; t <= taxa; ++t) {
      if (!ended) ended = model.AtEoln();
      // A control character (a tab, a DEL) leaves its taxon open and shows as '?'.
      unsigned char c = ended ? '?' : static_cast<unsigned char>(model.ReadChar());
      want += c < 32 || c == 127 ? '?' : static_cast<char>(c);
    }
    model.SkipLine();
    const std::string& got = s.splits[i];
    if (got != want) {
      Finding(where + ": split " + std::to_string(i + 1) + " is \"" + Shown(got) +
              "\", expected \"" + Shown(want) + "\"");
      return 0;
    }
    if (got.find_first_of(std::string("\r\n\x1a", 3)) != std::string::npos) {
      Finding(where + ": a line-end character in split " + std::to_string(i + 1));
    }
  }
  return 0;
}

}  // namespace kesp::fuzz

#endif  // KESP_TESTS_FUZZ_SPLIT_FILE_TARGET_H_
