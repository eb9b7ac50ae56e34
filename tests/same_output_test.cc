// Whole runs in one process, made twice over generated files: once the reference way (every
// conflicting cluster stored in "store.tmp" and collated from there, each split over the trees
// on its own) and once the way the program runs. The console text and the report must be the
// same byte for byte.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/console_device.h"
#include "run/run_driver.h"
#include "tests/kesp_runner.h"
#include "tests/test_util.h"
#include "text/environment.h"
#include "text/file_system.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp::test {
namespace {

struct Case {
  const char* name;
  int taxa;
  int replicates;
  std::vector<int> groupSizes;  // trees per replicate, taken in turn
  bool rooted;
  bool jackknife;
  int splits;          // splits of the split file
  bool openTaxa;       // some splits leave taxa open ('?', short lines)
  bool extraPairs;     // trees with more than MaxClusters pairs of parentheses
  bool broken;         // descriptions with stray ')' and tokens that are no number
  std::size_t budget;  // tree cache budget in bytes (0: the program's own)
  int keyboardSplits;  // splits typed before the split file
  unsigned start;      // start value of the generator
};

// A random tree over taxa 1..n written from a basal trifurcation (or a pair for n < 3).
std::string RandomTree(int n, std::mt19937& random, bool extraPairs, bool broken) {
  std::vector<std::string> parts;
  for (int t = 1; t <= n; ++t) parts.push_back(std::to_string(t));
  const std::size_t top = n >= 3 ? 3 : parts.size();
  while (parts.size() > top) {
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    std::size_t a = pick(random), b = pick(random);
    if (a == b) continue;
    std::string joined = "(" + parts[a] + "," + parts[b] + ")";
    if (a > b) std::swap(a, b);
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(b));
    parts[a] = joined;
  }
  std::string text = "(";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "," : "") + parts[i];
  text += ")";
  if (extraPairs) text = "((((((((((" + text + "))))))))))";
  if (extraPairs) {
    for (int k = 0; k < 100; ++k) text = "(" + text + ")";
  }
  if (broken && random() % 3 == 0) {
    std::size_t at = text.find(',');
    if (at != std::string::npos) text.insert(at, random() % 2 ? ")" : ",x");
  }
  return text + ";";
}

// The clusters of a description as '0'/'1' patterns (for splits that trees hold).
std::vector<std::string> Patterns(const std::string& tree, int n) {
  std::vector<std::string> open, closed;
  std::string number;
  auto flush = [&] {
    if (!number.empty()) {
      int t = std::stoi(number);
      for (std::string& p : open) {
        if (t >= 1 && t <= n) p[static_cast<std::size_t>(t - 1)] = '1';
      }
    }
    number.clear();
  };
  for (char c : tree) {
    if (c >= '0' && c <= '9') {
      number += c;
      continue;
    }
    flush();
    if (c == '(') open.emplace_back(static_cast<std::size_t>(n), '0');
    if (c == ')' && !open.empty()) {
      closed.push_back(open.back());
      open.pop_back();
    }
  }
  return closed;
}

struct Files {
  std::vector<std::string> answers;
};

