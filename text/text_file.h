// A TextFile: a named text file of the current directory (or a path), a standard stream, or an
// in-memory text, read and written by lines, characters and numbers.
//
// Line structure: a line ends at CR LF, at a lone CR, or at a lone LF; every line end written
// is CR LF. The character 26 marks the end of the data: reads stop in front of it and AtEof is
// true there; the physical end of the file has the same effect.
//
// Every operation leaves the I/O status (io_status.h; what acts while a code is pending is the
// rule of environment.h). None of them stops the run by itself: a caller that guards an
// operation calls CheckIo() right after it (but see "Written behind" below).
//
// The empty name stands for the standard output when opened for writing (its text goes to the
// environment's standard output: the console in a run); opened for reading it fails with code
// 2, since the standard input holds the typed answers.
#ifndef KESP_TEXT_TEXT_FILE_H_
#define KESP_TEXT_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "text/byte_buffer.h"
#include "text/environment.h"
#include "text/file_system.h"
#include "text/io_status.h"

namespace kesp {

class WriteBehind;

constexpr char EndOfData = 26;  // character 26: end of the data

enum class FileMode { closed, reading, writing };

// One text file of the run. Neither copied nor moved: `text` points into the file's own buffer
// or memory while it is open.
struct TextFile {
  TextFile();
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();  // a writer thread of the file's own is ended, its chunks written first

