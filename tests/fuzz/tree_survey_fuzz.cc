// libFuzzer entry point of the tree survey target (tree_survey_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/tree_survey_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::TreeSurveyTarget(data, size);
}
