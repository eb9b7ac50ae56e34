// Hostile input, end to end on the built program in plain mode: a table of files that other
// tools, truncated downloads or the wrong choice produce, each with what it must give, within a
// bounded time and memory, with nothing written outside the current directory and every console
// and report line whole; the peak memory of very large runs; and the replay of the fuzz corpus
// and of every fuzz finding kept as a regression case.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fuzz/cluster_extraction_target.h"
#include "tests/fuzz/fuzz_harness.h"
#include "tests/fuzz/split_file_target.h"
#include "tests/fuzz/text_layer_target.h"
#include "tests/fuzz/tree_survey_target.h"
#include "tests/fuzz/whole_run_target.h"
#include "tests/kesp_runner.h"
#include "tests/process_runner.h"
#include "tests/test_util.h"

namespace kesp::test {
namespace {

// Bounds every hostile case must keep (the sanitizer build included).
constexpr int CaseSeconds = 60;
constexpr long CaseMemoryKb = 256 * 1024;

// --- A measured run of the program ---

// What to do once the output holds `waitFor` (counted from behind the previous stage's text):
// the program's memory is sampled, `action` runs, then `answers` are typed.
struct CaseStage {
  std::string waitFor;
  std::function<void()> action;
  std::string answers;
};

struct Measured {
  int exitStatus = -1;  // 128 + signal when killed by one
  bool timedOut = false;
  std::string output;
  double seconds = 0;
  long maxRssKb = 0;               // peak resident memory of the run (wait4)
  std::vector<long> rssAtStageKb;  // resident memory when each stage's text appeared
};

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool Runs(const std::string& shellCommand) {
  return std::system((shellCommand + " >/dev/null 2>&1").c_str()) == 0;
}
bool HaveTime() {
  return access("/usr/bin/time", X_OK) == 0;
}

// The process that runs the program: the deepest descendant of `pid` (the wrappers fork it).
pid_t ProgramProcess(pid_t pid) {
  for (;;) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    pid_t child = 0;
    if (!(children >> child) || child <= 0) return pid;
    pid = child;
  }
}

// How a run is wrapped: under strace (writes recorded in `trace`), under /usr/bin/time (its
// peak memory written to `peak`). A process started from this test would carry the test's own
// peak memory into its wait4 figures; /usr/bin/time forks the program afresh.
struct Wrapping {
  std::string trace;                  // empty: not traced
  std::string peak;                   // empty: peak taken from wait4
  std::vector<std::string> launcher;  // runs the program given behind it
};

// Whether this strace can stop the traced program at the traced calls alone (--seccomp-bpf).
bool StraceFilters() {
  static const bool filters = Runs("strace -f -qq --seccomp-bpf -e trace=%file -o /dev/null true");
  return filters;
}

std::vector<std::string> Command(const Wrapping& w) {
  std::vector<std::string> command;
  if (!w.trace.empty()) {
    // LeakSanitizer cannot work under ptrace: the traced run goes without it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The last setting of an option counts, so the leak check is switched off behind the rest.
    command = {"env", std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "detect_leaks=0"};
  }
  if (!w.peak.empty()) command.insert(command.end(), {"/usr/bin/time", "-f", "%M", "-o", w.peak});
  command.insert(command.end(), w.launcher.begin(), w.launcher.end());
  if (!w.trace.empty()) {
    command.insert(command.end(), {"strace", "-f", "-qq"});
    // With a seccomp filter only the file calls stop the program, not its every write: a run of
    // 65,535 splits traced takes half the time.
    if (StraceFilters()) command.push_back("--seccomp-bpf");
    command.insert(command.end(), {"-e", "trace=%file", "-o", w.trace});
  }
  command.push_back(KESP_BINARY);
  return command;
}

// Runs the program, wrapped, with `answers` typed, then the stages, then its standard input
// closed; kills it after `timeoutSeconds`. A stage whose text never shows counts as a time-out.
Measured RunMeasured(const Wrapping& wrapping, const std::string& answers,
                     const std::vector<CaseStage>& stages = {}, int timeoutSeconds = CaseSeconds) {
  Measured m;
  ProcessRun run;
  run.argv = Command(wrapping);
  run.input = answers;
  run.timeoutSeconds = timeoutSeconds;
  for (const CaseStage& stage : stages) {
    run.stages.push_back({stage.waitFor,
                          [&m, &stage](pid_t pid) {
                            m.rssAtStageKb.push_back(ResidentKb(ProgramProcess(pid)));
                            if (stage.action) stage.action();
                          },
                          stage.answers});
  }
  ProcessResult r = RunProcess(run);
  m.exitStatus = r.exitStatus;  // /usr/bin/time passes the program's status on
  m.timedOut = r.timedOut || !r.allStagesSeen;
  m.output = r.out;
  m.seconds = r.seconds;
  m.maxRssKb = r.maxRssKb;
  if (!wrapping.peak.empty()) {
    std::ifstream peak(wrapping.peak);
    std::string last, line;
    while (std::getline(peak, line)) {
      if (!line.empty()) last = line;  // time writes a note line first when killed
    }
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos) {
      m.maxRssKb = std::stol(last);
    }
  }
  return m;
}