Files Write(const Case& c) {
  std::mt19937 random(c.start);
  std::vector<std::string> lines = {"#NEXUS", "", "begin trees;"};
  std::vector<std::string> trees;
  int number = 0;
  for (int r = 1; r <= c.replicates; ++r) {
    lines.push_back(std::string("[Trees from ") + (c.jackknife ? "jackknife" : "bootstrap") +
                    " replicate #" + std::to_string(r) + "]");
    const int size = c.groupSizes[static_cast<std::size_t>(r - 1) % c.groupSizes.size()];
    for (int k = 0; k < size; ++k) {
      // The first tree is clean: it gives the number of taxa.
      const bool first = number == 0;
      std::string tree = RandomTree(c.taxa, random, c.extraPairs && !first, c.broken && !first);
      trees.push_back(tree);
      lines.push_back("tree T_" + std::to_string(++number) + " = [&U] " + tree);
    }
  }
  lines.push_back("end;");
  WriteFile("t.tre", JoinLines(lines));

  // Splits the trees hold, their complements, and random ones.
  std::vector<std::string> splits;
  for (int s = 0; s < c.splits + c.keyboardSplits; ++s) {
    std::string split;
    const std::string& tree = trees[random() % trees.size()];
    std::vector<std::string> held = Patterns(tree, c.taxa);
    if (random() % 4 != 0 && !held.empty()) {
      split = held[random() % held.size()];
      if (random() % 2) {
        for (char& ch : split) ch = ch == '1' ? '0' : '1';
      }
    } else {
      split.assign(static_cast<std::size_t>(c.taxa), '0');
      for (char& ch : split) ch = random() % 2 ? '1' : '0';
    }
    if (c.openTaxa && random() % 3 == 0) {
      split[random() % split.size()] = '?';
      if (random() % 2) split.resize(split.size() / 2);
    }
    splits.push_back(split);
  }
  std::vector<std::string> fileLines = {std::to_string(c.splits)};
  for (int s = c.keyboardSplits; s < c.keyboardSplits + c.splits; ++s)
    fileLines.push_back(splits[static_cast<std::size_t>(s)]);
  WriteFile("s.txt", JoinLines(fileLines));

  Files files;
  files.answers = {"t.tre", "r.txt", c.rooted ? "y" : "n"};
  for (int s = 0; s < c.keyboardSplits; ++s) {
    files.answers.push_back(splits[static_cast<std::size_t>(s)].substr(0, 50));
    files.answers.push_back("y");
    files.answers.push_back("y");  // another
  }
  files.answers.push_back("f");
  files.answers.push_back("s.txt");
  // The waits after each split of the file take the end of the answers as Enter.
  return files;
}

struct Output {
  int status = 0;
  std::string console;
  std::string report;
};

Output RunOnce(const Case& c, const Files& files, bool reference) {
  Dialogue dialogue(files.answers);
  dialogue.ctx->referenceAnalysis = reference;
  if (c.budget != 0) dialogue.ctx->treeCache.budget = c.budget;
  Output out;
  SplitWork work;
  out.status = RunProgram(*dialogue.ctx, work);
  out.console = dialogue.Shown();
  out.report = ReadFile("r.txt");
  return out;
}

// clang-format off
const Case Cases[] = {
    // name                                   taxa reps sizes   rooted jack   splits open   extra  broken budget keys start
    {"unrooted, one tree a replicate",          12,  40, {1},    false, false, 30,    false, false, false, 0,     0,   1},
    {"rooted, replicates of 3 and 7 trees",     10,  30, {3, 7}, true,  false, 25,    false, false, false, 0,     0,   2},
    {"jackknife with open taxa",                20,  25, {1, 3}, false, true,  40,    true,  false, false, 0,     0,   3},
    {"two taxa",                                2,   10, {1},    false, false, 5,     true,  false, false, 0,     0,   4},
    {"one taxon",                               1,   5,  {1},    false, false, 3,     false, false, false, 0,     0,   5},
    {"a hundred taxa",                          100, 30, {1, 7}, false, false, 20,    true,  false, false, 0,     0,   6},
    {"more than a hundred clusters a tree",     30,  15, {1, 3}, false, false, 12,    false, true,  false, 0,     0,   7},
    {"broken descriptions",                     15,  30, {3},    true,  false, 18,    true,  false, true,  0,     0,   8},
    {"cache over budget: every pass reads",     40,  60, {1, 3}, false, false, 20,    false, false, false, 2000,  0,   9},
    {"keyboard splits before a file",           16,  20, {1, 7}, false, false, 20,    true,  false, false, 0,     3,   10},
    {"many splits, the cache full",             50,  80, {1},    false, false, 200,   true,  false, false, 0,     0,   11},
    {"many splits, rooted, 1/3 and 1/7",        25,  70, {3, 7}, true,  true,  120,   true,  false, false, 0,     0,   12},
    // Enough trees that the splits after each pass's are worked on by a thread of their own.
    {"a large split file: passes on a thread",  30, 3000, {1, 3}, false, false, 60,   true,  false, false, 0,     0,   13},
    {"a large file after keyboard splits",      30, 3000, {1},    true,  false, 40,   true,  false, false, 0,     2,   14},
};
// clang-format on

TEST(SameOutput, ReferenceAndProgramGiveTheSameConsoleAndReport) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Files files = Write(c);
    Output reference = RunOnce(c, files, true);
    Output program = RunOnce(c, files, false);
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(program.status, reference.status);
    EXPECT_EQ(program.console, reference.console);
    EXPECT_EQ(program.report, reference.report);
    // Each run met at least one split line, so the comparison is not of empty texts.
    EXPECT_NE(reference.report.find("*** 1 ***"), std::string::npos);
  }
}

