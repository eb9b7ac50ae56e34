// Output files written whole or not at all, and the check that no two files of a command are
// the same file.
#ifndef KESP_IMPORT_OUTPUT_FILES_H_
#define KESP_IMPORT_OUTPUT_FILES_H_

#include <mutex>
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

// Writes every output whole or not at all. Each output's place is looked at first, links
// followed: a folder, or a name lstat cannot look at, fails before anything is written. A
// device, a FIFO, a socket or a descriptor of this process (/dev/stdout, /dev/fd/N), or a link
// to one, is then written in place, in order, so that its write error leaves every file as it
// was. A regular file or a free name is written to a temporary file (in tempDir, or beside the
// file when tempDir is empty or the name is a link, so that a link stays a link and its target
// gets the new text), and only when all are written renamed into place; `files`, when given,
// is held from the first temporary to the last rename (not while a FIFO waits for its reader).
// On failure no file is changed, no temporary stays, and *error reads "PATH: cannot write:
// REASON".
// Each older file is kept under another name until the last rename is done, and a rename
// that fails puts back every file renamed before it (a name that was free is freed again).
// With a tempDir, the older regular file of a name given as is is moved into it and left there
// for the caller to remove with the folder: a rename onto an existing file makes the file
// system write the new file out at once (some 50 ms for a file of 200 MB), a rename onto a
// free name does not. Otherwise the older file gets a second link beside it (a rename where
// the file system has no links), removed once all are in place; the last file renamed needs
// none.
bool WriteAllOrNothing(const std::vector<PendingOutput>& outputs, const std::string& tempDir,
                       std::string* error, std::mutex* files = nullptr);

}  // namespace kesp_import

#endif  // KESP_IMPORT_OUTPUT_FILES_H_
