// Output files written whole or not at all, and the check that no two files of a command are
// the same file.
#ifndef KESP_IMPORT_OUTPUT_FILES_H_
#define KESP_IMPORT_OUTPUT_FILES_H_

#include <string>
#include <utility>
#include <vector>

namespace kesp_import {

struct PendingOutput {
  PendingOutput(std::string path_, std::string text_, std::string written_ = "")
      : path(std::move(path_)), text(std::move(text_)), written(std::move(written_)) {}
  std::string path;  // as the user gave it
  std::string text;
  std::string written;  // when not empty: a whole file in the temporary folder, moved in its place
};

// False, with "FILE is also the tree file"-like text in *error, when an output is the same
// file as another output or as an input: the same name, or (for files that exist) the same
// device and inode, so that a link or another spelling of the path is found too. "-" (the
// standard input or output) is never compared.
struct NamedFile {
  std::string path;
  std::string role;  // "the tree file", "the taxa list", "the output (-o)" ...
};
bool CheckDistinctFiles(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs,
                        std::string* error);

// Writes every output to a temporary file (in tempDir, or beside the output when tempDir is
// empty), and only when all are written renames them into place. On failure no output is
// changed, no temporary stays, and *error reads "PATH: cannot write: REASON". With a tempDir,
// an older regular file of an output's name is first moved into it and left there for the
// caller to remove with the folder: a rename onto an existing file makes the file system
// write the new file out at once (some 50 ms for a file of 200 MB), a rename onto a free
// name does not.
bool WriteAllOrNothing(const std::vector<PendingOutput>& outputs, const std::string& tempDir,
                       std::string* error);

}  // namespace kesp_import

#endif  // KESP_IMPORT_OUTPUT_FILES_H_