// The program itself ends a normal run by leaving its record, the analyses' tables and the
// idle threads of its passes to the process's end: the process still ends with status 0 after
// its closing lines, and its report is the reference's. Runs whose passes over the file are
// scanned on threads and whose later splits are worked on by threads of their own, one whose
// only split is typed at the keyboard, and a small one that starts no thread.
TEST(SameOutput, TheProgramLeavesItsRunToTheProcessEnd) {
  struct Ending {
    const char* name;
    Case c;
    bool typedOnly;  // the first keyboard split, then no other: no split file
  };
  // clang-format off
  const Ending Endings[] = {
      {"a large split file",           {"", 30, 3000, {1, 3}, false, false, 60, true,  false, false, 0, 0, 31}, false},
      {"keyboard splits, a large file",{"", 30, 3000, {1},    true,  false, 24, false, false, false, 0, 2, 32}, false},
      {"one split typed, large",       {"", 40, 3000, {1},    false, false, 1,  false, false, false, 0, 1, 33}, true},
      {"a small run, no threads",      {"", 8,  12,   {1},    false, false, 5,  false, false, false, 0, 0, 34}, false},
  };
  // clang-format on
  for (const Ending& e : Endings) {
    SCOPED_TRACE(e.name);
    ScratchDir dir;
    Files files = Write(e.c);
    if (e.typedOnly) {  // tree file, report, rooted, the split, its confirmation; no other
      files.answers.resize(5);
      files.answers.push_back("n");
    }
    Output reference = RunOnce(e.c, files, true);
    ASSERT_EQ(reference.status, 0);
    std::string answers;
    for (const std::string& a : files.answers) answers += a + "\n";
    RunResult run = RunKesp(answers, 120);
    EXPECT_EQ(run.exitStatus, 0);
    const std::size_t written = run.output.rfind("Output written to r.txt");
    ASSERT_NE(written, std::string::npos);
    EXPECT_NE(run.output.find("Analysis Complete", written), std::string::npos);
    const std::string report = ReadFile("r.txt");
    EXPECT_EQ(report, reference.report);
    EXPECT_NE(report.find("\r\n*** "), std::string::npos);  // a split's block, not empty texts
  }
}

// Random cases: taxa 1 to 100, random replicate sizes and split counts.
TEST(SameOutput, GeneratedRunsOfEverySize) {
  std::mt19937 random(2026);
  for (int run = 0; run < 40; ++run) {
    Case c{"generated",
           1 + static_cast<int>(random() % 100),
           1 + static_cast<int>(random() % 40),
           {1 + static_cast<int>(random() % 7), 1 + static_cast<int>(random() % 3)},
           random() % 2 == 0,
           random() % 4 == 0,
           1 + static_cast<int>(random() % 40),
           random() % 2 == 0,
           random() % 8 == 0,
           random() % 5 == 0,
           random() % 4 == 0 ? std::size_t{1000 + random() % 20000} : std::size_t{0},
           static_cast<int>(random() % 3),
           static_cast<unsigned>(random())};
    SCOPED_TRACE(testing::Message() << "run " << run << ", " << c.taxa << " taxa");
    ScratchDir dir;
    Files files = Write(c);
    Output reference = RunOnce(c, files, true);
    Output program = RunOnce(c, files, false);
    EXPECT_EQ(program.status, reference.status);
    EXPECT_EQ(program.console, reference.console);
    EXPECT_EQ(program.report, reference.report);
  }
}

