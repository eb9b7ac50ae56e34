// What kesp-support writes under PREFIX, made from the conversion (the best tree, the
// numbering, the splits) and KESP's report read back.
#ifndef KESP_SUPPORT_SUPPORT_OUTPUTS_H_
#define KESP_SUPPORT_SUPPORT_OUTPUTS_H_

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "import/conversion.h"
#include "import/output_files.h"
#include "support/report_reader.h"
#include "support/support_job.h"

namespace kesp_support {

// The report's block of each node of the best tree, found by the node's split (in unrooted
// mode by either side), or nullptr: for leaves, for clades with fewer than two taxa on a side,
// and for branches the report has no block for (each of these named in *warnings).
std::vector<const ReportBlock*> BlocksOfNodes(const SupportJob& job,
                                              std::vector<std::string>* warnings);

// The best tree with each inner branch labelled by its support as the report prints it.
std::string FormatSupportTree(const SupportJob& job, const std::vector<const ReportBlock*>& blocks);

// One row per line of the report's blocks, tab-separated, LF, with a header row:
//   split	line	percent	pattern	side	taxa
//   1	support	95.00	11110000	1	Ana, Bo, Cy, Dee
//   1	conflict	5.000	00110100	1	Cy, Dee, Fin
std::string FormatConflictTable(const SupportJob& job);

// The same table written to the file at path, a megabyte at a time; false with the system's
// reason in *error.
bool WriteConflictTable(const SupportJob& job, const std::string& path, std::string* error);

// The rows of the conflicts table, made over one numbering.
class ConflictRows {
 public:
  explicit ConflictRows(const kesp_import::TaxonNumbering& numbering);
  void Header(std::string* table) const;
  // The rows of one block appended to *table; whenever it holds more than a megabyte,
  // flush(*table) takes it and empties it.
  template <typename Flush>
  void Block(const ReportBlock& block, std::string* table, Flush flush) const;
  // One row appended to *table: number is the block's, kind "support" or "conflict".
  void Row(std::string_view number, std::string_view kind, std::string_view percent,
           std::string_view pattern, std::string* table) const;
  // The same row written at `at`, which has RowBound bytes of room; returns its end.
  std::size_t RowBound(std::string_view number, std::string_view kind, std::string_view percent,
                       std::string_view pattern) const;
  char* PutRow(char* at, std::string_view number, std::string_view kind, std::string_view percent,
               std::string_view pattern) const;

 private:
  std::vector<std::string> cells_;  // per taxon its name as a cell
  std::size_t widest_ = 0;
  // When every cell fits in kSlot - 2 characters: per taxon ", NAME" in a slot of kSlot
  // bytes, copied whole (the row's room has kSlot bytes to spare) and then taken as far as
  // the name goes.
  static constexpr std::size_t kSlot = 16;
  std::vector<std::array<char, kSlot>> slots_;
  std::vector<unsigned char> slotSizes_;
};

// The conflicts table written to a file block by block, a megabyte at a time, as the blocks
// are read; each call false with the system's reason in *error once a write failed.
class ConflictTableFile {
 public:
  explicit ConflictTableFile(const kesp_import::TaxonNumbering& numbering);
  ~ConflictTableFile();
  ConflictTableFile(const ConflictTableFile&) = delete;
  ConflictTableFile& operator=(const ConflictTableFile&) = delete;
  bool Open(const std::string& path, std::string* error);  // the header row goes first
  bool Add(const ReportBlock& block, std::string* error);
  bool Close(std::string* error);

 private:
  bool Flush(std::string* error);
  ConflictRows rows_;
  std::FILE* file_ = nullptr;
  std::string chunk_;
  bool sound_ = true;
  std::string reason_;
};

// One line per inner branch of the best tree, in the split file's order:
//   split 1: 95.00 Ana, Bo, Cy, Dee; strongest conflict 5.000 Cy, Dee, Fin
std::vector<std::string> SummaryLines(const SupportJob& job);

// The files under PREFIX, in the order they are written: PREFIX.report.txt,
// PREFIX.support.tre, PREFIX.conflicts.tsv, PREFIX.taxa and, unless job.figure is false,
// PREFIX.svg. One more output is one more entry.
std::vector<kesp_import::PendingOutput> SupportOutputs(const SupportJob& job,
                                                       const std::string& prefix,
                                                       std::vector<std::string>* warnings);

// The names of those files (the figure's included), for the checks made before anything
// runs.
std::vector<std::string> SupportOutputNames(const std::string& prefix);

}  // namespace kesp_support

#endif  // KESP_SUPPORT_SUPPORT_OUTPUTS_H_
