#include "import/command_options.h"

#include <gtest/gtest.h>

namespace kesp_import {
namespace {

// What one reading of a command line gave.
struct Reading {
  bool read = false;
  std::string error;
  std::vector<std::string> operands;
  std::string output, pair;
  bool flag = false, other = true;
  long count = -1;
};

// A table of every kind of row: a flag that sets, one that clears, a value with a short
// spelling, a count, and two values with a message of their own.
Reading Read(const std::vector<std::string>& args) {
  Reading r;
  const std::vector<CommandOption> table = {
      {"-f", "--flag", 0, SetFlag(&r.flag), "  -f, --flag\n"},
      {"", "--no-other", 0, SetFlag(&r.other, false), "      --no-other\n"},
      {"-o", "--output", 1, StoreText(&r.output), "  -o, --output FILE\n"},
      {"", "--count", 1, StoreCount(&r.count, "--count", "steps"), ""},
      {"", "--pair", 2,
       [&r](const std::vector<std::string>& values, std::string*) {
         r.pair = values[0] + "+" + values[1];
         return true;
       },
       "      --pair A B\n", "option --pair needs two values"},
  };
  r.read = ParseCommandLine(args, table, &r.operands, &r.error);
  return r;
}

TEST(CommandOptionsTest, TakesEachSpellingOfAnOption) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "x.tre"},
                                               {"--output", "x.tre"},
                                               {"--output=x.tre"},
                                               {"-ox.tre"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    Reading r = Read(args);
    ASSERT_TRUE(r.read) << r.error;
    EXPECT_EQ(r.output, "x.tre");
    EXPECT_TRUE(r.operands.empty());
  }
  EXPECT_EQ(Read({"--output="}).output, "");
  EXPECT_EQ(Read({"-o=x"}).output, "=x");  // a short spelling takes no '='
  Reading r = Read({"a", "-f", "--no-other", "--count", "12", "--pair", "p", "q", "b"});
  ASSERT_TRUE(r.read) << r.error;
  EXPECT_TRUE(r.flag);
  EXPECT_FALSE(r.other);
  EXPECT_EQ(r.count, 12);
  EXPECT_EQ(r.pair, "p+q");
  EXPECT_EQ(r.operands, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Read({"--flag"}).flag);
  EXPECT_EQ(Read({"--count=7"}).count, 7);
}

TEST(CommandOptionsTest, OperandsAreTheRestAndAllAfterTwoDashes) {
  Reading r = Read({"-", "", "a", "--", "-f", "--output", "--"});
  ASSERT_TRUE(r.read) << r.error;
  EXPECT_FALSE(r.flag);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.operands, (std::vector<std::string>{"-", "", "a", "-f", "--output", "--"}));
  // A value is taken as it stands, even one that looks like an option.
  EXPECT_EQ(Read({"-o", "--flag"}).output, "--flag");
}

TEST(CommandOptionsTest, RefusesUnknownOptionsMissingValuesAndBadCounts) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--flag=1"}, "unknown option --flag=1"},
      {{"-fx"}, "unknown option -fx"},
      {{"--pair=a", "b"}, "unknown option --pair=a"},
      {{"--out"}, "unknown option --out"},
      {{"--outputs"}, "unknown option --outputs"},
      {{"a", "-o"}, "option -o needs a value"},
      {{"--output"}, "option --output needs a value"},
      {{"--pair", "a"}, "option --pair needs two values"},
      {{"--count", "1x"}, "option --count needs a whole number of steps, not '1x'"},
      {{"--count="}, "option --count needs a whole number of steps, not ''"},
      {{"--count", "1234567890"}, "option --count needs a whole number of steps, not '1234567890'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Reading r = Read(c.args);
    EXPECT_FALSE(r.read);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(CommandOptionsTest, HelpIsTheRowsLinesInTheirOrder) {
  std::vector<CommandOption> table = {
      {"-a", "--all", 0, SetFlag(nullptr), "  -a, --all\n"},
      {"", "--hidden", 0, SetFlag(nullptr), ""},
      {"", "--by", 1, StoreText(nullptr), "      --by X\n        more\n"},
  };
  EXPECT_EQ(OptionsHelp(table), "  -a, --all\n      --by X\n        more\n");
}

}  // namespace
}  // namespace kesp_import