// The report's Nth write presses the break key (the console notices it at its next output) or
// fails as a full disk does; every other operation is the real one. The key is pressed as a
// keyboard presses it, for the whole process: a write made by the report's own writer thread
// (which takes no signal) waits until the thread that shows the console has seen it.
class ReportTrouble : public FileSystem {
 public:
  enum class Kind { breakKey, fullDisk };
  ReportTrouble(Kind kind, int write) : kind_(kind), write_(write) {}
  int OpenForReading(const std::string& name, int& handle) override {
    return PosixFileSystem().OpenForReading(name, handle);
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    int code = PosixFileSystem().CreateForWriting(name, handle);
    if (code == 0 && name == "r.txt") report_ = handle;
    return code;
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    return PosixFileSystem().Read(handle, buffer, size);
  }
  int Write(int handle, const char* data, std::size_t size) override {
    if (handle == report_ && ++writes_ == write_) {
      if (kind_ == Kind::fullDisk) return IoDiskWrite;
      kill(getpid(), SIGINT);
      while (!BreakKeyPressed()) sched_yield();
    }
    return PosixFileSystem().Write(handle, data, size);
  }
  int CloseHandle(int handle) override { return PosixFileSystem().CloseHandle(handle); }
  int Remove(const std::string& name) override { return PosixFileSystem().Remove(name); }

 private:
  Kind kind_;
  int write_;
  int report_ = -1;
  int writes_ = 0;
};

// The plain device, the break key pressed right behind its `line`-th progress line (0: never),
// so that the console notices it at its next output.
class BreakAtProgressLine : public ConsoleDevice {
 public:
  BreakAtProgressLine(std::unique_ptr<ConsoleDevice> plain, int line)
      : plain_(std::move(plain)), line_(line) {}
  void ConsoleText(std::string_view text) override { plain_->ConsoleText(text); }
  void StandardText(std::string_view text) override { plain_->StandardText(text); }
  void WindowCleared() override { plain_->WindowCleared(); }
  void ProgressLine(std::string_view line) override {
    plain_->ProgressLine(line);
    if (++lines_ == line_) {
      kill(getpid(), SIGINT);
      while (!BreakKeyPressed()) sched_yield();
    }
  }
  LineResult ReadLine(ScreenModel& screen, std::string& line) override {
    return plain_->ReadLine(screen, line);
  }
  bool EchoesIntoModel() const override { return plain_->EchoesIntoModel(); }
  void Refresh(const ScreenModel& screen, bool now) override { plain_->Refresh(screen, now); }
  bool ShowsModel() const override { return plain_->ShowsModel(); }
  void Restore() override { plain_->Restore(); }
  int OutputFailure() const override { return plain_->OutputFailure(); }

 private:
  std::unique_ptr<ConsoleDevice> plain_;
  int line_;
  int lines_ = 0;
};

// A whole run in a child process on `disk`, in folder `folder` (which holds the files), its
// console in the plain form written to "console.txt" there: the exit status, the console and
// the report. The break key is pressed behind progress line `breakLine` when that is not 0.
Output RunStopped(const Case& c, const Files& files, bool reference, FileSystem& disk,
                  const std::string& folder, int breakLine = 0) {
  std::string answers;
  for (const std::string& a : files.answers) answers += a + "\n";
  WriteFile(folder + "/answers.txt", answers);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) std::_Exit(90);
    int in = open("answers.txt", O_RDONLY);
    int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    InstallBreakKey();
    BreakAtProgressLine device(MakePlainDevice(in, out), breakLine);
    Console console(device);
    Environment environment;
    environment.fileSystem = &disk;
    environment.standardOutput = &console;
    environment.stopConsole = &console;
    InstallEnvironment(&environment);
    auto ctx = std::make_unique<RunContext>();
    ctx->console = &console;
    ctx->referenceAnalysis = reference;
    if (c.budget != 0) ctx->treeCache.budget = c.budget;
    SplitWork work;
    std::exit(RunProgram(*ctx, work));
  }
  Output out;
  int status = 0;
  waitpid(child, &status, 0);
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  out.console = ReadFile(folder + "/console.txt");
  out.report = ReadFile(folder + "/r.txt");
  return out;
}

