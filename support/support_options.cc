#include "support/support_options.h"

#include "import/command_options.h"

namespace kesp_support {

const char kSupportUsage[] =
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

}  // namespace kesp_support
