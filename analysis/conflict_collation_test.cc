#include "analysis/conflict_collation.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "report/report_writer.h"
#include "tests/memory_file_system.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/text_file.h"

namespace kesp {
namespace {

struct Line {
  double sum;
  std::string pattern;
};

// The collation done the plain way, pass by pass over two scratch texts: each pass sums the
// first remaining pattern, carries every other record of a weight above 0 to the work text in
// the 17-character form, writes one line, and makes the carried records the new store.
std::vector<Line> CollateByPasses(const std::string& storeText) {
  TextFile store, work;
  BindMemory(store, "store");
  BindMemory(work, "work");
  OpenWrite(store);
  WriteString(store, storeText);
  std::vector<Line> lines;
  int pending = 1;
  while (pending != 0) {
    OpenRead(store);
    OpenWrite(work);
    pending = 0;
    std::string current = ReadString(store, MaxPattern);
    SkipLine(store);
    double sum = ReadReal(store);
    SkipLine(store);
    do {
      std::string pattern = ReadString(store, MaxPattern);
      SkipLine(store);
      double weight = ReadReal(store);
      SkipLine(store);
      if (pattern == current) {
        sum = sum + weight;
      } else if (weight > 0) {
        ++pending;
        WriteString(work, pattern);
        WriteLineEnd(work);
        WriteFloating(work, weight);
        WriteLineEnd(work);
      }
    } while (!AtEof(store));
    lines.push_back({sum, current});
    if (pending == 0) break;
    OpenWrite(store);
    OpenRead(work);
    do {
      std::string line = ReadString(work, MaxPattern);
      SkipLine(work);
      WriteString(store, line);
      WriteLineEnd(store);
    } while (!AtEof(work));
  }
  EXPECT_EQ(IoStatus(), 0);
  return lines;
}

std::string Record(const std::string& pattern, const std::string& weightLine) {
  return pattern + "\r\n" + weightLine + "\r\n";
}

class CollationTest : public ::testing::Test {
 protected:
  CollationTest() : ctx(*dialogue.ctx) {
    BindMemory(ctx.conflictStore, "store.tmp");
    BindMemory(ctx.reportFile, "report");
    OpenWrite(ctx.reportFile);
    ctx.replicateCount = 10;
  }

  // The store as the analysis leaves it: open for writing, holding `text`.
  void Store(const std::string& text) {
    OpenWrite(ctx.conflictStore);
    WriteString(ctx.conflictStore, text);
    ctx.pendingConflicts = text.empty() ? 0 : 1;
  }

  std::vector<Line> Tallied() {
    PatternTally tally;
    TallyConflictStore(ctx, tally);
    EXPECT_EQ(IoStatus(), 0);
    std::vector<Line> lines;
    char text[PatternTally::MaxLength];
    for (std::size_t i = 0; i < tally.Count(); ++i) {
      lines.push_back({tally.Sum(i), std::string(tally.Pattern(i, text))});
    }
    return lines;
  }

  void ExpectSameLines(const std::vector<Line>& got, const std::vector<Line>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("line " + std::to_string(i + 1) + " " + want[i].pattern);
      EXPECT_EQ(got[i].pattern, want[i].pattern);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got[i].sum), std::bit_cast<std::uint64_t>(want[i].sum))
          << got[i].sum << " against " << want[i].sum;
    }
  }

  const std::string& Report() const { return ctx.reportFile.memory; }

  test::Dialogue dialogue;
  RunContext& ctx;
};

