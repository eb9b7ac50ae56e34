// Layer text/, the floor: the I/O status of the run and its stops, text files over the file
// system, number forms, fixed tables, the limits of a run and the door for threads. Includes
// the standard library, POSIX and text/ only. Its units:
//   byte_buffer      the text files' buffers, grown without clearing
//   environment      the one record through which a run reaches the outside world
//   file_system      the system under the text files, and the POSIX one
//   fixed_table      tables numbered from 1 whose every index is checked
//   io_status        the pending I/O status, CheckIo and the stops
//   limits           the fixed limits of a run
//   number_format    the integer, fixed and floating number forms and their readers
//   processors       the processors the process may run on
//   text_file        text files, standard streams and in-memory texts
//   thread           the one door for threads, with the table of every thread
//   write_behind     the writer thread of a file written behind the run
//
// The byte buffers of the text files and their writer threads: a std::vector<char> whose
// growth leaves the new bytes as the memory gives them, not cleared. A buffer of 256 kB is
// taken for every open file and most of them use a few bytes of it (a split file, a scratch file
// that is never written): cleared, each would be brought into memory page by page up front.
// Every byte is written before it is read (a read fills the bytes it reports, a write the bytes
// it holds back).
#ifndef KESP_TEXT_BYTE_BUFFER_H_
#define KESP_TEXT_BYTE_BUFFER_H_

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace kesp {

template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  // Growth without a value: the element is left as the memory holds it.
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<char, UnclearedAllocator<char>>;

}  // namespace kesp

#endif  // KESP_TEXT_BYTE_BUFFER_H_
