// Layer text/, the floor: the I/O status of the run and its stops, text files over the file
// system, number forms, fixed tables and the limits of a run. Includes the standard library,
// POSIX and text/ only.
//
// A fixed-size table numbered from 1 whose every index is checked against its bound.
//
// An index outside 1..N is a fault of the program, never of the input: it ends the run with
// "Runtime error 201 at index of <table name>." (StopOnTableIndex, io_status.h) instead of touching
// memory beyond the table.
#ifndef KESP_TEXT_FIXED_TABLE_H_
#define KESP_TEXT_FIXED_TABLE_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "text/io_status.h"

namespace kesp {

template <typename T, std::size_t N>
struct FixedTable {
  std::array<T, N + 1> cell{};  // cell[0] is never used

  static constexpr std::size_t Size() { return N; }
  static constexpr bool InRange(std::int64_t i) {
    return i >= 1 && i <= static_cast<std::int64_t>(N);
  }

  T& At(std::int64_t i, const char* name = "table") {
    if (!InRange(i)) StopOnTableIndex(name);
    return cell[static_cast<std::size_t>(i)];
  }
  const T& At(std::int64_t i, const char* name = "table") const {
    if (!InRange(i)) StopOnTableIndex(name);
    return cell[static_cast<std::size_t>(i)];
  }
};

}  // namespace kesp

#endif  // KESP_TEXT_FIXED_TABLE_H_
