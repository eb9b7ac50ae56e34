#include "text/text_file.h"

#include <cstring>
#include <utility>

#include "text/file_system.h"
#include "text/io_status.h"
#include "text/number_format.h"
#include "text/write_behind.h"

namespace kesp {
namespace {

// The name a place mark gives the file: the empty name, written to, is the standard output (read
// from, it names no file at all).
constexpr std::string_view StandardOutputName = "standard output";

void Fail(const TextFile& f, int code, const char* operation) {
  SetIoError(code, operation, f.name);
}
void FailWriting(const TextFile& f, int code, const char* operation) {
  const bool standard = f.name.empty() && !f.inMemory;
  SetIoError(code, operation, standard ? StandardOutputName : std::string_view(f.name));
}

bool CanRead(TextFile& f, const char* operation) {
  if (IoStatus() != 0) return false;
  if (f.mode != FileMode::reading) {
    Fail(f, IoNotOpenForReading, operation);
    return false;
  }
  return true;
}

bool CanWrite(TextFile& f, const char* operation) {
  if (IoStatus() != 0) return false;
  if (f.mode != FileMode::writing) {
    FailWriting(f, IoNotOpenForWriting, operation);
    return false;
  }
  return true;
}

// Makes the read buffer hold a byte when the system has one; false at the physical end or
// after a failed read (its code then pending).
bool Fill(TextFile& f, const char* operation) {
  if (f.position < f.filled) return true;
  if (f.physicalEnd) return false;
  SettleWrites();
  long got = f.system->Read(f.handle, f.buffer.data(), f.buffer.size());
  f.position = 0;
  f.filled = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got > 0) return true;
  f.physicalEnd = true;
  if (got < 0) Fail(f, static_cast<int>(-got), operation);
  return false;
}

// The next byte (0..255), or -1 at the end of the data: a 26 or the physical end.
int Peek(TextFile& f, const char* operation) {
  if (!Fill(f, operation)) return -1;
  unsigned char c = static_cast<unsigned char>(f.text[f.position]);
  return c == EndOfData ? -1 : c;
}

// Passes the text held back for a file on the system to it. Written behind, the text is
// handed to the writer once the chunks handed before are written, and waited for: its failure
// is this operation's own.
void WriteOut(TextFile& f, const char* operation) {
  if (f.behind != nullptr) {
    SettleWrites();
    if (f.filled == 0) return;
    // Nothing is outstanding now, so the writer takes the chunk.
    if (f.behind->Hand(f.buffer, f.filled, operation)) {
      f.filled = 0;
      const WriteFailure failure = f.behind->Await();
      if (failure.code != 0) FailWriting(f, failure.code, operation);
      return;
    }
  }
  if (f.filled == 0) return;
  int code = f.system->Write(f.handle, f.buffer.data(), f.filled);
  f.filled = 0;
  if (code != 0) FailWriting(f, code, operation);
}

// The full buffer of a file written behind handed to its writer, the write in `operation`
// going on with a free one; a chunk handed before that failed ends the run (text_file.h).
void HandOut(TextFile& f, const char* operation) {
  if (f.filled == 0) return;
  if (Env().writtenBehind != &f) SettleWrites();  // another file's chunks go first
  while (!f.behind->Hand(f.buffer, f.filled, operation)) {
    Env().writtenBehind = &f;
    text_file_detail::SettleWritesSlow();  // ends the run with the failed chunk's stop
  }
  f.filled = 0;
  Env().writtenBehind = &f;
}

// Ends the writer of a file written behind; the chunks it holds are written first.
void EndWritingBehind(TextFile& f) {
  if (f.behind == nullptr) return;
  if (Env().writtenBehind == &f) Env().writtenBehind = nullptr;
  f.behind->Stop();
  f.behind.reset();
}

void ToStandardOutput(const TextFile& f, std::string_view text, const char* operation) {
  SettleWrites();
  if (Env().standardOutput != nullptr) {
    Env().standardOutput->WriteStandardOutput(text);
    return;
  }
  int code = WriteAll(1, text.data(), text.size());
  if (code != 0) FailWriting(f, code, operation);
}

// One write operation's text: to memory, to the standard output at once, or held back.
void Put(TextFile& f, std::string_view text, const char* operation) {
  if (f.memoryOpen) {
    f.memory.append(text);
  } else if (f.standardStream) {
    ToStandardOutput(f, text, operation);
  } else {
    if (f.filled + text.size() > WriteBufferSize) {
      if (f.behind != nullptr) {
        HandOut(f, operation);
      } else {
        WriteOut(f, operation);
      }
      if (IoStatus() != 0) return;
    }
    if (text.size() >= WriteBufferSize) {
      SettleWrites();  // written from here, behind the chunks handed
      int code = f.system->Write(f.handle, text.data(), text.size());
      if (code != 0) FailWriting(f, code, operation);
      return;
    }
    std::memcpy(f.buffer.data() + f.filled, text.data(), text.size());
    f.filled += text.size();
  }
}

// Writes out and closes whatever the file is open on; the file is closed afterwards even when
// that fails (the failure's code then pending).
void CloseOpen(TextFile& f, const char* operation) {
  if (!f.memoryOpen && !f.standardStream && f.handle >= 0) {
    if (f.mode == FileMode::writing) WriteOut(f, operation);
    EndWritingBehind(f);
    int code = f.system->CloseHandle(f.handle);
    if (code != 0) Fail(f, code, operation);
  }
  f.mode = FileMode::closed;
  f.handle = -1;
  f.memoryOpen = false;
  f.standardStream = false;
  f.text = nullptr;
  f.position = 0;
  f.filled = 0;
  f.physicalEnd = false;
}

void EnsureBuffer(TextFile& f) {
  if (f.buffer.size() < ReadBufferSize) f.buffer.resize(ReadBufferSize);
}

// The bytes of p[0..n) before the first 13, 10 or 26: memchr finds the CR that ends most
// lines, and then looks for the other two in front of it.
std::size_t SpanOfLineText(const char* p, std::size_t n) {
  auto before = [p](char c, std::size_t limit) {
    const void* at = std::memchr(p, c, limit);
    return at ? static_cast<std::size_t>(static_cast<const char*>(at) - p) : limit;
  };
  std::size_t k = before('\r', n);
  k = before('\n', k);
  return before(EndOfData, k);
}

// Skips the separators in front of a number and takes its text (at most `limit` characters
// of codes above 32). Gives the length; 0 at the end of the data.
int ReadNumberText(TextFile& f, char* out, int limit, const char* operation) {
  // A number whose text ends inside the read buffer is taken there at once.
  if (IoStatus() == 0 && f.position < f.filled) {
    const char* p = f.text;
    std::size_t i = f.position;
    const std::size_t n = f.filled;
    while (i < n && static_cast<unsigned char>(p[i]) <= ' ' && p[i] != EndOfData) ++i;
    const std::size_t start = i;
    const std::size_t most = static_cast<std::size_t>(limit);
    const auto printable = [p](std::size_t k) { return static_cast<unsigned char>(p[k]) > ' '; };
    while (i < n && i - start < most && printable(i)) ++i;
    if (i < n || i - start == most) {
      std::memcpy(out, p + start, i - start);
      f.position = i;
      return static_cast<int>(i - start);
    }
  }
  int c;
  while ((c = Peek(f, operation)) >= 0 && c <= ' ') ++f.position;
  int length = 0;
  while (length < limit && (c = Peek(f, operation)) > ' ') {
    out[length++] = static_cast<char>(c);
    ++f.position;
  }
  return IoStatus() == 0 ? length : 0;
}

}  // namespace