// The whole block of a split in the report: its opening, one line per distinct stored pattern,
// the closing separator; a split that met no conflicting cluster has the opening and the close.
TEST_F(CollationTest, SplitBlockCollatesTheStoredConflicts) {
  ctx.replicateCount = 100;
  const std::string pattern = "111100000000";
  ctx.taxonCount = static_cast<std::uint32_t>(pattern.size());
  for (std::size_t t = 1; t <= pattern.size(); ++t) ctx.splitPattern.At(t) = pattern[t - 1];
  ctx.SupportTotal = 87.5;
  // Three conflicting clusters as the analysis stores them: pattern line, weight line.
  Store(test::JoinLines({
      "001110000000",
      " 5.0000000000E+00 3 1",
      "000110000000",
      " 2.5000000000E+00 9 2",
      "001110000000",
      " 5.0000000000E+00 12 1",
  }));
  ctx.pendingConflicts = 3;
  WriteSplitBlock(ctx);
  ctx.pendingConflicts = 0;
  WriteSplitBlock(ctx);  // a split that met no conflicting cluster
  EXPECT_EQ(TakeIoStatus(), 0);

  const std::vector<std::string> opening = {
      "",
      "*** 0 ***",
      "",
      "=====================",
      "                  111",
      "         123456789012",
      "=====================",
      "   87.50 111100000000",
      "---------------------",
  };
  std::vector<std::string> expected = opening;
  expected.insert(expected.end(),
                  {"  10.000 001110000000", "   2.500 000110000000", "====================="});
  expected.insert(expected.end(), opening.begin(), opening.end());
  expected.push_back("=====================");
  EXPECT_EQ(Report(), test::JoinLines(expected));
}

TEST_F(CollationTest, LinesFollowFirstAppearanceWithSummedWeights) {
  const std::string half = " 5.0000000000E-01 1 1", third = " 3.3333333333E-01 2 4";
  Store(Record("0011", half) + Record("0110", third) + Record("0011", half) +
        Record("1010", " 2.5000000000E-01 3 1") + Record("0110", third));
  CollateConflicts(ctx);
  EXPECT_EQ(IoStatus(), 0);
  EXPECT_EQ(Report(), test::JoinLines({"  10.000 0011", "   6.667 0110", "   2.500 1010"}));
  EXPECT_EQ(ctx.pendingConflicts, 0);
  EXPECT_TRUE(AtEof(ctx.conflictStore));
}

// Ten replicates of two trees; one tree in each of four replicates holds the cluster.
TEST_F(CollationTest, HalfWeightsOfFourReplicatesInTen) {
  std::string text;
  for (int tree : {1, 4, 5, 8}) {
    text += Record("110100", " 5.0000000000E-01 " + std::to_string(tree) + " 2");
  }
  Store(text);
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), "  20.000 110100\r\n");
}

TEST_F(CollationTest, SingleRecordGivesOneLine) {
  Store(Record("011", " 2.5000000000E-01 7 1"));
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), "   2.500 011\r\n");
}

TEST_F(CollationTest, NothingStoredWritesNothing) {
  Store("");
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(ctx.conflictStore.mode, FileMode::writing);  // never opened for reading
}

// Patterns are whole: 60 taxa differing only at taxon 55 are two conflicting splits, and so
// are 100 taxa differing at taxon 65 (the second word of a key) or taxon 100.
TEST_F(CollationTest, PatternsAreComparedWhole) {
  std::string a(60, '0'), b(60, '0');
  a[0] = b[0] = '1';
  b[54] = '1';
  Store(Record(a, " 1.0000000000E+00 1 3") + Record(b, " 1.0000000000E+00 2 3"));
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), test::JoinLines({"  10.000 " + a, "  10.000 " + b}));

  std::string c(100, '1'), d(100, '1'), e(100, '1');
  d[64] = '0';
  e[99] = '0';
  Store(Record(c, " 1.0000000000E+00") + Record(d, " 1.0000000000E+00") +
        Record(e, " 1.0000000000E+00") + Record(c, " 1.0000000000E+00"));
  ctx.reportFile.memory.clear();
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), test::JoinLines({"  20.000 " + c, "  10.000 " + d, "  10.000 " + e}));

  // A cluster and its complement describe one bipartition but are two lines.
  Store(Record("0011", " 1.0000000000E+00") + Record("1100", " 1.0000000000E+00"));
  ctx.reportFile.memory.clear();
  CollateConflicts(ctx);
  EXPECT_EQ(Report(), test::JoinLines({"  10.000 0011", "  10.000 1100"}));
}

TEST_F(CollationTest, WeightLineWithoutNumberEndsTheRun) {
  Store(Record("0101", " 5.0000000000E-01 1 1") + Record("0110", "x.5 2 1"));
  EXPECT_EXIT(CollateConflicts(ctx), ::testing::ExitedWithCode(IoInvalidNumber), "");
}