bool HaveStrace() {
  return Runs("strace -V");
}

// The paths that a traced run created, wrote, removed or renamed outside the current directory.
std::vector<std::string> WritesOutside(const std::string& traceFile) {
  static const std::regex call(
      R"(^\d+ +(open|openat|creat|unlink|unlinkat|rename|renameat|renameat2|mkdir|mkdirat|rmdir|truncate|link|linkat|symlink|symlinkat|chmod|fchmodat)\((?:AT_FDCWD, )?\"([^\"]*)\"(.*))");
  std::vector<std::string> outside;
  std::ifstream trace(traceFile);
  std::string line;
  while (std::getline(trace, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    std::string name = match[1], path = match[2], rest = match[3];
    bool opening = name == "open" || name == "openat";
    if (opening && rest.find("O_WRONLY") == std::string::npos &&
        rest.find("O_RDWR") == std::string::npos && rest.find("O_CREAT") == std::string::npos) {
      continue;
    }
    if (path.empty() || path[0] == '/' || path.find("..") != std::string::npos) {
      outside.push_back(line);
    }
  }
  return outside;
}

// --- Files ---

std::string Nexus(const std::vector<std::vector<std::string>>& replicates) {
  std::string t = "#NEXUS\r\n\r\nbegin trees;\r\n";
  int number = 0;
  for (std::size_t r = 0; r < replicates.size(); ++r) {
    t += "[Trees from bootstrap replicate " + std::to_string(r + 1) + " #]\r\n";
    for (const std::string& tree : replicates[r]) {
      t += "tree t" + std::to_string(++number) + " = " + tree + ";\r\n";
    }
  }
  return t + "end;\r\n";
}

// Writes `count` copies of `unit` behind `head`, in pieces, without holding it all.
void WriteRepeated(const std::string& name, const std::string& head, const std::string& unit,
                   std::size_t count, const std::string& tail) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << head;
  std::string block;
  for (std::size_t i = 0; i < 4096 && i < count; ++i) block += unit;
  std::size_t perBlock = count < 4096 ? count : 4096;
  for (std::size_t done = 0; done < count; done += perBlock) {
    std::size_t n = std::min(perBlock, count - done);
    out.write(block.data(), static_cast<std::streamsize>(n * unit.size()));
  }
  out << tail;
}

// Five replicates of one tree each over four taxa; "1100" is the first cluster of each.
std::string GoodTrees() {
  return Nexus(
      {{"((1,2),3,4)"}, {"((1,2),3,4)"}, {"((1,2),(3,4))"}, {"(1,(2,3),4)"}, {"((1,2),3,4)"}});
}

struct HostileCase {
  const char* name;
  std::function<void()> setUp;  // writes the files in the current directory
  std::string answers;
  int exitStatus;
  std::vector<std::string> shown;          // texts the console must show, in this order
  std::vector<std::string> report;         // texts the report "r.txt" must hold, in this order
  std::vector<std::string> left;           // files that must exist afterwards
  std::vector<CaseStage> stages = {};      // what happens while the run waits
  std::vector<std::string> launcher = {};  // a run in a namespace of its own
};

// The program in a mount namespace of its own, its current directory "disk" a file system of
// 64 kB; empty when the machine does not allow it.
std::vector<std::string> SmallDiskLauncher() {
  static const bool allowed =
      Runs("unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs -o size=64k t \"$d\"'");
  if (!allowed) return {};
  return {"unshare",
          "-rm",
          "sh",
          "-c",
          "mount -t tmpfs -o size=64k kesp-disk disk && cd disk && exec \"$@\"",
          "sh"};
}

