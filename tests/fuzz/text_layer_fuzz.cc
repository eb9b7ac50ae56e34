// libFuzzer entry point of the text layer target (text_layer_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/text_layer_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::TextLayerTarget(data, size);
}
