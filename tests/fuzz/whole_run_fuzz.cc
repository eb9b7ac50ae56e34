// libFuzzer entry point of the whole run target (whole_run_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/whole_run_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::WholeRunTarget(data, size);
}
