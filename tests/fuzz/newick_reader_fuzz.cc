// libFuzzer entry point of the target of kesp-import's Newick reader (newick_reader_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/newick_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::NewickReaderTarget(data, size);
}