// The break key, or a full disk, in the middle of a large split file (its passes made on
// threads): both ways leave the same report and console at the same point.
TEST(SameOutput, BreakKeyAndFullDiskInTheMiddleOfASplitFile) {
  const Case c{"stopped", 30, 2500, {1, 3}, false, false, 60, true, false, false, 0, 0, 21};
  struct Stop {
    ReportTrouble::Kind kind;
    int write;
    int status;
  };
  // clang-format off
  const Stop stops[] = {
      {ReportTrouble::Kind::breakKey, 90,  255},
      {ReportTrouble::Kind::breakKey, 400, 255},
      {ReportTrouble::Kind::fullDisk, 150, IoDiskWrite},
      {ReportTrouble::Kind::fullDisk, 700, IoDiskWrite},
  };
  // clang-format on
  ScratchDir dir;
  Files files = Write(c);
  for (const Stop& stop : stops) {
    SCOPED_TRACE(testing::Message()
                 << (stop.kind == ReportTrouble::Kind::breakKey ? "break key" : "full disk")
                 << " at report write " << stop.write);
    Output runs[2];
    for (int reference = 0; reference < 2; ++reference) {
      const std::string folder = reference ? "ref" : "new";
      std::filesystem::remove_all(folder);
      std::filesystem::create_directory(folder);
      for (const char* name : {"t.tre", "s.txt"})
        std::filesystem::copy_file(name, folder + "/" + name);
      ReportTrouble disk(stop.kind, stop.write);
      runs[reference] = RunStopped(c, files, reference == 1, disk, folder);
    }
    EXPECT_EQ(runs[1].status, stop.status);
    EXPECT_EQ(runs[0].status, runs[1].status);
    EXPECT_EQ(runs[0].console, runs[1].console);
    EXPECT_EQ(runs[0].report, runs[1].report);
    // The stop came in the middle: some blocks written (some 40 writes of the report a split),
    // not all of them.
    EXPECT_NE(runs[1].report.find("*** 3 ***"), std::string::npos);
    EXPECT_EQ(runs[1].report.find("*** 60 ***"), std::string::npos);
  }
}

// Splits with thousands of conflicting lines each, the lines formed in the report's held-back
// text: a full disk or the break key at writes inside those blocks (a write of the report is its
// held-back text, all but full) leaves the report and console of the reference at that write.
TEST(SameOutput, FullDiskAndBreakKeyInsideLargeBlocks) {
  const Case c{"many lines", 30, 2000, {1}, false, false, 10, false, false, false, 0, 0, 31};
  ScratchDir dir;
  Files files = Write(c);
  const std::string whole = RunOnce(c, files, true).report;
  const std::size_t from = whole.find("*** 8 ***"), to = whole.find("*** 10 ***");
  ASSERT_NE(to, std::string::npos);
  ASSERT_GT(to - from, 20 * WriteBufferSize);  // many writes a block
  const int first = static_cast<int>(from / WriteBufferSize) + 2;
  const int last = static_cast<int>(whole.size() / WriteBufferSize);
  for (int write : {first, first + 1, first + 7, (first + last) / 2, last - 1}) {
    for (ReportTrouble::Kind kind :
         {ReportTrouble::Kind::fullDisk, ReportTrouble::Kind::breakKey}) {
      const bool full = kind == ReportTrouble::Kind::fullDisk;
      SCOPED_TRACE(testing::Message()
                   << (full ? "full disk" : "break key") << " at report write " << write);
      Output runs[2];
      for (int reference = 0; reference < 2; ++reference) {
        const std::string folder = reference ? "ref" : "new";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const char* name : {"t.tre", "s.txt"})
          std::filesystem::copy_file(name, folder + "/" + name);
        ReportTrouble disk(kind, write);
        runs[reference] = RunStopped(c, files, reference == 1, disk, folder);
      }
      EXPECT_EQ(runs[1].status, full ? IoDiskWrite : 255);
      EXPECT_EQ(runs[0].status, runs[1].status);
      EXPECT_EQ(runs[0].console, runs[1].console);
      EXPECT_EQ(runs[0].report, runs[1].report);
      // Stopped inside the blocks: every write before it was a held-back text all but full.
      if (full) {
        EXPECT_LE(runs[0].report.size(), std::size_t(write - 1) * WriteBufferSize);
        EXPECT_GT(runs[0].report.size(), std::size_t(write - 1) * (WriteBufferSize - 64));
      }
      EXPECT_EQ(whole.compare(0, runs[0].report.size(), runs[0].report), 0);
      EXPECT_NE(runs[0].report.find("*** 8 ***"), std::string::npos);
    }
  }
}