// The program with its standard output on a pipe that no process reads any longer (its
// standard error on the test's pipe), SIGPIPE set as `signalOption` of env(1) says.
std::vector<std::string> ReaderGoneLauncher(const std::string& signalOption) {
  return {"sh", "-c",
          "mkfifo gone && exec 3<>gone 4>gone 3<&- && rm gone && exec env " + signalOption +
              " \"$@\" 2>&1 >&4 4>&-",
          "sh"};
}

// A second run started in the directory of a run that is under way: it must stop before its
// banner with a message and a status of its own, and leave the first run's files alone.
void ExpectSecondRunRefused() {
  RunResult second = RunKesp("good.tre\nr2.txt\nn\nf\ns.txt\n\n\n");
  EXPECT_EQ(second.exitStatus, 1);
  EXPECT_EQ(second.output,
            "Sorry, another KESP run is using store.tmp and datafile.out in this directory\r\n");
  EXPECT_FALSE(FileExists("r2.txt"));
}

// Trees whose every cluster crosses the split 10101010101010101010: ten conflicting clusters a
// tree, each of the same pattern in every tree.
std::string CrossingTrees(int count) {
  std::string tree = "(";
  for (int t = 1; t <= 20; t += 2) {
    tree += (t > 1 ? ",(" : "(") + std::to_string(t) + "," + std::to_string(t + 1) + ")";
  }
  tree += ")";
  return Nexus({std::vector<std::string>(static_cast<std::size_t>(count), tree)});
}

bool HoldsInOrder(const std::string& text, const std::vector<std::string>& parts,
                  std::string& missing) {
  std::size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) {
      missing = part;
      return false;
    }
    at += part.size();
  }
  return true;
}

const std::string NoHeader = "Input file Error - Nexus Tree File expected\r\nHit Control-Break";
const std::string NoTrees = "No Trees Found - Press Control+Break";
const std::string NoReplicates = "Input File Error\r\n";
const std::string Closing = "Output written to r.txt\r\n\r\nTAVLIN 3.0 - KESP Analysis Complete";
// Answers after the tree file: report r.txt, unrooted, the split file s.txt, Enter per split.
const std::string ToSplitFile = "r.txt\nn\nf\ns.txt\n\n\n\n";

