#include "text/write_behind.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/memory_file_system.h"
#include "tests/test_util.h"
#include "text/io_status.h"
#include "text/text_file.h"

namespace kesp {
namespace {

using test::FileExists;
using test::MemoryFileSystem;
using test::ReadFile;
using test::ScratchDir;

// A file system over another that records every write (its bytes, where they came from, on
// which thread), fails the write numbered `failWrite` with 101 (writing nothing), and holds the
// write numbered `holdWrite` until Release.
class WatchedSystem : public FileSystem {
 public:
  struct Call {
    std::string bytes;
    const char* data;
    std::thread::id thread;
  };
  explicit WatchedSystem(FileSystem& inner) : inner_(inner) {}

  int failWrite = 0;
  int holdWrite = 0;

  int OpenForReading(const std::string& name, int& handle) override {
    return inner_.OpenForReading(name, handle);
  }
  int CreateForWriting(const std::string& name, int& handle) override {
    return inner_.CreateForWriting(name, handle);
  }
  long Read(int handle, char* buffer, std::size_t size) override {
    return inner_.Read(handle, buffer, size);
  }
  int Write(int handle, const char* data, std::size_t size) override {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(Call{std::string(data, size), data, std::this_thread::get_id()});
    const int number = static_cast<int>(calls_.size());
    changed_.notify_all();
    if (number == holdWrite) changed_.wait(lock, [this] { return released_; });
    if (number == failWrite) return IoDiskWrite;
    return inner_.Write(handle, data, size);
  }
  int CloseHandle(int handle) override { return inner_.CloseHandle(handle); }
  int Remove(const std::string& name) override { return inner_.Remove(name); }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Waits until `count` writes have begun.
  void AwaitWrites(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, count] { return calls_.size() >= count; });
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  FileSystem& inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  bool released_ = false;
};

// Chunk i of the ring tests: a size from 1 to 1000 and a letter of its own.
std::string ChunkText(int i) {
  return std::string(static_cast<std::size_t>(i * 37 % 1000 + 1), static_cast<char>('a' + i % 26));
}
const char* const Operations[] = {"WriteString", "WriteChar", "WriteLineEnd"};

struct Ring {
  MemoryFileSystem memory;
  WatchedSystem system{memory};
  WriteBehind ring;
  ByteBuffer buffer = ByteBuffer(1000);
  Ring() {
    int handle = -1;
    EXPECT_EQ(memory.CreateForWriting("r.txt", handle), 0);
    EXPECT_TRUE(ring.Start(system, handle, buffer.size()));
  }
  bool Hand(int i) {
    const std::string text = ChunkText(i);
    std::copy(text.begin(), text.end(), buffer.begin());
    return ring.Hand(buffer, text.size(), Operations[i % 3]);
  }
};

// The writer writes the chunks in the order handed, one write each, on its own thread, while
// the hands go on; the buffers it gives back are its ring's, the same few over and over.
TEST(WriteBehindRing, WritesTheChunksInOrderFromTheRingsOwnBuffers) {
  Ring r;
  r.system.holdWrite = 1;
  std::set<const char*> buffers = {r.buffer.data()};
  std::string expected;
  // The first write is held: the next three chunks are handed without waiting for it.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(r.Hand(i));
    buffers.insert(r.buffer.data());
    expected += ChunkText(i);
  }
  r.system.AwaitWrites(1);
  EXPECT_EQ(r.system.Calls().size(), 1u);
  r.system.Release();
  for (int i = 4; i < 60; ++i) {
    ASSERT_TRUE(r.Hand(i));
    buffers.insert(r.buffer.data());
    expected += ChunkText(i);
  }
  EXPECT_EQ(r.ring.Await().code, 0);
  EXPECT_EQ(r.memory.files["r.txt"], expected);
  const std::vector<WatchedSystem::Call> calls = r.system.Calls();
  ASSERT_EQ(calls.size(), 60u);
  for (int i = 0; i < 60; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[static_cast<std::size_t>(i)].bytes, ChunkText(i));
    EXPECT_NE(calls[static_cast<std::size_t>(i)].thread, std::this_thread::get_id());
    buffers.insert(calls[static_cast<std::size_t>(i)].data);
  }
  EXPECT_LE(buffers.size(), WriteBehind::Chunks + 1);
  r.ring.Stop();
  EXPECT_FALSE(r.ring.Running());
}

