// libFuzzer entry point of the split file target (split_file_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/split_file_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::SplitFileTarget(data, size);
}