// Trees that name a taxon twice: their clusters need not nest, and a cluster may conflict with
// a split the tree also holds. Such trees are scanned cluster by cluster on every path.
TEST(SameOutput, TreesThatNameATaxonTwice) {
  const Case c{"taxon twice", 12, 60, {1, 3}, false, false, 40, false, false, false, 0, 0, 31};
  for (bool rooted : {false, true}) {
    SCOPED_TRACE(rooted ? "rooted" : "unrooted");
    Case run = c;
    run.rooted = rooted;
    ScratchDir dir;
    Files files = Write(run);
    // In every other tree after the first, the first leaf number becomes the last one's.
    std::string text = ReadFile("t.tre"), out;
    std::size_t at = 0;
    int tree = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? end : end + 1 - at);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.rfind("tree ", 0) == 0 && ++tree > 1 && tree % 2 == 0) {
        const std::size_t open = line.find('(');
        const std::size_t first = line.find_first_of("0123456789", line.find('(', open));
        const std::size_t firstEnd = line.find_first_not_of("0123456789", first);
        const std::size_t lastEnd = line.find_last_of("0123456789") + 1;
        const std::size_t last = line.find_last_not_of("0123456789", lastEnd - 1) + 1;
        line.replace(first, firstEnd - first, line.substr(last, lastEnd - last));
      }
      out += line;
    }
    ASSERT_GT(tree, 30);
    WriteFile("t.tre", out);
    Output reference = RunOnce(run, files, true);
    Output program = RunOnce(run, files, false);
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(program.status, reference.status);
    EXPECT_EQ(program.console, reference.console);
    EXPECT_EQ(program.report, reference.report);
    EXPECT_NE(reference.report.find("*** 40 ***"), std::string::npos);
  }
}

// The tree file read a few kilobytes at a time, and the `read`-th read after its `opening`-th
// opening failing with `code` (0: none fails); counts the openings and the reads of the last.
class TreeFileTrouble : public FileSystem {
 public:
  TreeFileTrouble(int opening, int read, int code) : opening_(opening), read_(read), code_(code) {}
  int OpenForReading(const std::string& name, int& handle) override {
    int code = PosixFileSystem().OpenForReading(name, handle);
    if (code == 0 && name == "t.tre") {
      treeFile_ = handle;
      ++openings;
      reads = 0;
    }
    return code;
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    return PosixFileSystem().CreateForWriting(name, handle);
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    if (handle != treeFile_) return PosixFileSystem().Read(handle, buffer, size);
    ++reads;
    if (code_ != 0 && openings == opening_ && reads == read_) return -code_;
    return PosixFileSystem().Read(handle, buffer, std::min<std::size_t>(size, 4096));
  }
  int Write(int handle, const char* data, std::size_t size) override {
    return PosixFileSystem().Write(handle, data, size);
  }
  int CloseHandle(int handle) override { return PosixFileSystem().CloseHandle(handle); }
  int Remove(const std::string& name) override { return PosixFileSystem().Remove(name); }

  int openings = 0;  // of the tree file
  int reads = 0;     // since its last opening

 private:
  int opening_, read_, code_;
  int treeFile_ = -1;
};

// A read of the tree file that fails in the middle of a pass over it (the trees read a batch
// ahead and scanned on threads) stops the run right after the progress line of the tree it
// belongs to, with the console, report and status of the reference. The file is read 4 kB at a
// time, so that the failures land at many places inside the batches: the first read, reads in
// the middle, the last one. One split (no tree kept) and three (the first pass keeps them).
TEST(SameOutput, AFailedTreeFileReadInTheMiddleOfABatch) {
  for (int splits : {1, 3}) {
    const Case c{"read fails",
                 30,
                 2500,
                 {1, 3},
                 false,
                 false,
                 splits,
                 true,
                 false,
                 false,
                 0,
                 0,
                 31u + static_cast<unsigned>(splits)};
    ScratchDir dir;
    Files files = Write(c);
    // A run without a failure tells how often the tree file is opened and read.
    TreeFileTrouble probe(0, 0, 0);
    {
      Dialogue dialogue(files.answers);
      Env().fileSystem = &probe;
      SplitWork work;
      EXPECT_EQ(RunProgram(*dialogue.ctx, work), 0);
      Env().fileSystem = nullptr;
    }
    const int analysis = probe.openings;  // the pass over the trees (later ones from memory)
    ASSERT_GT(probe.reads, 100);
    for (int read : {1, 2, 37, probe.reads / 2 + 1, probe.reads - 1}) {
      SCOPED_TRACE(testing::Message()
                   << splits << " splits, read " << read << " of " << probe.reads << " fails");
      Output runs[2];
      for (int reference = 0; reference < 2; ++reference) {
        const std::string folder = reference ? "ref" : "new";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const char* name : {"t.tre", "s.txt"})
          std::filesystem::copy_file(name, folder + "/" + name);
        TreeFileTrouble disk(analysis, read, IoAccessDenied);
        runs[reference] = RunStopped(c, files, reference == 1, disk, folder);
      }
      EXPECT_EQ(runs[1].status, IoAccessDenied);
      EXPECT_EQ(runs[0].status, runs[1].status);
      EXPECT_EQ(runs[0].console, runs[1].console);
      EXPECT_EQ(runs[0].report, runs[1].report);
      // The stop came in the pass, behind some of its progress lines.
      const std::size_t stop = runs[1].console.find("Runtime error 005 at ");
      EXPECT_NE(stop, std::string::npos);
      EXPECT_NE(runs[1].console.rfind("Analysing Tree ", stop), std::string::npos);
    }
  }
}