// After a failed chunk nothing more is written: the chunks handed behind it are passed over,
// the next hand is refused, and Await gives the failure with the operation that handed it.
// Once it is taken, chunks are written again.
TEST(WriteBehindRing, AFailedChunkStopsTheWritesBehindItUntilAwaitTakesIt) {
  Ring r;
  r.system.failWrite = 3;
  r.system.holdWrite = 3;
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(r.Hand(i));  // 2 written, 3 held, 4 to 6 in the ring
  r.system.Release();
  EXPECT_FALSE(r.Hand(6));
  const WriteFailure failure = r.ring.Await();
  EXPECT_EQ(failure.code, IoDiskWrite);
  EXPECT_STREQ(failure.operation, Operations[2]);
  EXPECT_EQ(r.system.Calls().size(), 3u);
  EXPECT_EQ(r.memory.files["r.txt"], ChunkText(0) + ChunkText(1));

  EXPECT_TRUE(r.Hand(7));
  EXPECT_EQ(r.ring.Await().code, 0);
  EXPECT_EQ(r.system.Calls().size(), 4u);
  EXPECT_EQ(r.memory.files["r.txt"], ChunkText(0) + ChunkText(1) + ChunkText(7));
}

// A hand that waits on a full ring is woken by the failure of the chunk being written: it is
// refused, the chunks behind the failed one are passed over, and Await gives the failure.
TEST(WriteBehindRing, AHandWaitingOnAFullRingIsRefusedAtAFailure) {
  Ring r;
  r.system.failWrite = 1;
  r.system.holdWrite = 1;
  for (int i = 0; i < static_cast<int>(WriteBehind::Chunks); ++i) ASSERT_TRUE(r.Hand(i));
  r.system.AwaitWrites(1);  // the first chunk is being written: the ring is full
  std::thread release([&r] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.system.Release();
  });
  EXPECT_FALSE(r.Hand(static_cast<int>(WriteBehind::Chunks)));
  release.join();
  const WriteFailure failure = r.ring.Await();
  EXPECT_EQ(failure.code, IoDiskWrite);
  EXPECT_STREQ(failure.operation, Operations[0]);
  EXPECT_EQ(r.system.Calls().size(), 1u);
  EXPECT_EQ(r.memory.files["r.txt"], "");
}

// What a file writes, line by line, with TryWriteHeldLine and the two writes, a flush, texts
// too long for the buffer, and its close: every write's bytes, and the number made on the
// writing thread itself.
struct Written {
  std::vector<std::string> writes;
  std::size_t ownWrites = 0;
  std::string file;
};

Written WriteLines(bool behind) {
  MemoryFileSystem memory;
  WatchedSystem system(memory);
  Env().fileSystem = &system;
  TextFile f;
  Bind(f, "r.txt");
  OpenWrite(f);
  if (behind) {
    EXPECT_TRUE(StartWritingBehind(f));
  }
  EXPECT_EQ(WritingBehind(f), behind);
  for (int i = 0; i < 20000; ++i) {
    const std::string line(static_cast<std::size_t>(i * 53 % 301), static_cast<char>('a' + i % 26));
    if (i % 3 != 0 || !TryWriteHeldLine(f, line)) {
      WriteString(f, line);
      WriteLineEnd(f);
    }
    if (i == 7000) Flush(f);
    if (i % 6000 == 0) WriteString(f, std::string(WriteBufferSize + i % 7, 'B'));
  }
  Close(f);
  EXPECT_EQ(TakeIoStatus(), 0);
  EXPECT_FALSE(WritingBehind(f));  // the writer ended with the file
  Env().fileSystem = nullptr;
  Written out;
  for (const WatchedSystem::Call& call : system.Calls()) {
    out.writes.push_back(call.bytes);
    if (call.thread == std::this_thread::get_id()) ++out.ownWrites;
  }
  out.file = memory.files["r.txt"];
  return out;
}

TEST(WritingBehind, AFileMakesTheWritesItWouldMakeItself) {
  const Written itself = WriteLines(false);
  const Written behind = WriteLines(true);
  ASSERT_EQ(behind.writes.size(), itself.writes.size());
  for (std::size_t i = 0; i < itself.writes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(behind.writes[i].size(), itself.writes[i].size());
    EXPECT_TRUE(behind.writes[i] == itself.writes[i]);
  }
  EXPECT_TRUE(behind.file == itself.file);
  EXPECT_GT(itself.writes.size(), 40u);
  // Only the four texts longer than the buffer are written from the writing thread itself.
  EXPECT_EQ(behind.ownWrites, 4u);
  EXPECT_EQ(itself.ownWrites, itself.writes.size());
}

