// libFuzzer entry point of the cluster extraction target (cluster_extraction_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/cluster_extraction_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::ClusterExtractionTarget(data, size);
}
