#include "support/support_command.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "import/command_options.h"
#include "import/conversion.h"
#include "import/output_files.h"
#include "import/tree_reader.h"
#include "support/kesp_process.h"
#include "support/report_follower.h"
#include "support/report_reader.h"
#include "support/support_outputs.h"
#include "text/processors.h"

#ifndef KESP_SUPPORT_VERSION
#define KESP_SUPPORT_VERSION "unknown"
#endif

namespace kesp_support {
namespace {

constexpr char kProgram[] = "kesp-support";

// Conflicting lines kept per block once its rows are in the table: the figure's hover text
// names three, the summary line one.
constexpr std::size_t kStrongestKept = 3;

constexpr char kUsage[] =
    "Usage: kesp-support [OPTION]... BEST TREES...\n"
    "How strongly the bootstrap (or jackknife) trees TREES support each inner branch of the\n"
    "best tree BEST, and which conflicting clusters they hold instead: converts TREES, runs\n"
    "kesp over the splits of BEST, and writes\n"
    "  PREFIX.report.txt     kesp's report\n"
    "  PREFIX.support.tre    BEST (names, branch lengths, root as given) with each inner\n"
    "                        branch labelled by its support, as Newick\n"
    "  PREFIX.conflicts.tsv  one row per line of the report: split, support or conflict,\n"
    "                        percentage, pattern, and the taxa of the smaller side\n"
    "  PREFIX.taxa           the numbering of the taxa (NUMBER<TAB>NAME)\n"
    "  PREFIX.svg            a figure of BEST with a pie at each inner branch: its support,\n"
    "                        its strongest conflicting cluster, and the rest\n"
    "BEST and TREES are Newick or NEXUS files, as kesp-import reads them.\n"
    "\n"
    "  -o, --output PREFIX  the outputs' common name (default: BEST without its last\n"
    "                       extension)\n"
    "      --rooted         treat trees and splits as rooted (default: unrooted)\n"
    "      --jackknife      the replicates are jackknife replicates\n"
    "      --per-file       each TREES file is one replicate of equally good trees\n"
    "      --taxa LIST      number the taxa as LIST does (one name per line, or a table)\n"
    "      --burnin N       leave out the first N trees of each TREES file\n"
    "      --no-figure      do not write PREFIX.svg\n"
    "      --cladogram      draw the figure with every branch one step long, even when BEST\n"
    "                       has branch lengths\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Each step and then each branch of BEST (its support, its smaller side, its strongest\n"
    "conflicting cluster) is shown on the standard error. kesp is the one beside this\n"
    "program (or KESP_PROGRAM). Exit status: 0 when every output was written; 1 for an error\n"
    "of kesp-support's own; kesp's status when kesp stopped. On any error nothing is written\n"
    "under PREFIX.\n";

using kesp_import::Matches;
using kesp_import::ParseCount;
using kesp_import::TakeValue;

struct Messages {
  std::ostream& err;
  void Step(const std::string& text) { err << kProgram << ": " << text << "\n"; }
  void Warn(const std::string& text) { err << kProgram << ": warning: " << text << "\n"; }
  int Fail(const std::string& text, int status = 1) {
    err << kProgram << ": " << text << "\n";
    return status;
  }
};

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The private folder of one job, beside the outputs (so that they can be renamed into
// place), removed with everything in it when the job ends.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& near) {
    std::string pattern = FolderOf(near) + "/.kesp-support-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    reason_ = path_.empty() ? std::strerror(errno) : "";
  }
  ~PrivateFolder() { Remove(); }
  // Removes the folder with everything in it; once only, from whichever thread comes first.
  void Remove() {
    std::lock_guard<std::mutex> lock(removing_);
    if (path_.empty()) return;
    RemoveFolder(path_);
    path_.clear();
  }
  // Moves the folder out of the way first (files made under its name after that fail rather
  // than land in it), then removes it; kesp, when it still runs, may add a file or two there
  // before it ends.
  void RemoveAtOnce() {
    std::lock_guard<std::mutex> lock(removing_);
    if (path_.empty()) return;
    std::string gone = path_ + "-ending";
    const std::string& folder = rename(path_.c_str(), gone.c_str()) == 0 ? gone : path_;
    for (int attempt = 0; attempt < 100 && !RemoveFolder(folder); ++attempt) usleep(10000);
    path_.clear();
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  // True when the folder is gone.
  static bool RemoveFolder(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
      }
      closedir(dir);
    }
    return rmdir(folder.c_str()) == 0 || errno == ENOENT;
  }

  std::string path_;
  std::string reason_;
  std::mutex removing_;
};