TextFile::TextFile() = default;

TextFile::~TextFile() {
  EndWritingBehind(*this);
}

void Forget(TextFile& f) {
  EndWritingBehind(f);
  f.name.clear();
  f.mode = FileMode::closed;
  f.inMemory = false;
  f.standardStream = false;
  f.handle = -1;
  f.system = nullptr;
  ByteBuffer().swap(f.buffer);
  f.position = 0;
  f.filled = 0;
  f.physicalEnd = false;
  std::string().swap(f.memory);
  f.memoryOpen = false;
  f.text = nullptr;
}

int LockFile(const std::string& name) {
  SettleWrites();
  return CurrentFileSystem().Lock(name);
}

void Bind(TextFile& f, std::string_view name) {
  f.name.assign(name);
  f.inMemory = false;
}

void BindMemory(TextFile& f, std::string_view label) {
  f.name.assign(label);
  f.inMemory = true;
}

void OpenRead(TextFile& f) {
  SettleWrites();
  if (f.mode != FileMode::closed) CloseOpen(f, "OpenRead");
  if (f.inMemory) {
    f.memoryOpen = true;
    f.text = f.memory.data();
    f.filled = f.memory.size();
    f.physicalEnd = true;
    f.mode = FileMode::reading;
    return;
  }
  if (f.name.empty()) {  // the standard input holds the typed answers
    Fail(f, IoFileNotFound, "OpenRead");
    return;
  }
  f.system = &CurrentFileSystem();
  int handle = -1;
  int code = f.system->OpenForReading(f.name, handle);
  if (code != 0) {
    Fail(f, code, "OpenRead");
    return;
  }
  EnsureBuffer(f);
  f.handle = handle;
  f.text = f.buffer.data();
  f.mode = FileMode::reading;
}

