// libFuzzer entry point of the target of kesp-support's report reader (report_reader_target.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/report_reader_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kesp::fuzz::ReportReaderTarget(data, size);
}