// While it lives, SIGINT and SIGTERM are taken by a thread of its own rather than ending the
// program where it stands: the thread removes the private folder and then ends the program by
// the same signal, as the signal would have. A kesp that runs meets the signal too (Ctrl-C
// reaches it from the terminal anyway; kesp-support ignores SIGINT while kesp runs, and a
// signal it was started ignoring). While
// the outputs are moved into place (placing() held), the signal waits for the last one, so
// that PREFIX holds all of them or none.
class SignalCleanup {
 public:
  explicit SignalCleanup(PrivateFolder* folder) : folder_(folder) {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGINT);
    sigaddset(&signals_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
    watcher_ = std::thread([this]() { Watch(); });
  }
  ~SignalCleanup() {
    stopping_.store(true);
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
    // The folder goes before the signals are let through: one that came meanwhile then ends
    // the program with nothing left behind.
    folder_->Remove();
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SignalCleanup(const SignalCleanup&) = delete;
  SignalCleanup& operator=(const SignalCleanup&) = delete;
  std::mutex& placing() { return placing_; }

 private:
  void Watch() {
    int signal = 0;
    while (true) {
      if (sigwait(&signals_, &signal) != 0) continue;
      if (stopping_.load()) return;
      // A signal this program ignores (SIGINT while kesp runs, or one ignored from the start)
      // stays ignored: taken while blocked, it is not let go by itself.
      struct sigaction action = {};
      sigaction(signal, nullptr, &action);
      if (action.sa_handler != SIG_IGN) break;
    }
    if (int kesp = RunningKesp(); kesp > 0) kill(kesp, signal);
    std::lock_guard<std::mutex> placed(placing_);  // held until the program ends
    folder_->RemoveAtOnce();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }

  PrivateFolder* folder_;
  sigset_t signals_, previous_;
  std::atomic<bool> stopping_{false};
  std::mutex placing_;
  std::thread watcher_;
};

// The cores this program may run on.
std::size_t UsableCores() {
  return static_cast<std::size_t>(kesp::UsableProcessors());
}

int Run(const SupportOptions& options, Messages& messages) {
  std::string prefix = options.prefix.empty() ? DefaultPrefix(options.bestPath) : options.prefix;
  std::vector<kesp_import::NamedFile> inputs, outputs;
  inputs.push_back({options.bestPath, "the best tree"});
  for (const std::string& path : options.files) inputs.push_back({path, "a tree file"});
  if (!options.taxaPath.empty()) inputs.push_back({options.taxaPath, "the taxa list (--taxa)"});
  for (const std::string& name : SupportOutputNames(prefix)) outputs.push_back({name, "an output"});
  std::string error;
  if (!kesp_import::CheckDistinctFiles(inputs, outputs, &error)) {
    return messages.Fail(error + " (choose another PREFIX with -o)");
  }
  std::string kesp = FindKesp(&error);
  if (kesp.empty()) return messages.Fail(error);

  kesp_import::ConversionRequest request;
  request.files = options.files;
  request.taxaPath = options.taxaPath;
  request.bestPath = options.bestPath;
  request.perFile = options.perFile;
  request.jackknife = options.jackknife;
  request.bothRootSides = options.rooted;
  request.burnin = options.burnin;
  kesp_import::Conversion conversion;
  if (!kesp_import::Convert(request, &conversion, &error)) return messages.Fail(error);
  for (const std::string& warning : conversion.warnings) messages.Warn(warning);
  const char* kind = options.jackknife ? "jackknife" : "bootstrap";
  messages.Step("read " + std::to_string(conversion.treeCount) + " trees in " +
                std::to_string(conversion.replicateCount) + " " + kind + " replicates over " +
                std::to_string(conversion.numbering.names.size()) + " taxa");
  messages.Step("best tree " + options.bestPath + ": " + std::to_string(conversion.splits.size()) +
                " inner branches");

  PrivateFolder folder(prefix);
  if (folder.path().empty()) {
    return messages.Fail(FolderOf(prefix) + ": cannot make a private folder: " + folder.reason());
  }
  SignalCleanup cleanup(&folder);
  std::vector<kesp_import::PendingOutput> inputsOfKesp = {
      {folder.path() + "/trees.tre", std::move(conversion.treeFile)},
      {folder.path() + "/splits.txt", conversion.splitFile},
  };
  if (!kesp_import::WriteAllOrNothing(inputsOfKesp, folder.path(), &error)) {
    return messages.Fail(error);
  }
  // kesp reads them from the folder: their text is let go before kesp runs.
  inputsOfKesp.clear();

  // The report is read, and the conflicts table made of it, while kesp writes it; only the
  // strongest conflicting lines of a block, all the other outputs show, are kept.
  const std::string tablePath = folder.path() + "/conflicts.tsv";
  // Threads of their own render the table's rows only where kesp's threads leave cores.
  const std::size_t cores = UsableCores();
  ReportFollower follower(conversion.numbering, folder.path() + "/report.txt", tablePath,
                          kStrongestKept, cores > 2 ? std::min<std::size_t>(3, cores - 2) : 0);
  follower.Start();
  messages.Step(std::string("running kesp (") + (options.rooted ? "rooted" : "unrooted") + ")");
  KespOutcome outcome =
      RunKesp(kesp, folder.path(), KespAnswers(options.rooted, conversion.splits.size()));
  follower.KespEnded(outcome.started && outcome.status == 0);
  if (!outcome.started) return messages.Fail(kesp + ": cannot run kesp");
  if (outcome.status != 0) {
    if (!outcome.errorLine.empty()) {
      return messages.Fail("kesp stopped: " + outcome.errorLine, outcome.status);
    }
    return messages.Fail("kesp stopped with exit status " + std::to_string(outcome.status),
                         outcome.status);
  }
  Report report;
  switch (follower.Finish(&report, &error)) {
    case FollowResult::Read:
      break;
    case FollowResult::TableNotOpened:
    case FollowResult::TableNotWritten:
      return messages.Fail(prefix + ".conflicts.tsv: cannot write: " + error);
    case FollowResult::ReportUnread:
    case FollowResult::GivenUp:  // not met: the report is taken only after kesp ended well
      return messages.Fail("kesp's report: " + error);
  }
  if (report.blocks.size() != conversion.splits.size()) {
    return messages.Fail("kesp's report holds " + std::to_string(report.blocks.size()) +
                         " split blocks for " + std::to_string(conversion.splits.size()) +
                         " splits");
  }

  SupportJob job{&conversion,
                 &report,
                 {},  // the report's file is moved in place
                 options.rooted,
                 options.figure,
                 options.cladogram,
                 options.bestPath.substr(options.bestPath.rfind('/') + 1),
                 folder.path() + "/report.txt",
                 tablePath};
  std::vector<std::string> warnings;
  std::vector<kesp_import::PendingOutput> pending = SupportOutputs(job, prefix, &warnings);
  {
    std::lock_guard<std::mutex> placing(cleanup.placing());
    if (!kesp_import::WriteAllOrNothing(pending, folder.path(), &error)) {
      return messages.Fail(error);
    }
  }
  for (const std::string& warning : warnings) messages.Warn(warning);
  std::string written;
  for (const kesp_import::PendingOutput& output : pending) {
    written += (written.empty() ? "" : ", ") + output.path;
  }
  messages.Step("wrote " + written);
  for (const std::string& line : SummaryLines(job)) messages.Step(line);
  return 0;
}

}  // namespace