std::vector<HostileCase> HostileCases() {
  auto good = [] {
    WriteFile("good.tre", GoodTrees());
    WriteFile("s.txt", "1\r\n1100\r\n");
  };
  return {
      {"an empty tree file: three messages, each answered with Enter, then a run with no trees",
       [&] {
         WriteFile("empty.tre", "");
         WriteFile("s.txt", "1\r\n1100\r\n");
       },
       "empty.tre\n\n\nr.txt\nn\n\nf\ns.txt\n\n",
       0,
       {NoHeader, NoTrees, NoReplicates, "Bootstrap proportion =   0.000", Closing},
       {"0 Trees input from empty.tre", "    0.00 1\r\n"},
       {}},
      {"a binary file: the three messages, each answered with Enter, then a run with no trees",
       [&] {
         std::string bytes;
         unsigned x = 12345;
         for (int i = 0; i < 200000; ++i) {
           x = x * 1103515245u + 12345u;
           bytes += static_cast<char>(x >> 23);
         }
         WriteFile("binary.tre",
                   "\x7f"
                   "ELF" +
                       bytes);
         WriteFile("s.txt", "1\r\n1100\r\n");
       },
       "binary.tre\n\n\nr.txt\nn\n\nf\ns.txt\n\n",
       0,
       {NoHeader, NoTrees, NoReplicates, "Bootstrap proportion =   0.000", Closing},
       {},
       {}},
      {"100 MB without a line end after the header: no trees, no replicates, an end",
       [&] {
         WriteRepeated("long.tre", "#NEXUS ", "abcdefghij", 10 * 1000 * 1000, "");
         WriteFile("s.txt", "0\r\n");
       },
       "long.tre\n\nr.txt\nn\n\nf\ns.txt\n",
       0,
       {NoTrees, NoReplicates, Closing},
       {"0 splits from file s.txt"},
       {}},
      {"a description nested 100,000 parentheses deep: read whole, its first 100 clusters kept",
       [&] {
         WriteFile("deep.tre", Nexus({{std::string(100000, '(') + "1,2" + std::string(100000, ')')},
                                      {"(1,2)"}}));
         WriteFile("s.txt", "1\r\n10\r\n");
       },
       "deep.tre" + ("\n" + ToSplitFile),
       0,
       {"Analysing Tree 2 (2)", "Bootstrap proportion =   0.000", Closing},
       {"    0.00 10\r\n-----------\r\n==========="},
       {}},
      {"a first tree of 70,000 commas: the taxon limit, then the tree file asked again",
       [&] {
         WriteFile("wide.tre", Nexus({{"(1" + std::string(70000, ',') + ")"}}));
         good();
       },
       "wide.tre\n\ngood.tre\n" + ToSplitFile,
       0,
       {"Sorry, Number of Taxa (70001) exceeds maximum of 100\r\nHit  Control-Break\r\n",
        "Enter input file name : good.tre", "Bootstrap proportion =  80.000", Closing},
       {"   80.00 1100\r\n-------------\r\n  20.000 0110\r\n"},
       {}},
      {"a member written as 99999999999: it ends its cluster's list",
       [&] {
         WriteFile("member.tre", Nexus({{"((1,99999999999,2),3,4)"}, {"((1,2),3,4)"}}));
         WriteFile("s.txt", "1\r\n1100\r\n");
       },
       "member.tre\n" + ToSplitFile,
       0,
       {"Bootstrap proportion =  50.000", Closing},
       {"   50.00 1100?\r\n"},
       {}},
      {"a split file whose count is 4000000000: the count message, then another file",
       [&] {
         good();
         WriteFile("huge.txt", "4000000000\r\n1100\r\n");
       },
       "good.tre\nr.txt\nn\nf\nhuge.txt\n\ns.txt\n\n",
       0,
       {"SPLITFILE ERROR - Number of Splits Expected\r\n"
        "Press Control-Break to Abort or Enter to Try a different file name\r\n",
        "Enter SPLIT file name: s.txt", "Bootstrap proportion =  80.000", Closing},
       {"1 splits from file s.txt"},
       {}},
      {"a split file announcing 65,535 splits on one line: each gets its turn, open where missing",
       [&] {
         good();
         WriteFile("s.txt", "65535\r\n1100\r\n");
       },
       "good.tre\n" + ToSplitFile,
       0,
       {"Bootstrap proportion =  80.000", "Bootstrap proportion =   0.000", Closing},
       {"65535 splits from file s.txt", "*** 1 ***", "   80.00 1100", "*** 65535 ***",
        "    0.00 ????"},
       {}},
      {"a tree file of 1,000,001 trees: the tree limit, then the end without analysis",
       [&] {
         WriteRepeated("many.tre",
                       "#NEXUS\r\n[Trees from bootstrap replicate 1 #]\r\ntree a = (1,2);", ";",
                       1000001, "\r\n");
       },
       "many.tre\nr.txt\nn\n\n",
       1,
       {"Sorry, Number of Trees exceeds maximum of 1000000\r\nHit  Control-Break\r\n"},
       {},
       {}},
      {"a typed name holding control characters: not a file of another name, lines kept whole",
       [&] { good(); },
       std::string("good.tre\0\x1b[2J\n", 14) + "good.tre\n" + ToSplitFile,
       0,
       {"does not exist, try again\r\nEnter input file name : good.tre", Closing},
       {"5 Trees input from good.tre\r\n"},
       {}},
      {"a report name that is the tree file: the ErrorStop, the tree file kept",
       [&] { good(); },
       "good.tre\ngood.tre\nn\n",
       5,
       {"Runtime error 005 at OpenWrite good.tre.\r\n"},
       {},
       {"good.tre", "store.tmp", "datafile.out"}},
      {"a tree file that is a directory: does not exist, asked again",
       [&] {
         std::filesystem::create_directory("adir");
         good();
       },
       "adir\ngood.tre\n" + ToSplitFile,
       0,
       {"File adir does not exist, try again\r\nEnter input file name : good.tre", Closing},
       {"   80.00 1100"},
       {}},
      {"a report name in a missing directory: the ErrorStop, the scratch files left",
       [&] { good(); },
       "good.tre\nnodir/r.txt\nn\n",
       3,
       {"Runtime error 003 at OpenWrite nodir/r.txt.\r\n"},
       {},
       {"store.tmp", "datafile.out"}},
      {"a split line with control characters: every report line stays whole",
       [&] {
         good();
         WriteFile("s.txt",
                   "1\r\n1\x0b"
                   "0\x7f\r\n");
       },
       "good.tre\n" + ToSplitFile,
       0,
       {Closing},
       {"1 splits from file s.txt"},
       {}},
      {"the tree file replaced by a shorter one between two splits: the trees of the first pass",
       [&] {
         good();
         WriteFile("s.txt", "2\r\n1100\r\n1100\r\n");
       },
       "good.tre\nr.txt\nn\nf\ns.txt\n",
       0,
       {"Bootstrap proportion =  80.000", "Bootstrap proportion =  80.000", Closing},
       {"*** 1 ***", "   80.00 1100", "*** 2 ***", "   80.00 1100"},
       {},
       {{"Hit ENTER to continue", [] { WriteFile("good.tre", Nexus({{"((1,2),3,4)"}})); }, "\n"}}},
      {"the tree file replaced by a shorter one after the survey: missing trees count nowhere",
       [&] {
         good();
         WriteFile("s.txt", "2\r\n1100\r\n1100\r\n");
       },
       "good.tre\nr.txt\nn\nf\n",
       0,
       {"Bootstrap proportion =  20.000", "Bootstrap proportion =  20.000", Closing},
       {"*** 1 ***", "   20.00 1100", "*** 2 ***", "   20.00 1100"},
       {},
       {{"Enter SPLIT file name: ", [] { WriteFile("good.tre", Nexus({{"((1,2),3,4)"}})); },
         "s.txt\n"}}},
      // The conflicting clusters no longer pass through "store.tmp", so the disk fills with
      // the report: 200 blocks of ten conflicting lines, some 100 kB.
      {"a disk that fills while the report grows: the ErrorStop with 101",
       [&] {
         WriteFile("crossing.tre", CrossingTrees(300));
         std::string splits = "200\r\n";
         for (int i = 0; i < 200; ++i) splits += "10101010101010101010\r\n";
         WriteFile("s.txt", splits);
         std::filesystem::create_directory("disk");
       },
       "../crossing.tre\nr.txt\nn\nf\n../s.txt\n",
       101,
       {"Runtime error 101 at ", "r.txt.\r\n"},
       {},
       {},
       {},
       SmallDiskLauncher()},
      // The standard streams and the files of the run: no file takes the descriptor of a closed
      // stream, a console that cannot be written ends the run, and no file of the run is read
      // as another one.
      {"the standard output closed: no file of the run takes its descriptor, the report whole",
       [&] { good(); },
       "good.tre\n" + ToSplitFile,
       0,
       {},
       {"*** 1 ***", "   80.00 1100\r\n-------------\r\n  20.000 0110\r\n=============\r\n"},
       {},
       {},
       {"sh", "-c", "exec \"$@\" >&-", "sh"}},
      {"a console on a full disk: the ErrorStop with 101, its line on the standard error",
       [&] { good(); },
       "good.tre\n" + ToSplitFile,
       101,
       {"Runtime error 101 at Write standard output.\r\n"},
       {},
       {"store.tmp"},
       {},
       {"sh", "-c", "exec \"$@\" 2>&1 >/dev/full", "sh"}},
      {"a console on a pipe whose reader has gone: the end by the signal, as a pipe has it",
       [&] { good(); },
       "good.tre\n" + ToSplitFile,
       128 + SIGPIPE,
       {},
       {},
       {},
       {},
       ReaderGoneLauncher("--default-signal=PIPE")},
      {"a console on a pipe whose reader has gone, the signal ignored: the ErrorStop of the write",
       [&] { good(); },
       "good.tre\n" + ToSplitFile,
       EPIPE,
       {"Runtime error 032 at Write standard output.\r\n"},
       {},
       {"store.tmp"},
       {},
       ReaderGoneLauncher("--ignore-signal=PIPE")},
      {"a split file that is the report: refused, another file asked for",
       [&] {
         good();
         WriteFile("t.txt", "1\r\n1100\r\n");
       },
       "good.tre\ns.txt\nn\nf\ns.txt\nt.txt\n\n",
       0,
       {"File s.txt is the output file, try again\r\nEnter SPLIT file name: t.txt",
        "Bootstrap proportion =  80.000", "Output written to s.txt"},
       {},
       {}},
      {"a split file that is the tree file: refused, another file asked for",
       [&] { good(); },
       "good.tre\nr.txt\nn\nf\ngood.tre\ns.txt\n\n",
       0,
       {"File good.tre is the input file, try again\r\nEnter SPLIT file name: s.txt",
        "Bootstrap proportion =  80.000", Closing},
       {"1 splits from file s.txt"},
       {}},
      {"a split file that is a scratch file by another name: refused, another file asked for",
       [&] { good(); },
       "good.tre\nr.txt\nn\nf\n./datafile.out\nstore.tmp\ns.txt\n\n",
       0,
       {"File ./datafile.out is a scratch file, try again\r\nEnter SPLIT file name: store.tmp\r\n"
        "File store.tmp is a scratch file, try again\r\nEnter SPLIT file name: s.txt",
        "Bootstrap proportion =  80.000", Closing},
       {"1 splits from file s.txt"},
       {}},
      {"a tree file that is a scratch file: refused before it is emptied, asked again",
       [&] {
         good();
         WriteFile("datafile.out", GoodTrees());
       },
       "datafile.out\nstore.tmp\ngood.tre\n" + ToSplitFile,
       0,
       {"File datafile.out is a scratch file, try again\r\nEnter input file name : store.tmp\r\n"
        "File store.tmp is a scratch file, try again\r\nEnter input file name : good.tre",
        "Bootstrap proportion =  80.000", Closing},
       {"5 Trees input from good.tre"},
       {}},
      {"a second run in the same directory: it stops before its banner, the first run whole",
       [&] {
         good();
         WriteFile("s.txt", "2\r\n1100\r\n0110\r\n");
       },
       "good.tre\nr.txt\nn\nf\ns.txt\n",
       0,
       {"Bootstrap proportion =  80.000", "Bootstrap proportion =  20.000", Closing},
       {"*** 1 ***", "   80.00 1100\r\n-------------\r\n  20.000 0110\r\n=============",
        "*** 2 ***", "   20.00 0110\r\n-------------\r\n  80.000 1100\r\n"},
       {},
       {{"Hit ENTER to continue", [] { ExpectSecondRunRefused(); }, "\n"},
        {"Hit ENTER to continue", [] { ExpectSecondRunRefused(); }, "\n"}}},
      {"scratch files left by a stopped run: a new run goes on over them",
       [&] {
         good();
         RunResult stopped = RunKesp("good.tre\nr.txt\nn\n");
         EXPECT_EQ(stopped.exitStatus, 255);
         EXPECT_TRUE(FileExists("store.tmp") && FileExists("datafile.out"));
       },
       "good.tre\n" + ToSplitFile,
       0,
       {"Bootstrap proportion =  80.000", Closing},
       {"   80.00 1100"},
       {}},
  };
}