void OpenWrite(TextFile& f) {
  SettleWrites();
  if (f.mode != FileMode::closed) CloseOpen(f, "OpenWrite");
  if (f.inMemory) {
    f.memory.clear();
    f.memoryOpen = true;
    f.mode = FileMode::writing;
    return;
  }
  if (f.name.empty()) {
    f.standardStream = true;
    f.mode = FileMode::writing;
    return;
  }
  f.system = &CurrentFileSystem();
  int handle = -1;
  int code = f.system->CreateForWriting(f.name, handle);
  if (code != 0) {
    FailWriting(f, code, "OpenWrite");
    return;
  }
  EnsureBuffer(f);
  f.handle = handle;
  f.mode = FileMode::writing;
}

void Close(TextFile& f) {
  SettleWrites();
  if (f.mode == FileMode::closed) {
    FailWriting(f, IoNotOpen, "Close");
    return;
  }
  CloseOpen(f, "Close");
}

void Erase(TextFile& f) {
  SettleWrites();
  if (f.inMemory) {
    f.memory.clear();
    return;
  }
  int code = CurrentFileSystem().Remove(f.name);
  if (code != 0) Fail(f, code, "Erase");
}

void Flush(TextFile& f) {
  SettleWrites();
  if (f.mode == FileMode::writing && !f.memoryOpen && !f.standardStream) WriteOut(f, "Flush");
}

int ReadStringInto(TextFile& f, char* out, int maxLength) {
  if (!CanRead(f, "ReadString")) return 0;
  int count = 0;
  while (count < maxLength && Fill(f, "ReadString")) {
    const char* p = f.text + f.position;
    std::size_t room = f.filled - f.position;
    if (room > static_cast<std::size_t>(maxLength - count))
      room = static_cast<std::size_t>(maxLength - count);
    std::size_t k = SpanOfLineText(p, room);
    std::memcpy(out + count, p, k);
    count += static_cast<int>(k);
    f.position += k;
    if (k < room) break;  // in front of a line end or a 26
  }
  return count;
}

std::string ReadString(TextFile& f, int maxLength) {
  std::string result;
  char chunk[512];
  for (;;) {
    int want = maxLength - static_cast<int>(result.size());
    if (want > static_cast<int>(sizeof chunk)) want = sizeof chunk;
    int got = ReadStringInto(f, chunk, want);
    result.append(chunk, static_cast<std::size_t>(got));
    if (got < want || want <= 0) return result;
  }
}

void SkipLine(TextFile& f) {
  if (!CanRead(f, "SkipLine")) return;
  // Most lines are skipped right at their CR LF.
  if (f.position + 1 < f.filled && f.text[f.position] == '\r' && f.text[f.position + 1] == '\n') {
    f.position += 2;
    return;
  }
  while (Fill(f, "SkipLine")) {
    const char* p = f.text;
    std::size_t i = f.position + SpanOfLineText(p + f.position, f.filled - f.position);
    f.position = i;
    if (i == f.filled) continue;
    char c = p[i];
    if (c == EndOfData) return;
    ++f.position;
    if (c == '\r' && Fill(f, "SkipLine") && f.text[f.position] == '\n') ++f.position;
    return;
  }
}

std::int32_t ReadInteger(TextFile& f) {
  if (!CanRead(f, "ReadInteger")) return 0;
  char text[MaxIntegerText];
  int length = ReadNumberText(f, text, MaxIntegerText, "ReadInteger");
  if (length == 0) return 0;
  std::int32_t value = 0;
  if (!ParseInteger(std::string_view(text, static_cast<std::size_t>(length)), value)) {
    Fail(f, IoInvalidNumber, "ReadInteger");
    return 0;
  }
  return value;
}

double ReadReal(TextFile& f) {
  if (!CanRead(f, "ReadReal")) return 0.0;
  // The floating form, whole inside the read buffer, is read where it stands.
  std::size_t i = f.position;
  while (i < f.filled && static_cast<unsigned char>(f.text[i]) <= ' ' && f.text[i] != EndOfData)
    ++i;
  if (i < f.filled) {
    const std::size_t length = f.text[i] == '+' || f.text[i] == '-' ? 17 : 16;
    double value = 0.0;
    if (i + length < f.filled && static_cast<unsigned char>(f.text[i + length]) <= ' ' &&
        ParseFloatingForm(std::string_view(f.text + i, length), value)) {
      f.position = i + length;
      return value;
    }
  }
  char text[MaxRealText];
  int length = ReadNumberText(f, text, MaxRealText, "ReadReal");
  if (length == 0) return 0.0;
  double value = 0.0;
  if (!ParseReal(std::string_view(text, static_cast<std::size_t>(length)), value)) {
    Fail(f, IoInvalidNumber, "ReadReal");
    return 0.0;
  }
  return value;
}

