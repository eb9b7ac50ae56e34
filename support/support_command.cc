#include "support/support_command.h"

#include <algorithm>
#include <mutex>

#include "import/conversion.h"
#include "import/output_files.h"
#include "import/tree_reader.h"
#include "support/kesp_process.h"
#include "support/private_folder.h"
#include "support/report_follower.h"
#include "support/report_names.h"
#include "support/report_reader.h"
#include "support/signal_cleanup.h"
#include "support/support_options.h"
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

struct Messages {
  std::ostream& err;
  void Step(const std::string& text) { err << kProgram << ": " << text << "\n"; }
  void Warn(const std::string& text) { err << kProgram << ": warning: " << text << "\n"; }
  int Fail(const std::string& text, int status = 1) {
    err << kProgram << ": " << text << "\n";
    return status;
  }
};

// The cores this program may run on.
std::size_t UsableCores() {
  return static_cast<std::size_t>(kesp::UsableProcessors());
}

// The report kesp writes in the private folder, its copy that names the user's files, and the
// conflicts table made of it there.
std::string ReportPath(const PrivateFolder& folder) {
  return folder.path() + "/report.txt";
}
std::string NamedReportPath(const PrivateFolder& folder) {
  return folder.path() + "/named-report.txt";
}
std::string TablePath(const PrivateFolder& folder) {
  return folder.path() + "/conflicts.tsv";
}

// The checks made before anything runs: no output is an input or another output, and there
// is a kesp to run (its path in *kesp).
int CheckFiles(const SupportOptions& options, const std::string& prefix, std::string* kesp,
               Messages& messages) {
  std::vector<kesp_import::NamedFile> inputs, outputs;
  inputs.push_back({options.bestPath, "the best tree"});
  for (const std::string& path : options.files) inputs.push_back({path, "a tree file"});
  if (!options.taxaPath.empty()) inputs.push_back({options.taxaPath, "the taxa list (--taxa)"});
  for (const std::string& name : SupportOutputNames(prefix)) outputs.push_back({name, "an output"});
  std::string error;
  if (!kesp_import::CheckDistinctFiles(inputs, outputs, &error)) {
    return messages.Fail(error + " (choose another PREFIX with -o)");
  }
  *kesp = FindKesp(&error);
  if (kesp->empty()) return messages.Fail(error);
  return 0;
}

// The trees converted, the best tree's splits among them, and what was read shown.
int ConvertTrees(const SupportOptions& options, kesp_import::Conversion* conversion,
                 Messages& messages) {
  kesp_import::ConversionRequest request;
  request.files = options.files;
  request.taxaPath = options.taxaPath;
  request.bestPath = options.bestPath;
  request.perFile = options.perFile;
  request.jackknife = options.sampling == Sampling::Jackknife;
  request.bothRootSides = options.rooted;
  request.burnin = options.burnin;
  std::string error;
  if (!kesp_import::Convert(request, conversion, &error)) return messages.Fail(error);
  for (const std::string& warning : conversion->warnings) messages.Warn(warning);
  messages.Step("read " + std::to_string(conversion->treeCount) + " trees in " +
                std::to_string(conversion->replicateCount) + " " + SampleName(options.sampling) +
                "s over " + std::to_string(conversion->numbering.names.size()) + " taxa");
  messages.Step("best tree " + options.bestPath + ": " + std::to_string(conversion->splits.size()) +
                " inner branches");
  return 0;
}

// kesp's tree file and split file written in the private folder under the names chosen for
// them. kesp reads them from there: their text is let go before kesp runs.
int WriteKespInputs(kesp_import::Conversion* conversion, const PrivateFolder& folder,
                    const ReportNames& names, Messages& messages) {
  std::vector<kesp_import::PendingOutput> inputsOfKesp = {
      {folder.path() + "/" + names.kespTrees, std::move(conversion->treeFile)},
      {folder.path() + "/" + names.kespSplits, conversion->splitFile},
  };
  std::string error;
  if (!kesp_import::WriteAllOrNothing(inputsOfKesp, folder.path(), &error)) {
    return messages.Fail(error);
  }
  return 0;
}

