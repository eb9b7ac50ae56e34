#include "text/write_behind.h"

#include <utility>

namespace kesp {

WriteBehind::~WriteBehind() {
  Stop();
}

bool WriteBehind::Start(FileSystem& system, int handle, std::size_t chunkBytes) {
  if (running_) return true;
  system_ = &system;
  handle_ = handle;
  for (Chunk& chunk : ring_) {
    chunk.bytes.assign(chunkBytes, '\0');  // touched now, not at the first chunk
    chunk.size = 0;
  }
  first_ = 0;
  queued_ = 0;
  ending_ = false;
  failure_ = WriteFailure{};
  running_ = StartWorker(thread_, Run, this);
  return running_;
}

void* WriteBehind::Run(void* self) {
  static_cast<WriteBehind*>(self)->Write();
  return nullptr;
}

void WriteBehind::Write() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    handed_.wait(lock, [this] { return queued_ > 0 || ending_; });
    if (queued_ == 0) return;  // ending, and every chunk written
    Chunk& chunk = ring_[first_];
    if (failure_.code == 0) {
      // The chunk is the writer's until it is counted off: Hand fills only free buffers.
      lock.unlock();
      const int code = system_->Write(handle_, chunk.bytes.data(), chunk.size);
      lock.lock();
      if (code != 0 && failure_.code == 0) failure_ = WriteFailure{code, chunk.operation};
    }
    first_ = (first_ + 1) % Chunks;
    --queued_;
    // The handing thread is woken only at the level it waits for, or at a failure.
    if (waitingFor_ != NoWait && (queued_ <= waitingFor_ || failure_.code != 0))
      written_.notify_one();
  }
}

bool WriteBehind::Hand(ByteBuffer& buffer, std::size_t size, const char* operation) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queued_ == Chunks && failure_.code == 0) {
      // A full ring is waited on until half of it is free: the writer then wakes this thread
      // once for some chunks, not once for each.
      waitingFor_ = Chunks / 2;
      written_.wait(lock, [this] { return queued_ <= Chunks / 2 || failure_.code != 0; });
      waitingFor_ = NoWait;
    }
    if (failure_.code != 0) return false;
    Chunk& chunk = ring_[(first_ + queued_) % Chunks];
    std::swap(chunk.bytes, buffer);
    chunk.size = size;
    chunk.operation = operation;
    ++queued_;
  }
  handed_.notify_one();
  return true;
}

WriteFailure WriteBehind::Await() {
  std::unique_lock<std::mutex> lock(mutex_);
  waitingFor_ = 0;
  written_.wait(lock, [this] { return queued_ == 0; });
  waitingFor_ = NoWait;
  return std::exchange(failure_, WriteFailure{});
}

void WriteBehind::Stop() {
  if (!running_) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    waitingFor_ = 0;
    written_.wait(lock, [this] { return queued_ == 0; });
    waitingFor_ = NoWait;
    ending_ = true;
  }
  handed_.notify_one();
  JoinWorker(thread_);
  running_ = false;
}

}  // namespace kesp
