#include "import/import_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "import/pattern_explain.h"
#include "import/source_tree.h"
#include "import/taxon_numbering.h"
#include "import/tree_file_writer.h"
#include "import/tree_reader.h"
#include "text/limits.h"

#ifndef KESP_IMPORT_VERSION
#define KESP_IMPORT_VERSION "unknown"
#endif

namespace kesp_import {
namespace {

constexpr char kProgram[] = "kesp-import";

constexpr char kUsage[] =
    "Usage: kesp-import [OPTION]... FILE...\n"
    "       kesp-import --explain TAXA_TABLE PATTERN\n"
    "Convert bootstrap or jackknife trees written by other programs (Newick or NEXUS, with\n"
    "names, branch lengths and support values) into a tree file that KESP reads: taxa as\n"
    "numbers 1..n, one replicate comment per replicate, CR LF line ends.\n"
    "\n"
    "  -o, --output FILE   write the tree file to FILE (default, or -: standard output)\n"
    "      --per-file      each FILE is one replicate; its trees are equally good trees\n"
    "                      (default: every tree is a replicate of its own)\n"
    "      --jackknife     mark the replicates as jackknife replicates\n"
    "      --taxa LIST     number the taxa as LIST does (one name per line, or a table\n"
    "                      written by --taxa-out); default: in the order of the first tree\n"
    "      --taxa-out FILE write the numbering to FILE as NUMBER<TAB>NAME lines\n"
    "      --explain TAXA_TABLE PATTERN\n"
    "                      show the names on each side of a pattern from a KESP report\n"
    "  -h, --help          show this help and exit\n"
    "      --version       show the version and exit\n"
    "\n"
    "FILE - reads the standard input. Every tree must hold the same taxa; KESP reads at\n"
    "most 100. Exit status: 0 when the tree file was written, 1 on any error.\n";

// Takes the value of an option that needs one: "--taxa=F", or the next argument.
bool TakeValue(const std::vector<std::string>& args, std::size_t* k, const std::string& name,
               std::string* value, std::string* error) {
  const std::string& arg = args[*k];
  if (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
      arg[name.size()] == '=') {
    *value = arg.substr(name.size() + 1);
    return true;
  }
  if (*k + 1 >= args.size()) {
    *error = "option " + name + " needs a value";
    return false;
  }
  *k += 1;
  *value = args[*k];
  return true;
}

bool Matches(const std::string& arg, const std::string& name) {
  return arg == name || (arg.size() > name.size() && arg.compare(0, name.size(), name) == 0 &&
                         arg[name.size()] == '=');
}

// Writes text to path whole; false with the system's reason in *error.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  int reason = errno;
  if (std::fclose(file) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) *error = std::strerror(reason);
  return written;
}

struct Messages {
  std::ostream& err;
  bool Fail(const std::string& text) {
    err << kProgram << ": " << text << "\n";
    return false;
  }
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

bool Convert(const ImportOptions& options, std::ostream& out, Messages& messages) {
  std::vector<SourceFile> files;
  for (const std::string& path : options.files) {
    SourceFile file;
    file.path = path;
    std::string text, error;
    if (!ReadWholeFile(path, &text, &error)) return messages.Fail(path + ": cannot read: " + error);
    if (!ReadTreeText(text, &file, &error)) return messages.Fail(path + ": " + error);
    if (file.trees.empty()) return messages.Fail(path + ": no trees found");
    files.push_back(std::move(file));
  }

  TaxonNumbering numbering;
  std::string error;
  std::string numberingSource;  // the file whose taxa count is held against KESP's limit
  if (!options.taxaPath.empty()) {
    std::string text;
    if (!ReadWholeFile(options.taxaPath, &text, &error)) {
      return messages.Fail(options.taxaPath + ": cannot read: " + error);
    }
    if (!NumberFromList(text, "the taxa list " + options.taxaPath, &numbering, &error)) {
      return messages.Fail(options.taxaPath + ": " + error);
    }
    numberingSource = options.taxaPath;
  } else {
    const SourceFile& first = files.front();
    if (!NumberFromTree(first.trees.front(), "the first tree of " + first.path, &numbering,
                        &error)) {
      return messages.Fail(first.path + ": tree 1: " + error);
    }
    numberingSource = first.path;
  }
  if (numbering.names.size() > static_cast<std::size_t>(kesp::MaxTaxa)) {
    return messages.Fail(numberingSource + ": " + std::to_string(numbering.names.size()) +
                         " taxa; KESP reads at most " + std::to_string(kesp::MaxTaxa) + " taxa");
  }

  std::vector<Replicate> replicates;
  std::size_t treeTotal = 0;
  for (const SourceFile& file : files) {
    if (options.perFile) replicates.emplace_back();
    for (std::size_t t = 0; t < file.trees.size(); ++t) {
      if (!CheckTreeTaxa(numbering, file.trees[t], &error)) {
        return messages.Fail(file.path + ": tree " + std::to_string(t + 1) + " " + error);
      }
      if (!options.perFile) replicates.emplace_back();
      replicates.back().push_back(DescribeTree(numbering, file.trees[t]));
      ++treeTotal;
    }
  }
  // KESP's table of tree weights also holds the closing semicolon.
  if (treeTotal > static_cast<std::size_t>(kesp::MaxTrees - 1)) {
    return messages.Fail(std::to_string(treeTotal) + " trees; KESP reads at most " +
                         std::to_string(kesp::MaxTrees - 1) + " trees");
  }

  std::string treeFile = FormatTreeFile(numbering, replicates, options.jackknife);
  if (!options.taxaOutPath.empty() &&
      !WriteWholeFile(options.taxaOutPath, FormatTaxaTable(numbering), &error)) {
    return messages.Fail(options.taxaOutPath + ": cannot write: " + error);
  }
  if (!options.outputPath.empty() && options.outputPath != "-") {
    if (!WriteWholeFile(options.outputPath, treeFile, &error)) {
      return messages.Fail(options.outputPath + ": cannot write: " + error);
    }
    return true;
  }
  out.write(treeFile.data(), static_cast<std::streamsize>(treeFile.size()));
  out.flush();
  if (!out) return messages.Fail("standard output: write failed");
  return true;
}

}  // namespace

bool ParseImportOptions(const std::vector<std::string>& args, ImportOptions* options,
                        std::string* error) {
  *options = ImportOptions{};
  bool optionsEnded = false;
  for (std::size_t k = 0; k < args.size(); ++k) {
    const std::string& arg = args[k];
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      options->files.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--version") {
      options->version = true;
    } else if (arg == "--per-file") {
      options->perFile = true;
    } else if (arg == "--jackknife") {
      options->jackknife = true;
    } else if (arg == "-o") {
      if (!TakeValue(args, &k, "-o", &options->outputPath, error)) return false;
    } else if (Matches(arg, "--output")) {
      if (!TakeValue(args, &k, "--output", &options->outputPath, error)) return false;
    } else if (Matches(arg, "--taxa")) {
      if (!TakeValue(args, &k, "--taxa", &options->taxaPath, error)) return false;
    } else if (Matches(arg, "--taxa-out")) {
      if (!TakeValue(args, &k, "--taxa-out", &options->taxaOutPath, error)) return false;
    } else if (arg == "--explain") {
      if (k + 2 >= args.size()) {
        *error = "option --explain needs a taxa table and a pattern";
        return false;
      }
      options->explain = true;
      options->explainTable = args[k + 1];
      options->explainPattern = args[k + 2];
      k += 2;
    } else if (arg.size() > 2 && arg[0] == '-' && arg[1] == 'o') {
      options->outputPath = arg.substr(2);  // -oFILE
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  if (options->help || options->version) return true;
  if (options->explain) {
    if (!options->files.empty() || options->perFile || options->jackknife ||
        !options->outputPath.empty() || !options->taxaPath.empty() ||
        !options->taxaOutPath.empty()) {
      *error = "--explain takes no tree files and no other options";
      return false;
    }
    return true;
  }
  if (options->files.empty()) {
    *error = "no tree file given";
    return false;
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
    out << kUsage;
    out.flush();
    return out ? 0 : 1;
  }
  if (options.version) {
    out << kProgram << " " << KESP_IMPORT_VERSION << "\n";
    out.flush();
    return out ? 0 : 1;
  }
  bool done = options.explain ? Explain(options, out, messages) : Convert(options, out, messages);
  return done ? 0 : 1;
}

}  // namespace kesp_import