std::string DefaultPrefix(const std::string& bestPath) {
  std::size_t slash = bestPath.rfind('/');
  std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = bestPath.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return bestPath;
  return bestPath.substr(0, dot);
}

bool ParseSupportOptions(const std::vector<std::string>& args, SupportOptions* options,
                         std::string* error) {
  *options = SupportOptions{};
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--rooted") {
      options->rooted = true;
    } else if (arg == "--jackknife") {
      options->jackknife = true;
    } else if (arg == "--per-file") {
      options->perFile = true;
    } else if (arg == "--no-figure") {
      options->figure = false;
    } else if (arg == "--cladogram") {
      options->cladogram = true;
    } else if (arg == "-o") {
      if (!TakeValue(args, &k, "-o", &options->prefix, error)) return false;
    } else if (Matches(arg, "--output")) {
      if (!TakeValue(args, &k, "--output", &options->prefix, error)) return false;
    } else if (Matches(arg, "--taxa")) {
      if (!TakeValue(args, &k, "--taxa", &options->taxaPath, error)) return false;
    } else if (Matches(arg, "--burnin")) {
      std::string value;
      if (!TakeValue(args, &k, "--burnin", &value, error)) return false;
      if (!ParseCount(value, &options->burnin)) {
        *error = "option --burnin needs a whole number of trees, not '" + value + "'";
        return false;
      }
    } else if (arg.size() > 2 && arg[1] == 'o') {
      options->prefix = arg.substr(2);  // -oPREFIX
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (options->help || options->version) return true;
  if (files.size() < 2) {
    *error = files.empty() ? "no best tree and no tree files given" : "no tree files given";
    return false;
  }
  for (const std::string& file : files) {
    if (file == "-") {
      *error = "files are read by name; - (the standard input) is not taken";
      return false;
    }
  }
  if (options->prefix == "-") {
    *error = "-o needs a PREFIX for file names, not -";
    return false;
  }
  options->bestPath = files.front();
  options->files.assign(files.begin() + 1, files.end());
  return true;
}

int RunSupport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Messages messages{err};
  SupportOptions options;
  std::string error;
  if (!ParseSupportOptions(args, &options, &error)) {
    messages.Fail(error);
    err << "Try 'kesp-support --help' for more information.\n";
    return 1;
  }
  if (options.help) {
    out << kUsage;
    out.flush();
    return out ? 0 : 1;
  }
  if (options.version) {
    out << kProgram << " " << KESP_SUPPORT_VERSION << "\n";
    out.flush();
    return out ? 0 : 1;
  }
  return Run(options, messages);
}

}  // namespace kesp_support