class HostileInput : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

// Runs the case in a fresh directory "case" of `scratch` and checks what it must give and the
// bounds: `seconds` of time, CaseMemoryKb of memory, whole lines, no write outside.
void RunCase(const HostileCase& c, const std::string& scratch, int seconds) {
  SCOPED_TRACE(c.name);
  static const bool traced = HaveStrace();
  std::filesystem::path dir = std::filesystem::path(scratch) / "case";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(dir);
  std::filesystem::current_path(dir);
  c.setUp();
  Wrapping wrapping;
  if (traced) wrapping.trace = scratch + "/trace.txt";
  if (HaveTime()) wrapping.peak = scratch + "/peak.txt";
  if (!c.launcher.empty()) {
    wrapping.launcher = c.launcher;
    wrapping.trace.clear();  // the mount namespace is not traced
  }
  Measured m = RunMeasured(wrapping, c.answers, c.stages, seconds);
  std::printf("[ bounds   ] %5.2f s %7ld kB  %s\n", m.seconds, m.maxRssKb, c.name);
  EXPECT_FALSE(m.timedOut);
  EXPECT_EQ(m.exitStatus, c.exitStatus)
      << fuzz::Shown(m.output.substr(m.output.size() > 400 ? m.output.size() - 400 : 0));
  EXPECT_LT(m.seconds, seconds);
  EXPECT_LT(m.maxRssKb, CaseMemoryKb);
  std::string missing;
  EXPECT_TRUE(HoldsInOrder(m.output, c.shown, missing)) << "console lacks: " << missing;
  std::string report = std::filesystem::is_regular_file("r.txt") ? ReadFile("r.txt") : "";
  EXPECT_TRUE(HoldsInOrder(report, c.report, missing)) << "report lacks: " << missing;
  for (const std::string& file : c.left) EXPECT_TRUE(FileExists(file)) << file;
  std::size_t badAt = 0;
  EXPECT_TRUE(fuzz::LinesWhole(m.output, badAt))
      << "console line broken: " << fuzz::Shown(m.output.substr(badAt > 40 ? badAt - 40 : 0, 80));
  EXPECT_TRUE(fuzz::LinesWhole(report, badAt))
      << "report line broken: " << fuzz::Shown(report.substr(badAt > 40 ? badAt - 40 : 0, 80));
  if (!wrapping.trace.empty()) {
    for (const std::string& line : WritesOutside(wrapping.trace)) ADD_FAILURE() << "wrote " << line;
  }
  std::filesystem::current_path(scratch);
  std::filesystem::remove_all(dir);  // the 100 MB file goes with it
}