// Weights not above 0 are summed only into the store's first pattern; a weight whose text is
// not in the 17-character form is rounded to it once carried, but not in the first pattern.
TEST_F(CollationTest, ZeroWeightsAndCarriedForms) {
  Store(Record("01", " 0.0000000000E+00 1 1") + Record("10", "-5.0000000000E-01") +
        Record("11", "0") + Record("01", "-2.5000000000E-01") +
        Record("10", "0.33333333333333331") + Record("01", "0.33333333333333331") +
        Record("10", "0.33333333333333331"));
  std::vector<Line> lines = Tallied();
  const double carried = 0.33333333333;
  ExpectSameLines(lines, {{0.0 - 0.25 + 0.33333333333333331, "01"}, {carried + carried, "10"}});
  ExpectSameLines(lines, CollateByPasses(ctx.conflictStore.memory));
}

// Random record streams against the passes: a few to a few hundred patterns, some of them
// 100 taxa long or holding other characters, repeated in random order, with weights of every
// kind the store can hold, positive, zero and negative, in the 17-character form or not.
TEST_F(CollationTest, OneReadingGivesTheLinesOfThePasses) {
  std::mt19937 random(20261222);
  const std::vector<std::string> weights = {" 1.0000000000E+00 1 1",
                                            " 5.0000000000E-01 12 3",
                                            " 3.3333333333E-01",
                                            " 2.5000000000E-01",
                                            " 1.4285714286E-01 9999 97",
                                            " 0.0000000000E+00 4 4",
                                            "0",
                                            "-5.0000000000E-01",
                                            "-0",
                                            "0.1",
                                            "0.33333333333333331 5 5",
                                            "7",
                                            "1E-5",
                                            "2.000000000049999",
                                            "6.6666666666666e-01"};
  struct Shape {
    int records;
    int patterns;
    int length;
    int rounds;
  };
  const Shape shapes[] = {{1, 1, 8, 10},       {2, 1, 8, 10},      {2, 2, 1, 10},
                          {5, 3, 60, 20},      {40, 4, 100, 20},   {300, 20, 65, 10},
                          {1500, 300, 100, 2}, {3000, 1200, 64, 1}};
  for (const Shape& shape : shapes) {
    for (int round = 0; round < shape.rounds; ++round) {
      SCOPED_TRACE("records " + std::to_string(shape.records) + ", patterns " +
                   std::to_string(shape.patterns) + ", round " + std::to_string(round));
      std::vector<std::string> patterns;
      for (int p = 0; p < shape.patterns; ++p) {
        std::string pattern(shape.length, '0');
        for (char& c : pattern) c = static_cast<char>('0' + random() % 2);
        if (random() % 10 == 0) pattern[random() % pattern.size()] = "?x "[random() % 3];
        if (random() % 20 == 0) pattern.resize(random() % pattern.size());
        if (random() % 25 == 0) pattern += "0110";  // beyond 100 characters: cut at 100
        patterns.push_back(pattern);
      }
      std::string text;
      for (int r = 0; r < shape.records; ++r) {
        // Early patterns come more often, so that repeats are common.
        std::size_t p = random() % patterns.size();
        if (random() % 2) p = p * p % patterns.size();
        text += Record(patterns[p], weights[random() % weights.size()]);
      }
      Store(text);
      ExpectSameLines(Tallied(), CollateByPasses(text));
    }
  }
}

// A file system that keeps the size of every write it is given.
class WriteSizes : public test::MemoryFileSystem {
 public:
  int Write(int handle, const char* data, std::size_t size) override {
    sizes.push_back(size);
    return MemoryFileSystem::Write(handle, data, size);
  }
  std::vector<std::size_t> sizes;
};