// A file that holds fewer trees than the survey counted (semicolons on lines of their own),
// cut off in the middle of its last description: the pass reads a broken description, then
// finds no tree for the rest (clusterCount 0), across batches, as the reference does.
TEST(SameOutput, AFileOfFewerTreesThanCountedAndCutShort) {
  for (int splits : {1, 4}) {
    const Case c{"short",
                 40,
                 2000,
                 {1, 3},
                 false,
                 false,
                 splits,
                 false,
                 false,
                 false,
                 0,
                 0,
                 41u + static_cast<unsigned>(splits)};
    ScratchDir dir;
    Files files = Write(c);
    std::string text = ReadFile("t.tre");
    const std::size_t second = text.find("\r\ntree ", text.find("\r\ntree ") + 1);
    ASSERT_NE(second, std::string::npos);
    text.insert(second, "\r\n" + std::string(700, ';'));
    const std::size_t last = text.rfind("\r\ntree ");
    text.resize(last + 40);  // inside the last description
    WriteFile("t.tre", text);
    Output reference = RunOnce(c, files, true);
    Output program = RunOnce(c, files, false);
    EXPECT_EQ(reference.status, 0);
    EXPECT_EQ(program.status, reference.status);
    EXPECT_EQ(program.console, reference.console);
    EXPECT_EQ(program.report, reference.report);
    EXPECT_NE(reference.report.find("*** 1 ***"), std::string::npos);
  }
}

// The break key in the middle of a pass over the tree file, its trees read a batch ahead and
// scanned on threads: noticed at the progress line after the one it came behind, at the first
// tree, around the end of the first batch and of later ones, and at the last tree, it leaves the
// console, report and status of the reference. One split (no tree kept) and three (the first
// pass keeps them).
TEST(SameOutput, TheBreakKeyInTheMiddleOfAPassOverTheFile) {
  for (int splits : {1, 3}) {
    const Case c{"break in a pass",
                 40,
                 2500,
                 {1, 3},
                 false,
                 false,
                 splits,
                 true,
                 false,
                 false,
                 0,
                 0,
                 51u + static_cast<unsigned>(splits)};
    ScratchDir dir;
    Files files = Write(c);
    const int trees = 5000;  // the replicates of 1 and 3 trees in turn
    for (int line : {1, 255, 256, 257, 1500, trees - 1, trees}) {
      SCOPED_TRACE(testing::Message() << splits << " splits, break behind progress line " << line);
      Output runs[2];
      for (int reference = 0; reference < 2; ++reference) {
        const std::string folder = reference ? "ref" : "new";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        for (const char* name : {"t.tre", "s.txt"})
          std::filesystem::copy_file(name, folder + "/" + name);
        runs[reference] = RunStopped(c, files, reference == 1, PosixFileSystem(), folder, line);
      }
      EXPECT_EQ(runs[1].status, 255);
      EXPECT_EQ(runs[0].status, runs[1].status);
      EXPECT_EQ(runs[0].console, runs[1].console);
      EXPECT_EQ(runs[0].report, runs[1].report);
      // The stop came in the first pass: its progress lines up to the break and no further.
      EXPECT_NE(runs[1].console.find("Analysing Tree " + std::to_string(line) + " "),
                std::string::npos);
      EXPECT_EQ(runs[1].console.find("Analysing Tree " + std::to_string(line + 1) + " "),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kesp::test
