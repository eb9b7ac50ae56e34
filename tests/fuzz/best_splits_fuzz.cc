// libFuzzer entry point of the target of the best tree's splits (best_splits_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/best_splits_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::BestSplitsTarget(data, size);
}
