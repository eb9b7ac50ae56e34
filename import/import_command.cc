#include "import/import_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import/command_options.h"
#include "import/conversion.h"
#include "import/output_files.h"
#include "import/pattern_explain.h"
#include "import/taxon_numbering.h"
#include "import/tree_reader.h"

#ifndef KESP_IMPORT_VERSION
#define KESP_IMPORT_VERSION "unknown"
#endif

namespace kesp_import {
namespace {

constexpr char kProgram[] = "kesp-import";

constexpr char kUsageHead[] =
    "Usage: kesp-import [OPTION]... FILE...\n"
    "       kesp-import --explain TAXA_TABLE PATTERN\n"
    "Convert bootstrap or jackknife trees written by other programs (Newick or NEXUS, with\n"
    "names, branch lengths and support values) into a tree file that KESP reads: taxa as\n"
    "numbers 1..n, one replicate comment per replicate, CR LF line ends.\n"
    "\n";

constexpr char kUsageTail[] =
    "\n"
    "FILE - reads the standard input. Every tree must hold the same taxa, any number of\n"
    "them (KESP itself reads at most 100 taxa, kesp-support any number) and at most\n"
    "1000000 trees. Trees that carry weight comments such as [0.2500] (a PHYLIP outtree\n"
    "of many data sets) are grouped into replicates by them. No output may be another\n"
    "output or an input. Exit status: 0 when every output was written, 1 on any error\n"
    "(then no output is written).\n";

// The options of the command line, in the order --help shows them, each kept in *o.
std::vector<CommandOption> OptionTable(ImportOptions* o) {
  const OptionAction explain = [o](const std::vector<std::string>& values, std::string*) {
    o->explain = true;
    o->explainTable = values[0];
    o->explainPattern = values[1];
    return true;
  };
  return {
      {"-o", "--output", 1, StoreText(&o->outputPath),
       "  -o, --output FILE   write the tree file to FILE (default, or -: standard output)\n"},
      {"", "--per-file", 0, SetFlag(&o->perFile),
       "      --per-file      each FILE is one replicate; its trees are equally good trees\n"
       "                      (default: every tree is a replicate of its own)\n"},
      {"", "--jackknife", 0, SetFlag(&o->jackknife),
       "      --jackknife     mark the replicates as jackknife replicates\n"},
      {"", "--taxa", 1, StoreText(&o->taxaPath),
       "      --taxa LIST     number the taxa as LIST does (one name per line, or a table\n"
       "                      written by --taxa-out); default: in the order of the first tree\n"},
      {"", "--taxa-out", 1, StoreText(&o->taxaOutPath),
       "      --taxa-out FILE write the numbering to FILE as NUMBER<TAB>NAME lines\n"},
      {"", "--burnin", 1, StoreCount(&o->burnin, "--burnin", "trees"),
       "      --burnin N      leave out the first N trees of each FILE\n"},
      {"", "--splits-of", 1, StoreText(&o->splitsOfPath),
       "      --splits-of BEST --splits-out SPLITS\n"
       "                      write the split file of the best tree BEST (Newick or NEXUS)\n"
       "                      in this numbering: one line per inner branch, '1' for the\n"
       "                      clade as written; with --taxa, no FILE is needed\n"},
      {"", "--splits-out", 1, StoreText(&o->splitsOutPath), ""},  // told with --splits-of
      {"", "--explain", 2, explain,
       "      --explain TAXA_TABLE PATTERN\n"
       "                      show the names on each side of a pattern from a KESP report\n",
       "option --explain needs a taxa table and a pattern"},
      {"-h", "--help", 0, SetFlag(&o->help), "  -h, --help          show this help and exit\n"},
      {"", "--version", 0, SetFlag(&o->version),
       "      --version       show the version and exit\n"},
  };
}

// What --help shows.
std::string Usage() {
  ImportOptions unused;
  return kUsageHead + OptionsHelp(OptionTable(&unused)) + kUsageTail;
}

struct Messages {
  std::ostream& err;
  bool Fail(const std::string& text) {
    err << kProgram << ": " << text << "\n";
    return false;
  }
  void Warn(const std::string& text) { err << kProgram << ": warning: " << text << "\n"; }
};

bool Explain(const ImportOptions& options, std::ostream& out, Messages& messages) {
  std::string text, error;
  if (!ReadWholeFile(options.explainTable, &text, &error)) {
    return messages.Fail(options.explainTable + ": cannot read: " + error);
  }
  TaxonNumbering numbering;
  if (!NumberFromList(text, options.explainTable, &numbering, &error)) {
    return messages.Fail(options.explainTable + ": " + error);
  }
  std::string explanation;
  if (!ExplainPattern(numbering, options.explainPattern, &explanation, &error)) {
    return messages.Fail(options.explainPattern + ": " + error);
  }
  out << explanation;
  out.flush();
  if (!out) return messages.Fail("standard output: write failed");
  return true;
}

bool ConvertFiles(const ImportOptions& options, std::ostream& out, Messages& messages) {
  std::vector<NamedFile> inputs, outputs;
  for (const std::string& path : options.files) inputs.push_back({path, "a tree file"});
  if (!options.taxaPath.empty()) inputs.push_back({options.taxaPath, "the taxa list (--taxa)"});
  if (!options.splitsOfPath.empty()) {
    inputs.push_back({options.splitsOfPath, "the best tree (--splits-of)"});
  }
  bool toStandardOutput = options.outputPath.empty() || options.outputPath == "-";
  if (!toStandardOutput) outputs.push_back({options.outputPath, "the tree file output (-o)"});
  if (!options.taxaOutPath.empty()) {
    outputs.push_back({options.taxaOutPath, "the taxa table output (--taxa-out)"});
  }
  if (!options.splitsOutPath.empty()) {
    outputs.push_back({options.splitsOutPath, "the split file output (--splits-out)"});
  }
  std::string error;
  if (!CheckDistinctFiles(inputs, outputs, &error)) return messages.Fail(error);

  ConversionRequest request;
  request.files = options.files;
  request.taxaPath = options.taxaPath;
  request.bestPath = options.splitsOfPath;
  request.perFile = options.perFile;
  request.jackknife = options.jackknife;
  request.burnin = options.burnin;
  Conversion conversion;
  if (!Convert(request, &conversion, &error)) return messages.Fail(error);
  for (const std::string& warning : conversion.warnings) messages.Warn(warning);
  const std::size_t taxa = conversion.numbering.names.size();
  if (taxa > static_cast<std::size_t>(kesp::MaxTaxa) &&
      (!options.files.empty() || !options.splitsOutPath.empty())) {
    messages.Warn(std::to_string(taxa) + " taxa: kesp reads at most " +
                  std::to_string(kesp::MaxTaxa) + " taxa (kesp-support takes any number)");
  }

  std::vector<PendingOutput> pending;
  if (!options.files.empty() && !toStandardOutput) {
    // The largest output is handed over, not copied: nothing reads it here after.
    pending.push_back({options.outputPath, std::move(conversion.treeFile)});
  }
  if (!options.taxaOutPath.empty()) pending.push_back({options.taxaOutPath, conversion.taxaTable});
  if (!options.splitsOutPath.empty()) {
    pending.push_back({options.splitsOutPath, conversion.splitFile});
  }
  if (!WriteAllOrNothing(pending, "", &error)) return messages.Fail(error);
  if (options.files.empty() || !toStandardOutput) return true;
  out.write(conversion.treeFile.data(), static_cast<std::streamsize>(conversion.treeFile.size()));
  out.flush();
  if (!out) return messages.Fail("standard output: write failed");
  return true;
}

}  // namespace

bool ParseImportOptions(const std::vector<std::string>& args, ImportOptions* options,
                        std::string* error) {
  *options = ImportOptions{};
  if (!ParseCommandLine(args, OptionTable(options), &options->files, error)) return false;
  if (options->help || options->version) return true;
  if (options->explain) {
    if (!options->files.empty() || options->perFile || options->jackknife ||
        !options->outputPath.empty() || !options->taxaPath.empty() ||
        !options->taxaOutPath.empty() || !options->splitsOfPath.empty() ||
        !options->splitsOutPath.empty() || options->burnin != 0) {
      *error = "--explain takes no tree files and no other options";
      return false;
    }
    return true;
  }
  if (options->splitsOfPath.empty() != options->splitsOutPath.empty()) {
    *error = options->splitsOfPath.empty() ? "--splits-out needs --splits-of BEST"
                                           : "--splits-of needs --splits-out FILE";
    return false;
  }
  if (options->files.empty()) {
    if (options->splitsOfPath.empty() || options->taxaPath.empty()) {
      *error = options->splitsOfPath.empty() ? "no tree file given"
                                             : "--splits-of needs tree files or --taxa LIST";
      return false;
    }
    if (!options->outputPath.empty()) {
      *error = "-o needs tree files to convert";
      return false;
    }
  }
  return true;
}

int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Messages messages{err};
  ImportOptions options;
  std::string error;
  if (!ParseImportOptions(args, &options, &error)) {
    messages.Fail(error);
    err << "Try 'kesp-import --help' for more information.\n";
    return 1;
  }
  if (options.help) {
    out << Usage();
    out.flush();
    return out ? 0 : 1;
  }
  if (options.version) {
    out << kProgram << " " << KESP_IMPORT_VERSION << "\n";
    out.flush();
    return out ? 0 : 1;
  }
  bool done =
      options.explain ? Explain(options, out, messages) : ConvertFiles(options, out, messages);
  return done ? 0 : 1;
}

}  // namespace kesp_import
