// A TextFile: a named text file of the current directory (or a path), a standard stream, or an
// in-memory text, read and written by lines, characters and numbers.
//
// Line structure: a line ends at CR LF, at a lone CR, or at a lone LF; every line end written
// is CR LF. The character 26 marks the end of the data: reads stop in front of it and AtEof is
// true there; the physical end of the file has the same effect.
//
// Every operation leaves the I/O status (io_status.h). None of them stops the run by itself:
// a caller that guards an operation calls CheckIo() right after it. While a code is pending,
// reads, writes, SkipLine and the end tests do nothing (ReadChar gives 26, ReadString "", the
// number reads 0, AtEoln/AtEof true); OpenRead, OpenWrite, Close and Erase still act.
//
// The empty name stands for the standard output when opened for writing (its text goes to the
// standard-output channel of the console); opened for reading it fails with code 2, since the
// standard input holds the typed answers.
#ifndef KESP_RUN_TEXT_FILE_H_
#define KESP_RUN_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/io_status.h"

namespace kesp {

constexpr char EndOfData = 26;  // character 26: end of the data

enum class FileMode { closed, reading, writing };

// Where the text of a TextFile bound to the empty name goes when it is opened for writing.
// The console installs itself; without one the text goes to file descriptor 1.
class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  virtual void WriteStandardOutput(std::string_view text) = 0;
};
void SetStandardOutput(StandardOutput* out);

// The system under the TextFiles: the real one is POSIX; tests swap in one that holds files in
// memory or fails a chosen operation with a chosen code.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Each returns 0 or a status code of io_status.h (already converted from errno).
  virtual int OpenForReading(const std::string& name, int& handle) = 0;
  virtual int CreateForWriting(const std::string& name, int& handle) = 0;
  // Read gives the number of bytes read (0 at the end) or -code.
  virtual long Read(int handle, char* buffer, std::size_t size) = 0;
  // Write gives 0 when all bytes were written, else a code (101 for a short write).
  virtual int Write(int handle, const char* data, std::size_t size) = 0;
  virtual int CloseHandle(int handle) = 0;
  virtual int Remove(const std::string& name) = 0;
};
FileSystem& PosixFileSystem();
// Makes `fs` the system of every TextFile opened from now on (nullptr: back to POSIX).
void SetFileSystem(FileSystem* fs);

struct TextFile {
  std::string name;  // bound name
  FileMode mode = FileMode::closed;
  bool inMemory = false;        // bound with BindMemory: the text lives in `memory`
  bool standardStream = false;  // open on the standard output
  int handle = -1;
  FileSystem* system = nullptr;  // the system it was opened on
  std::vector<char> buffer;      // read buffer, or text held back for writing
  std::size_t position = 0;      // next unread byte of `buffer`
  std::size_t filled = 0;        // bytes of `buffer` holding data
  bool physicalEnd = false;      // the system has no more bytes to give
  std::string memory;            // contents of an in-memory file
  bool memoryOpen = false;       // open on `memory` (reading it, or appending to it)
  const char* text = nullptr;    // bytes being read: buffer.data() or memory.data()
};

// Size of the read buffer of a file on the system, and of the text held back for writing.
constexpr std::size_t ReadBufferSize = 256 * 1024;
constexpr std::size_t WriteBufferSize = 64 * 1024;

// Attaches a name and leaves the file closed; an open file is not closed first.
void Bind(TextFile& f, std::string_view name);
// Attaches an in-memory text: OpenWrite empties it, OpenRead reads it from the start. Used for
// the cluster lines of each tree and by tests. `label` names it in place marks.
void BindMemory(TextFile& f, std::string_view label);

void OpenRead(TextFile& f);   // closes first when open; 2/3/4/5/... when it cannot be opened
void OpenWrite(TextFile& f);  // closes first when open; creates or empties the file
void Close(TextFile& f);      // writes out held-back text; 103 when not open
void Erase(TextFile& f);      // deletes the file of the bound name (only closed files)
void Flush(TextFile& f);      // writes out held-back text, the file staying open for writing

// Reading (104 when the file is not open for reading; a failed read leaves the system's code).
// A line end is CR LF, a lone CR or a lone LF; ReadChar alone sees its characters.
std::string ReadString(TextFile& f, int maxLength);  // up to the line end or 26; keeps them
// ReadString into `out` (room for maxLength characters, no terminator added): gives the count.
int ReadStringInto(TextFile& f, char* out, int maxLength);
inline char ReadChar(
    TextFile& f);            // 13 then 10 at CR LF; 26 at the end of the data, again and again
void SkipLine(TextFile& f);  // just after the next line end, or in front of the end of data
std::int32_t ReadInteger(TextFile& f);  // 0 with status 0 at the end of data; 106 bad text
double ReadReal(TextFile& f);           // likewise
inline bool AtEoln(TextFile& f);        // next is 13, 10 or 26, or the end of the data
inline bool AtEof(TextFile& f);         // next is 26, or the end of the data

// Writing (105 when the file is not open for writing; 101 when the disk takes fewer bytes).
void WriteString(TextFile& f, std::string_view text);
void WriteChar(TextFile& f, char c);
void WriteInteger(TextFile& f, std::int64_t value);
void WriteFixed(TextFile& f, double value, int width, int decimals);
void WriteFloating(TextFile& f, double value);
void WriteLineEnd(TextFile& f);

// Fast paths: a byte already in the read buffer and no code pending. The rest is done by the
// out-of-line operations.
namespace text_file_detail {
char ReadCharSlow(TextFile& f);
bool AtEolnSlow(TextFile& f);
bool AtEofSlow(TextFile& f);
inline bool Ready(const TextFile& f) {
  return f.position < f.filled && f.mode == FileMode::reading && IoStatus() == 0;
}
}  // namespace text_file_detail

inline char ReadChar(TextFile& f) {
  if (text_file_detail::Ready(f) && f.text[f.position] != EndOfData) return f.text[f.position++];
  return text_file_detail::ReadCharSlow(f);
}
inline bool AtEoln(TextFile& f) {
  if (!text_file_detail::Ready(f)) return text_file_detail::AtEolnSlow(f);
  char c = f.text[f.position];
  return c == '\r' || c == '\n' || c == EndOfData;
}
inline bool AtEof(TextFile& f) {
  if (!text_file_detail::Ready(f)) return text_file_detail::AtEofSlow(f);
  return f.text[f.position] == EndOfData;
}

}  // namespace kesp

#endif  // KESP_RUN_TEXT_FILE_H_
