// libFuzzer target for the session decoder: any bytes, cut anywhere, must
// decode the same as uncut, refuse only with VQIOInternalException, and keep
// the decoder contract (checked under ASan/UBSan).

#include "LogRecorder.hpp"
#include "SessionDecoderHarness.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Keeps the protocol-error records of random input off the console.
std::unique_ptr<norvex::test::LogRecorder> logs;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs = std::make_unique<norvex::test::LogRecorder>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = norvex::test::checkDecoderOnInput(data, size);
  logs->clear();
  if (!violation.empty()) {
    std::fprintf(stderr, "Decoder property violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