TEST_F(HostileInput, EachCaseEndsAsItMustWithinBounds) {
  if (!HaveStrace()) std::printf("strace is missing: writes outside the directory not checked\n");
  if (!HaveTime()) std::printf("/usr/bin/time is missing: peaks include the test's own memory\n");
  for (const HostileCase& c : HostileCases()) {
    if (std::string(c.name).find("disk that fills") != std::string::npos && c.launcher.empty()) {
      std::printf("no small file system can be mounted here: skipped \"%s\"\n", c.name);
      continue;
    }
    RunCase(c, dir_.Path(), CaseSeconds);
  }
}

// Names of files that are no regular files: a pipe with no writer (or no reader) would block
// the opening for ever, a device would give data without end.
TEST_F(HostileInput, FilesThatAreNoPlainFilesNeverHangTheRun) {
  auto fifo = [](const char* name) { ASSERT_EQ(mkfifo(name, 0600), 0); };
  auto good = [] {
    WriteFile("good.tre", GoodTrees());
    WriteFile("s.txt", "1\r\n1100\r\n");
  };
  const std::vector<HostileCase> cases = {
      {"a tree file that is a named pipe: does not exist, asked again",
       [&] {
         good();
         fifo("pipe.tre");
       },
       "pipe.tre\ngood.tre\n" + ToSplitFile,
       0,
       {"File pipe.tre does not exist, try again\r\nEnter input file name : good.tre", Closing},
       {"   80.00 1100"},
       {}},
      {"a tree file that is a device giving data without end: does not exist, asked again",
       [&] { good(); },
       "/dev/zero\ngood.tre\n" + ToSplitFile,
       0,
       {"File /dev/zero does not exist, try again\r\nEnter input file name : good.tre", Closing},
       {"   80.00 1100"},
       {}},
      {"a split file that is a named pipe: does not exist, asked again",
       [&] {
         good();
         fifo("pipe.txt");
       },
       "good.tre\nr.txt\nn\nf\npipe.txt\ns.txt\n\n",
       0,
       {"File pipe.txt does not exist, try again\r\nEnter SPLIT file name: s.txt", Closing},
       {"   80.00 1100"},
       {}},
      {"a report name that is a named pipe: the ErrorStop with 5",
       [&] {
         good();
         fifo("r.txt");
       },
       "good.tre\nr.txt\nn\n",
       5,
       {"Runtime error 005 at OpenWrite r.txt.\r\n"},
       {},
       {}},
  };
  for (const HostileCase& c : cases) RunCase(c, dir_.Path(), 10);
}