// kesp run in the private folder. The report is read, and the conflicts table made of it, while
// kesp writes it; only the strongest conflicting lines of a block, all the other outputs show,
// are kept. Returns 0 with the report in *report, or the exit status of the failure.
int RunKespAndFollow(const SupportOptions& options, const std::string& kesp,
                     const std::string& prefix, const PrivateFolder& folder,
                     const kesp_import::Conversion& conversion, const ReportNames& names,
                     SignalCleanup& cleanup, Report* report, Messages& messages) {
  // Threads of their own render the table's rows only where kesp's threads leave cores.
  const std::size_t cores = UsableCores();
  ReportFollower follower(conversion.numbering, ReportPath(folder), TablePath(folder),
                          kStrongestKept, cores > 2 ? std::min<std::size_t>(3, cores - 2) : 0);
  follower.Start();
  messages.Step(std::string("running kesp (") + (options.rooted ? "rooted" : "unrooted") + ")");
  KespOutcome outcome = RunKesp(
      kesp, folder.path(),
      KespAnswers(names.kespTrees, names.kespSplits, options.rooted, conversion.splits.size()));
  // A signal that came while kesp ran (and was passed on to it) ends the job, whatever
  // kesp's status: after the break key kesp ends with its own status 255.
  if (cleanup.caught() != 0) cleanup.EndByCaughtSignal();
  follower.KespEnded(outcome.started && outcome.status == 0);
  if (!outcome.started) return messages.Fail(kesp + ": cannot run kesp");
  if (outcome.status != 0) {
    if (!outcome.errorLine.empty()) {
      return messages.Fail("kesp stopped: " + outcome.errorLine, outcome.status);
    }
    return messages.Fail("kesp stopped with exit status " + std::to_string(outcome.status),
                         outcome.status);
  }
  std::string error;
  switch (follower.Finish(report, &error)) {
    case FollowResult::Read:
      break;
    case FollowResult::TableNotOpened:
    case FollowResult::TableNotWritten:
      return messages.Fail(prefix + ".conflicts.tsv: cannot write: " + error);
    case FollowResult::ReportUnread:
    case FollowResult::GivenUp:  // not met: the report is taken only after kesp ended well
      return messages.Fail("kesp's report: " + error);
  }
  if (report->blocks.size() != conversion.splits.size()) {
    return messages.Fail("kesp's report holds " + std::to_string(report->blocks.size()) +
                         " split blocks for " + std::to_string(conversion.splits.size()) +
                         " splits");
  }
  return 0;
}

// The outputs made and moved into place under PREFIX (all of them before a signal's cleanup,
// or none), then what was written and each branch shown.
int PlaceOutputs(const SupportJob& job, const std::string& prefix, const PrivateFolder& folder,
                 SignalCleanup& cleanup, Messages& messages) {
  std::vector<std::string> warnings;
  std::vector<kesp_import::PendingOutput> pending = SupportOutputs(job, prefix, &warnings);
  std::string error;
  if (!kesp_import::WriteAllOrNothing(pending, folder.path(), &error, &cleanup.placing())) {
    return messages.Fail(error);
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

int Run(const SupportOptions& options, Messages& messages) {
  std::string prefix = OutputPrefix(options);
  std::string kesp;
  if (int status = CheckFiles(options, prefix, &kesp, messages)) return status;
  // The private folder (and the lock on PREFIX) before the trees are read: a PREFIX that
  // cannot be written, or that another job writes, is told at once.
  PrivateFolder folder;
  SignalCleanup cleanup(&folder);
  std::string error;
  if (!folder.Make(prefix, &error)) return messages.Fail(error);
  kesp_import::Conversion conversion;
  if (int status = ConvertTrees(options, &conversion, messages)) return status;

  const ReportNames names = NamesOfJob(options.files, options.bestPath);
  if (int status = WriteKespInputs(&conversion, folder, names, messages)) return status;
  Report report;
  if (int status = RunKespAndFollow(options, kesp, prefix, folder, conversion, names, cleanup,
                                    &report, messages)) {
    return status;
  }

  // The report under PREFIX names the user's files, not kesp's in the private folder.
  std::string namedReport;
  if (!NameReport(ReportPath(folder), NamedReportPath(folder), names, &namedReport, &error)) {
    return messages.Fail(prefix + ".report.txt: cannot write: " + error);
  }
  SupportJob job{&conversion,
                 &report,
                 {},  // the report's file is moved in place
                 options.rooted,
                 options.figure,
                 options.cladogram,
                 options.bestPath.substr(options.bestPath.rfind('/') + 1),
                 namedReport,
                 TablePath(folder),
                 options.sampling};
  return PlaceOutputs(job, prefix, folder, cleanup, messages);
}

}  // namespace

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
    out << SupportUsage();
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