TEST(WritingBehind, OnlyADiskFileOpenForWritingOutsideAHarnessIsWrittenBehind) {
  ScratchDir dir;
  TextFile inMemory, standard, closed, reading, harnessed;
  BindMemory(inMemory, "lines");
  OpenWrite(inMemory);
  Bind(standard, "");
  OpenWrite(standard);
  Bind(closed, "c.txt");
  test::WriteFile("in.txt", "text");
  Bind(reading, "in.txt");
  OpenRead(reading);
  Bind(harnessed, "h.txt");
  OpenWrite(harnessed);
  Env().processEnd = [](int status) { std::_Exit(status); };
  for (TextFile* f : {&inMemory, &standard, &closed, &reading, &harnessed}) {
    SCOPED_TRACE(f->name);
    EXPECT_FALSE(StartWritingBehind(*f));
    EXPECT_FALSE(WritingBehind(*f));
  }
  Env().processEnd = nullptr;
  EXPECT_TRUE(StartWritingBehind(harnessed));
  EXPECT_TRUE(StartWritingBehind(harnessed));  // once running, it stays
  for (TextFile* f : {&inMemory, &standard, &reading, &harnessed}) Close(*f);
  EXPECT_EQ(TakeIoStatus(), 0);
}

// The report's second write fails on the disk while the run goes on writing; whatever the run
// does next, it ends there with that write's stop (the first chunk on the disk, nothing held
// back written at the stop, no other file touched), as when the report writes itself. Lines of
// 100 bytes: the first chunk holds 655 of them.
constexpr std::size_t LineBytes = 100;
constexpr std::size_t FirstChunk = WriteBufferSize / LineBytes * LineBytes;

struct Follow {
  const char* name;
  std::size_t lines;  // lines written before: two chunks handed, or more
  // `other` is bound to "other.txt", which does not exist; `input` is open on "in.txt", its
  // read buffer not yet filled.
  void (*next)(TextFile& report, TextFile& other, TextFile& input);
};

// clang-format off
const Follow Follows[] = {
    {"more chunks handed",      4000, [](TextFile&, TextFile&, TextFile&) {}},
    {"another file opened",     1500, [](TextFile&, TextFile& other, TextFile&) { OpenWrite(other); }},
    {"another file read",       1500, [](TextFile&, TextFile&, TextFile& input) { ReadChar(input); CheckIo(); }},
    {"the report closed",       1500, [](TextFile& report, TextFile&, TextFile&) { Close(report); }},
    {"the report flushed",      1500, [](TextFile& report, TextFile&, TextFile&) { Flush(report); }},
    {"the break key",           1500, [](TextFile&, TextFile&, TextFile&) { BreakStop(); }},
    {"another failure stopped", 1500, [](TextFile&, TextFile&, TextFile&) { SetIoError(IoInvalidNumber, "ReadInteger", "t.tre"); CheckIo(); }},
};
// clang-format on

// In the child of the death test: the report written behind on a disk whose second write
// fails, its lines written and guarded as the report writer does, then `follow`.
[[noreturn]] void FailSecondChunkThen(const Follow& follow) {
  ::dup2(2, 1);
  WatchedSystem system(PosixFileSystem());
  system.failWrite = 2;
  Env().fileSystem = &system;
  TextFile report, other, input;
  Bind(input, "in.txt");
  OpenRead(input);
  Bind(other, "other.txt");
  Bind(report, "r.txt");
  OpenWrite(report);
  Env().report = &report;
  if (!StartWritingBehind(report)) std::_Exit(90);
  const std::string line(LineBytes - 2, 'x');
  for (std::size_t i = 0; i < follow.lines; ++i) {
    WriteString(report, line + "\r\n");
    CheckIo();
  }
  follow.next(report, other, input);
  std::_Exit(91);  // not stopped
}

TEST(WritingBehind, AFailedChunkEndsTheRunBeforeAnythingThatFollows) {
  for (const Follow& follow : Follows) {
    SCOPED_TRACE(follow.name);
    ScratchDir dir;
    test::WriteFile("in.txt", "text");
    EXPECT_EXIT(FailSecondChunkThen(follow), testing::ExitedWithCode(IoDiskWrite),
                "Runtime error 101 at WriteString r\\.txt\\.");
    EXPECT_EQ(ReadFile("r.txt").size(), FirstChunk);
    EXPECT_FALSE(FileExists("other.txt"));
  }
}

}  // namespace
}  // namespace kesp