// A run over "big.tre" with the two splits of "s.txt", its memory sampled at each "Hit ENTER to
// continue": the peak stays under the bound and does not grow from split to split.
void ExpectMemoryBounded(const std::string& what, const std::string& scratch,
                         const std::string& expectedProportion) {
  Wrapping wrapping;
  if (HaveTime()) wrapping.peak = scratch + "/peak.txt";
  std::vector<CaseStage> stages(2, CaseStage{"Hit ENTER to continue", nullptr, "\n"});
  Measured m = RunMeasured(wrapping, "big.tre\nr.txt\nn\nf\ns.txt\n", stages, 900);
  std::printf("[ memory   ] %s: %.1f s, peak %ld kB, at the end of splits 1 and 2:", what.c_str(),
              m.seconds, m.maxRssKb);
  for (long kb : m.rssAtStageKb) std::printf(" %ld kB", kb);
  std::printf("\n");
  EXPECT_FALSE(m.timedOut);
  EXPECT_EQ(m.exitStatus, 0);
  EXPECT_LT(m.maxRssKb, CaseMemoryKb);
  ASSERT_EQ(m.rssAtStageKb.size(), 2u);
  EXPECT_LT(m.rssAtStageKb[1] - m.rssAtStageKb[0], 1024) << "memory grows from split to split";
  std::string missing;
  EXPECT_TRUE(HoldsInOrder(m.output, {expectedProportion, expectedProportion, Closing}, missing))
      << "console lacks: " << missing;
}