std::string_view PeekBuffered(TextFile& f) {
  if (!CanRead(f, "ReadChar") || !Fill(f, "ReadChar")) return {};
  return std::string_view(f.text + f.position, f.filled - f.position);
}

namespace text_file_detail {

char ReadCharSlow(TextFile& f) {
  if (!CanRead(f, "ReadChar")) return EndOfData;
  int c = Peek(f, "ReadChar");
  if (c < 0) return EndOfData;
  ++f.position;
  return static_cast<char>(c);
}

bool AtEolnSlow(TextFile& f) {
  if (!CanRead(f, "AtEoln")) return true;
  int c = Peek(f, "AtEoln");
  return c < 0 || c == '\r' || c == '\n';
}

bool AtEofSlow(TextFile& f) {
  if (!CanRead(f, "AtEof")) return true;
  return Peek(f, "AtEof") < 0;
}

void SettleWritesSlow() {
  const int code = AwaitWrittenBehind();
  if (code != 0) ErrorStop(code);
}

}  // namespace text_file_detail

void WriteString(TextFile& f, std::string_view text) {
  if (CanWrite(f, "WriteString")) Put(f, text, "WriteString");
}

void WriteChar(TextFile& f, char c) {
  if (CanWrite(f, "WriteChar")) Put(f, std::string_view(&c, 1), "WriteChar");
}

void WriteInteger(TextFile& f, std::int64_t value) {
  if (CanWrite(f, "WriteInteger")) Put(f, FormatInteger(value), "WriteInteger");
}

void WriteFixed(TextFile& f, double value, int width, int decimals) {
  if (CanWrite(f, "WriteFixed")) Put(f, FormatFixed(value, width, decimals), "WriteFixed");
}

void WriteFloating(TextFile& f, double value) {
  if (CanWrite(f, "WriteFloating")) Put(f, FormatFloating(value), "WriteFloating");
}

void WriteLineEnd(TextFile& f) {
  if (CanWrite(f, "WriteLineEnd")) Put(f, "\r\n", "WriteLineEnd");
}

bool StartWritingBehind(TextFile& f) {
  if (f.behind != nullptr) return true;
  if (f.mode != FileMode::writing || f.memoryOpen || f.standardStream || f.handle < 0 ||
      f.system == nullptr || f.buffer.size() < WriteBufferSize)
    return false;
  auto behind = std::make_unique<WriteBehind>();
  if (!behind->Start(*f.system, f.handle, WriteBufferSize)) return false;
  f.behind = std::move(behind);
  return true;
}

int AwaitWrittenBehind() {
  TextFile* f = Env().writtenBehind;
  if (f == nullptr) return 0;
  Env().writtenBehind = nullptr;
  if (f->behind == nullptr) return 0;
  const WriteFailure failure = f->behind->Await();
  if (failure.code == 0) return 0;
  f->filled = 0;  // as the failed write out left it: the text behind the chunk is not kept
  FailWriting(*f, failure.code, failure.operation);
  return failure.code;
}

bool TryWriteHeldLine(TextFile& f, std::string_view text) {
  if (IoStatus() != 0 || f.mode != FileMode::writing || f.memoryOpen || f.standardStream)
    return false;
  if (f.buffer.size() < WriteBufferSize || f.filled > WriteBufferSize ||
      text.size() + 2 > WriteBufferSize - f.filled)
    return false;
  char* out = f.buffer.data() + f.filled;
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\r';
  out[text.size() + 1] = '\n';
  f.filled += text.size() + 2;
  return true;
}

char* HeldLineRoom(TextFile& f, std::size_t most) {
  if (IoStatus() != 0 || f.mode != FileMode::writing || f.memoryOpen || f.standardStream)
    return nullptr;
  if (f.buffer.size() < WriteBufferSize || f.filled > WriteBufferSize ||
      most > WriteBufferSize - f.filled)
    return nullptr;
  return f.buffer.data() + f.filled;
}

void KeepHeldLine(TextFile& f, std::size_t length) {
  if (f.buffer.size() < WriteBufferSize || f.filled > WriteBufferSize ||
      length > WriteBufferSize - f.filled)
    StopOnTableIndex("HeldText");
  f.filled += length;
}

}  // namespace kesp
