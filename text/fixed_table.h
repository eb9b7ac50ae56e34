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
#include <cstdlib>
#include <memory>
#include <type_traits>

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

// The same for a large table of plain records that start as all zero bytes: its cells live in
// memory that the system hands out zeroed, so that only the pages of the cells used are ever
// touched (a run over 1,000 trees does not write 8 MB of zeros at start-up). No copy.
template <typename T, std::size_t N>
struct ZeroedTable {
  static_assert(std::is_trivially_copyable_v<T> && std::is_aggregate_v<T>,
                "cells are plain records whose zero bytes are their start values");
  ZeroedTable() : cell(static_cast<T*>(std::calloc(N + 1, sizeof(T)))) {
    if (cell == nullptr) StopOnTableIndex("zeroed table (no memory)");
  }

  static constexpr std::size_t Size() { return N; }
  static constexpr bool InRange(std::int64_t i) {
    return i >= 1 && i <= static_cast<std::int64_t>(N);
  }

  T& At(std::int64_t i, const char* name = "table") {
    if (!InRange(i)) StopOnTableIndex(name);
    return cell.get()[static_cast<std::size_t>(i)];
  }
  const T& At(std::int64_t i, const char* name = "table") const {
    if (!InRange(i)) StopOnTableIndex(name);
    return cell.get()[static_cast<std::size_t>(i)];
  }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> cell;  // cell[0] is never used
};

}  // namespace kesp

#endif  // KESP_TEXT_FIXED_TABLE_H_