TEST_F(HostileInput, AMillionTreesKeepMemoryBoundedFromSplitToSplit) {
  // 999,999 trees and the closing semicolon fill the 1,000,000 entries of the tree table:
  // 1,000 replicates of 1,000 trees, the last one of 999.
  {
    std::ofstream out("big.tre", std::ios::binary);
    out << "#NEXUS\r\n\r\nbegin trees;\r\n";
    std::string thousand;
    for (int k = 0; k < 1000; ++k) thousand += "tree t = ((1,2),(3,4),5,6);\r\n";
    for (int r = 1; r <= 1000; ++r) {
      out << "[Trees from bootstrap replicate " << r << " #]\r\n";
      out.write(thousand.data(), static_cast<std::streamsize>(
                                     r < 1000 ? thousand.size() : thousand.size() / 1000 * 999));
    }
    out << "end;\r\n";
  }
  WriteFile("s.txt", "2\r\n110000\r\n001100\r\n");
  ExpectMemoryBounded("999,999 trees", dir_.Path(), "Bootstrap proportion = 100.000");
}

TEST_F(HostileInput, ADescriptionOf50MegabytesKeepsMemoryBoundedFromSplitToSplit) {
  const std::size_t depth = 25 * 1000 * 1000;
  {
    std::ofstream out("big.tre", std::ios::binary);
    out << "#NEXUS\r\n\r\nbegin trees;\r\n[Trees from bootstrap replicate 1 #]\r\ntree t = ";
    std::string opening(1 << 20, '('), closing(1 << 20, ')');
    for (std::size_t done = 0; done < depth; done += opening.size()) {
      out.write(opening.data(),
                static_cast<std::streamsize>(std::min(opening.size(), depth - done)));
    }
    out << "1,2";
    for (std::size_t done = 0; done < depth; done += closing.size()) {
      out.write(closing.data(),
                static_cast<std::streamsize>(std::min(closing.size(), depth - done)));
    }
    out << ";\r\nend;\r\n";
  }
  WriteFile("s.txt", "2\r\n10\r\n01\r\n");
  ExpectMemoryBounded("one description of 50 MB", dir_.Path(), "Bootstrap proportion =   0.000");
}

// --- The fuzz corpus and the fuzz findings kept as regression cases ---

struct FuzzTarget {
  const char* name;
  int (*body)(const std::uint8_t*, std::size_t);
};

TEST(HostileInputFuzz, CorpusAndRegressionsReplayWithoutFinding) {
  const FuzzTarget targets[] = {{"text_layer", fuzz::TextLayerTarget},
                                {"tree_survey", fuzz::TreeSurveyTarget},
                                {"cluster_extraction", fuzz::ClusterExtractionTarget},
                                {"split_file", fuzz::SplitFileTarget},
                                {"whole_run", fuzz::WholeRunTarget}};
  int replayed = 0;
  for (const FuzzTarget& target : targets) {
    for (std::string folder : {"/tests/corpus/", "/tests/corpus/regressions/"}) {
      std::filesystem::path dir = std::string(KESP_SOURCE_DIR) + folder + target.name;
      if (!std::filesystem::is_directory(dir)) continue;
      for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        std::string input = ReadFile(entry.path().string());
        ++replayed;
        // In a child of its own: a whole run that ends on a stop leaves memory behind, and a
        // finding aborts.
        EXPECT_EXIT(
            {
              target.body(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
              std::fflush(stdout);
              _exit(fuzz::findingCount == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
      }
    }
  }
  EXPECT_GT(replayed, 20);
}

}  // namespace
}  // namespace kesp::test
