// The finished kesp-support job that its outputs are made of, and how they name the taxa of a
// side of a pattern.
#ifndef KESP_SUPPORT_SUPPORT_JOB_H_
#define KESP_SUPPORT_SUPPORT_JOB_H_

#include <string>

#include "import/conversion.h"
#include "import/taxon_numbering.h"
#include "support/report_reader.h"
#include "support/sampling.h"

namespace kesp_support {

// The finished job that the outputs describe.
struct SupportJob {
  const kesp_import::Conversion* conversion = nullptr;
  const Report* report = nullptr;
  std::string reportText;  // the report as kesp wrote it
  bool rooted = false;
  bool figure = true;      // PREFIX.svg is written (--no-figure leaves it out)
  bool cladogram = false;  // the figure draws every branch one step long (--cladogram)
  std::string title;       // the figure's title: BEST's file name
  std::string reportPath;  // the report's file in the private folder, moved to PREFIX.report.txt
  std::string tablePath;   // the conflicts table written there by WriteConflictTable, or empty
  Sampling sampling = Sampling::Bootstrap;  // what the trees are, as the figure calls them
};

// The smaller side of a pattern over the numbering ('1' side on a tie) as "Ana, Bo" (each
// name a Cell), and which side that is ('1' or '0').
std::string SmallerSide(const kesp_import::TaxonNumbering& numbering, const std::string& pattern,
                        char* side);

// A name as the tables and lines that join names with ", " show it: as ShownName shows it (a
// tab as \t), and in single quotes, a quote inside doubled, when it holds ", " or begins with
// a quote (' or "), so that the names of a cell split one way only and no cell begins with
// the quote of a spreadsheet or read.delim.
std::string Cell(const std::string& text);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SUPPORT_JOB_H_