// A tally of `clusters` random conflicting clusters over `taxa` taxa (a few sets repeated
// often), each of a tree whose replicate holds one of `groupSizes` trees.
ConflictTally RandomTally(std::uint32_t taxa, int clusters,
                          const std::vector<std::int32_t>& groupSizes, std::mt19937& random) {
  std::vector<TaxonSet> sets(static_cast<std::size_t>(clusters / 3 + 1));
  for (TaxonSet& set : sets) {
    for (std::uint32_t t = 1; t <= taxa; ++t) {
      if (random() % 2) set.Add(static_cast<int>(t));
    }
  }
  ConflictTally tally;
  tally.Start(taxa);
  for (int c = 0; c < clusters; ++c) {
    std::size_t k = random() % sets.size();
    if (random() % 2) k = k * k % sets.size();
    tally.Add(sets[k], groupSizes[random() % groupSizes.size()]);
  }
  return tally;
}

// The conflicting lines of a tally written to a report on disk: the lines formed in the text
// held back are the lines written one by one the ordinary way, the same bytes in the same
// writes, wherever the held-back text stands when the lines begin (just before its end the
// line that does not fit is split between two writes, or starts the next one).
TEST_F(CollationTest, TalliedLinesOnDiskAreTheOrdinaryWrites) {
  std::mt19937 random(20270102);
  struct Shape {
    std::uint32_t taxa;
    std::uint32_t replicates;
    std::vector<std::int32_t> groupSizes;
    int clusters;
  };
  // clang-format off
  const Shape shapes[] = {
      {1,   5,    {1},       3},
      {7,   3,    {3, 7},    40},
      {64,  10,   {1},       3000},   // one key word exactly
      {65,  7,    {7, 1, 3}, 3000},   // a character in the second word
      {100, 1000, {1},       9000},   // lines of the longest pattern
      {12,  0,    {1},       500},    // no replicates: every percentage 0
      {4,   1,    {1},       900},    // percentages of 9 characters, lines of two lengths
  };
  // clang-format on
  for (const Shape& shape : shapes) {
    const ConflictTally tally = RandomTally(shape.taxa, shape.clusters, shape.groupSizes, random);
    ctx.replicateCount = shape.replicates;
    for (std::size_t before :
         {std::size_t{0}, std::size_t{13}, WriteBufferSize - 300, WriteBufferSize - 112,
          WriteBufferSize - 110, WriteBufferSize - 9, WriteBufferSize - 1, WriteBufferSize}) {
      SCOPED_TRACE(testing::Message() << shape.taxa << " taxa, " << shape.clusters << " clusters, "
                                      << before << " bytes held before");
      std::string files[2];
      std::vector<std::size_t> sizes[2];
      for (int ordinary = 0; ordinary < 2; ++ordinary) {
        WriteSizes system;
        Env().fileSystem = &system;
        Bind(ctx.reportFile, "report.txt");
        OpenWrite(ctx.reportFile);
        WriteString(ctx.reportFile, std::string(before, '-'));
        if (ordinary == 1) {
          char text[PatternTally::MaxLength];
          for (std::size_t i = 0; i < tally.Patterns().Count(); ++i)
            WriteConflictLine(ctx, tally.Patterns().Sum(i), tally.Patterns().Pattern(i, text));
        } else {
          ctx.pendingConflicts = 1;
          WriteTalliedConflicts(ctx, tally);
          EXPECT_EQ(ctx.pendingConflicts, 0);
        }
        WriteString(ctx.reportFile, "end");
        Close(ctx.reportFile);
        Env().fileSystem = nullptr;
        files[ordinary] = system.files["report.txt"];
        sizes[ordinary] = system.sizes;
      }
      EXPECT_EQ(TakeIoStatus(), 0);
      EXPECT_EQ(sizes[0], sizes[1]);
      EXPECT_EQ(files[0], files[1]);
      // Every line is there, between the text before and after.
      EXPECT_EQ(files[0].compare(0, before, std::string(before, '-')), 0);
      EXPECT_EQ(files[0].substr(files[0].size() - 3), "end");
      std::size_t lineEnds = 0;
      for (std::size_t at = files[0].find("\r\n"); at != std::string::npos;
           at = files[0].find("\r\n", at + 2))
        ++lineEnds;
      EXPECT_EQ(lineEnds, tally.Patterns().Count());
    }
  }
}

}  // namespace
}  // namespace kesp