  std::string name;  // bound name
  FileMode mode = FileMode::closed;
  bool inMemory = false;        // bound with BindMemory: the text lives in `memory`
  bool standardStream = false;  // open on the standard output
  int handle = -1;
  FileSystem* system = nullptr;         // the system it was opened on
  ByteBuffer buffer;                    // read buffer, or text held back for writing
  std::size_t position = 0;             // next unread byte of `buffer`
  std::size_t filled = 0;               // bytes of `buffer` holding data
  bool physicalEnd = false;             // the system has no more bytes to give
  std::string memory;                   // contents of an in-memory file
  bool memoryOpen = false;              // open on `memory` (reading it, or appending to it)
  const char* text = nullptr;           // bytes being read: buffer.data() or memory.data()
  std::unique_ptr<WriteBehind> behind;  // while written behind: the writer thread and its ring
};

// Size of the read buffer of a file on the system, and of the text held back for writing.
constexpr std::size_t ReadBufferSize = 256 * 1024;
constexpr std::size_t WriteBufferSize = 64 * 1024;

// Makes `f` a closed file bound to nothing, as new; an open one is let go without a system
// operation (for a harness whose run ended on a stop with files open).
void Forget(TextFile& f);
// LockFile: takes an exclusive advisory lock on the file `name` on the environment's file
// system, created empty when missing (an existing file keeps its text), and holds it until the
// process ends, whatever the program does with the name meanwhile (re-creating or erasing the
// file). Gives 0 when taken, also when the file system keeps no locks; IoLocked when another
// process holds the lock; the system's code when the file cannot be opened. A lock dies with
// the process that held it, so a file left behind by a stopped run holds none. Sets no status.
int LockFile(const std::string& name);

// Attaches a name and leaves the file closed; an open file is not closed first and stays
// usable (the ReportFile bound anew while open on the standard output). No status.
void Bind(TextFile& f, std::string_view name);
// Attaches an in-memory text: OpenWrite empties it, OpenRead reads it from the start (it must
// not change while it is read). Used for the cluster lines of each tree and by tests; `label`
// names it in place marks. No status.
void BindMemory(TextFile& f, std::string_view label);

// The place mark of a failure names the operation and the bound name ("OpenRead boot.tre"), or
// "standard output" for the empty name written to or closed.
// OpenRead: closes first when open, then reads from the beginning. Fails with 2 (also for the
// empty name), 3, 4, 5 (also for a directory) or the system's code; the file stays closed.
void OpenRead(TextFile& f);
// OpenWrite: closes first when open, then creates or empties the file; the empty name writes
// to the standard output. Fails as OpenRead; the file stays closed.
void OpenWrite(TextFile& f);
// Close: writes out held-back text and closes (the standard output stays usable); 103 when
// not open, 101 or the system's code when the text cannot be written out (closed all the same).
void Close(TextFile& f);
// Erase: deletes the file of the bound name (an in-memory text is emptied); 2, 3, 5 or the
// system's code when it cannot. The program erases only closed files.
void Erase(TextFile& f);
// Flush: writes out held-back text of a file open for writing, also while a code is pending
// (the stops call it for the report); 101 or the system's code on failure. Else nothing.
void Flush(TextFile& f);

// Reading: 104 when the file is not open for reading; a failed system read leaves its code and
// counts as the end of the data. While a code is pending (or after 104) ReadChar gives 26,
// ReadString "", the number reads 0, AtEoln and AtEof true, and nothing is consumed.
// A line end is CR LF, a lone CR or a lone LF; only ReadChar gives its characters.
// ReadString: up to maxLength characters, stopping in front of a line end or a 26.
std::string ReadString(TextFile& f, int maxLength);
// ReadStringInto: ReadString into `out` (room for maxLength characters, no terminator added);
// gives the count. Allocates nothing.
int ReadStringInto(TextFile& f, char* out, int maxLength);
// ReadChar: the next character unchanged (13 then 10 at CR LF); 26 at the end of the data,
// again and again, without moving on.
inline char ReadChar(TextFile& f);
// SkipLine: to just after the next line end, or in front of the 26 or the physical end.
void SkipLine(TextFile& f);
// ReadInteger: skips codes 0-32 but 26, takes up to 32 characters above 32 and gives their
// value: optional sign, decimal digits or '$' and hex digits, 32 bits. Empty text at the end
// of the data gives 0 with status 0; a bad text is consumed and gives 0 with 106.
std::int32_t ReadInteger(TextFile& f);
// ReadReal: likewise with up to 64 characters of real-number text (number_format.h).
double ReadReal(TextFile& f);
// PeekBuffered: the unread bytes now in the read buffer, as they stand (a 26 among them ends
// the data there), after one system read when none is left; empty at the physical end, while
// a code is pending (a failed read leaves its code) and after 104. Consumes nothing;
// Consume(f, n) then passes over n of them. For scans that take the text in bulk.
std::string_view PeekBuffered(TextFile& f);
// HeldUnread: the unread bytes the read buffer (or the in-memory text) holds now, as they
// stand: a 26 among them and what lies behind it are given too, and after the data's end
// the 26 stays first. Empty when the file is not open for reading and when every held byte
// is read. No system read; the I/O status is neither looked at nor changed; consumes
// nothing. Consume(f, n) then passes over n of them. For a look at text already read in:
// after ReadString(f, 5) of "tree t1 = (1,(2,3));" CR LF it gives "t1 = (1,(2,3));" CR LF.
inline std::string_view HeldUnread(const TextFile& f);
inline void Consume(TextFile& f, std::size_t n);
// AtEoln: the next character is 13, 10 or 26, or the data has ended. Consumes nothing.
inline bool AtEoln(TextFile& f);
// AtEof: the next character is 26, or the data has ended. Consumes nothing.
inline bool AtEof(TextFile& f);

// Writing: 105 when the file is not open for writing; nothing while a code is pending. Text
// for a disk file is held back and written out when the buffer is full, at Flush and at
// Close (101 or the system's code when the disk takes fewer bytes); the standard output gets
// the text of each operation at its end.
void WriteString(TextFile& f, std::string_view text);  // unchanged, no leading blanks
void WriteChar(TextFile& f, char c);
// No run writes a number through the next three (the report and the store form their text
// with number_format.h and write it as a string); the text layer's tests and fuzz model, and
// the reference collation of conflict_collation_test.cc, write number forms with them.
void WriteInteger(TextFile& f, std::int64_t value);                   // "-12"
void WriteFixed(TextFile& f, double value, int width, int decimals);  // "   58.13"
void WriteFloating(TextFile& f, double value);                        // " 5.0000000000E-01"
void WriteLineEnd(TextFile& f);                                       // 13 and 10
// WriteString(f, text) and WriteLineEnd(f) in one copy, when neither would write anything out
// nor fail: no code pending, a disk file open for writing, and both fitting in the text held
// back. True when written; false, with nothing done, otherwise (the two writes then do it).
bool TryWriteHeldLine(TextFile& f, std::string_view text);
// Room in the text held back to form a line of at most `most` bytes in place, its line end
// included, where TryWriteHeldLine would surely take it: no code pending, a disk file open for
// writing, `most` bytes fitting. Gives where the line goes, or nullptr with nothing done (the
// ordinary writes then take the line). KeepHeldLine then counts the `length` bytes formed there
// (at most `most`, checked), as TryWriteHeldLine counts its line; no other write comes between.
char* HeldLineRoom(TextFile& f, std::size_t most);
void KeepHeldLine(TextFile& f, std::size_t length);

// Written behind: a disk file open for writing may have its held-back text written by a
// thread of its own (write_behind.h). Where the text would be written out, the full buffer is
// handed to the writer instead and the file goes on with a free buffer of the writer's ring; the
// writer makes the same Write calls, with the same bytes and chunk boundaries, in the same
// order, as the file would have made itself (the text of Flush and Close too; a text of
// WriteBufferSize or more, written straight from the caller, is written after the chunks
// handed, by the calling thread).
//
// The rule: nothing observable follows a write before the writer has written every chunk
// handed. Every operation of this layer other than the buffered writes of the file itself (any
// open, close, erase, flush, system read, standard-output write of any file, the stops) and
// every operation of the console calls SettleWrites() first; the run itself does nothing else
// that shows. Where a chunk failed, that is learnt there, or when the next chunk is handed: the
// file is left as the failed write out leaves it (nothing held back, the code and the
// operation of the write that handed the chunk pending, "Runtime error 101 at WriteString
// r.txt"), and the run ends at once with the ErrorStop, as the guarded write whose chunk it was
// would have ended it. So only a file whose every write is guarded (the report) is written
// behind, and only one file has chunks outstanding at a time (handing a chunk settles another
// file's first). A break noticed, or another error stopped at, after a failed chunk was handed
// ends with that chunk's failure instead.
//
// StartWritingBehind: true when the writer of `f` runs (also when it ran already); false, with
// the file as it was, for a file in memory or on the standard output, one not open for
// writing, under a harness's own process end (the thread would outlive a run it ended), or
// when no thread can be started. The writer ends when the file is closed or reopened.
bool StartWritingBehind(TextFile& f);
inline bool WritingBehind(const TextFile& f) {
  return f.behind != nullptr;
}
// Waits until the writer has written every chunk handed; a failed chunk ends the run as above.
inline void SettleWrites();
// For the stops: SettleWrites, but a failed chunk only leaves the file and the status as above
// and gives its code (0 when none failed).
int AwaitWrittenBehind();

// Fast paths: a byte already in the read buffer and no code pending. The rest is done by the
// out-of-line operations.
namespace text_file_detail {
char ReadCharSlow(TextFile& f);
bool AtEolnSlow(TextFile& f);
bool AtEofSlow(TextFile& f);
void SettleWritesSlow();
inline bool Ready(const TextFile& f) {
  return f.position < f.filled && f.mode == FileMode::reading && IoStatus() == 0;
}
}  // namespace text_file_detail

inline char ReadChar(TextFile& f) {
  if (text_file_detail::Ready(f) && f.text[f.position] != EndOfData) return f.text[f.position++];
  return text_file_detail::ReadCharSlow(f);
}
inline std::string_view HeldUnread(const TextFile& f) {
  if (f.mode != FileMode::reading || f.text == nullptr || f.position >= f.filled) return {};
  return std::string_view(f.text + f.position, f.filled - f.position);
}
inline void Consume(TextFile& f, std::size_t n) {
  f.position += n < f.filled - f.position ? n : f.filled - f.position;
}
inline bool AtEoln(TextFile& f) {
  if (!text_file_detail::Ready(f)) return text_file_detail::AtEolnSlow(f);
  char c = f.text[f.position];
  return c == '\r' || c == '\n' || c == EndOfData;
}
inline void SettleWrites() {
  if (Env().writtenBehind != nullptr) text_file_detail::SettleWritesSlow();
}
inline bool AtEof(TextFile& f) {
  if (!text_file_detail::Ready(f)) return text_file_detail::AtEofSlow(f);
  return f.text[f.position] == EndOfData;
}

}  // namespace kesp

#endif  // KESP_TEXT_TEXT_FILE_H_
