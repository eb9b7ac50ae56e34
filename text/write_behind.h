// A writer thread for one file open on a file system: the chunks handed to it are written with
// FileSystem::Write, one call per chunk, in the order they were handed, while the thread that
// hands them goes on. It knows nothing of the environment: the writer only calls Write on the
// handle and keeps the code of the first chunk that failed (text_file.h turns that into the
// file's I/O status).
//
// The chunks live in a ring of Chunks buffers that is made once: handing a chunk swaps the
// caller's buffer with a free one of the ring, so no memory is taken per chunk. After a failed
// chunk the writer writes nothing more: the chunks handed behind it are passed over, until
// Await has given the failure to the caller.
//
// Hand, Await and Stop belong to one thread (the one that writes the file); the writer thread
// takes no signal.
#ifndef KESP_TEXT_WRITE_BEHIND_H_
#define KESP_TEXT_WRITE_BEHIND_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "text/byte_buffer.h"
#include "text/file_system.h"
#include "text/thread.h"

namespace kesp {

// The first chunk that failed since the last Await: its code (0: none) and the operation that
// handed it ("WriteString").
struct WriteFailure {
  int code = 0;
  const char* operation = nullptr;
};

class WriteBehind {
 public:
  static constexpr std::size_t Chunks = 4;  // chunks handed and not yet written, at most

  WriteBehind() = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind();  // Stop

  // Makes the ring (Chunks buffers of chunkBytes) and starts the writer on `handle` of
  // `system`. False when the thread cannot be started (nothing is then running).
  bool Start(FileSystem& system, int handle, std::size_t chunkBytes);
  bool Running() const { return running_; }

  // Hands the first `size` bytes of `buffer` (size at most the chunkBytes of Start, and
  // `buffer` holding at least chunkBytes) to the writer; `buffer` gets a free buffer of the
  // ring in exchange. A full ring is waited on until half of it is free. False, with nothing
  // handed, when a chunk handed before has failed.
  bool Hand(ByteBuffer& buffer, std::size_t size, const char* operation);
  // Waits until every chunk handed is written or passed over; gives the first failure since
  // the last Await and forgets it (the chunks handed later are written again).
  WriteFailure Await();
  // Await, then ends the writer thread (also when it was never started).
  void Stop();

 private:
  struct Chunk {
    ByteBuffer bytes;
    std::size_t size = 0;
    const char* operation = nullptr;
  };
  static void* Run(void* self);
  void Write();  // the writer thread's loop

  FileSystem* system_ = nullptr;
  int handle_ = -1;
  bool running_ = false;
  WorkerThread thread_;

  std::mutex mutex_;
  std::condition_variable handed_;   // a chunk was handed, or the writer is to end
  std::condition_variable written_;  // a chunk was written or passed over
  Chunk ring_[Chunks];
  std::size_t first_ = 0;   // the oldest chunk handed
  std::size_t queued_ = 0;  // chunks handed and not yet written, the one being written included
  bool ending_ = false;
  WriteFailure failure_;
  // The thread that hands waits for queued_ to come down to waitingFor_ (NoWait: it waits not).
  static constexpr std::size_t NoWait = Chunks + 1;
  std::size_t waitingFor_ = NoWait;
};

}  // namespace kesp

#endif  // KESP_TEXT_WRITE_BEHIND_H_
