// The kesp-import command: its options, and one run from the command line to the converted
// tree file.
#ifndef KESP_IMPORT_IMPORT_COMMAND_H_
#define KESP_IMPORT_IMPORT_COMMAND_H_

#include <ostream>
#include <string>
#include <vector>

namespace kesp_import {

struct ImportOptions {
  std::vector<std::string> files;  // tree files in the order given; "-" is the standard input
  std::string outputPath;          // -o: empty or "-" for the standard output
  std::string taxaPath;            // --taxa: the list that fixes the numbering, or empty
  std::string taxaOutPath;         // --taxa-out: where the numbering table goes, or empty
  bool perFile = false;            // each file is one replicate of equally good trees
  bool jackknife = false;          // replicate comments say jackknife
  std::string splitsOfPath;        // --splits-of: the best tree whose splits are wanted
  std::string splitsOutPath;       // --splits-out: where its split file goes
  long burnin = 0;                 // --burnin: trees dropped at the start of each file
  bool explain = false;            // --explain TABLE PATTERN instead of a conversion
  std::string explainTable;
  std::string explainPattern;
  bool help = false;
  bool version = false;
};

// Reads the arguments after the program name into *options. Returns false with a message in
// *error for an unknown option, an option without its value, or --explain with other work.
bool ParseImportOptions(const std::vector<std::string>& args, ImportOptions* options,
                        std::string* error);

// Runs the command: the converted file on out (or in the -o file), messages on err, each
// beginning "kesp-import: " and naming the file and tree at fault. Returns the exit status:
// 0 when everything was written, 1 otherwise (then no output file is written).
int RunImport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kesp_import

#endif  // KESP_IMPORT_IMPORT_COMMAND_H_
