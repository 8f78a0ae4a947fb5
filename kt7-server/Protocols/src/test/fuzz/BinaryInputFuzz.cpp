// libFuzzer target for the binary protocol's input function: any bytes, cut
// anywhere, give what they give in one read (checked under ASan/UBSan).

#include "LogRecorder.hpp"
#include "ProtocolFuzzHarness.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Keeps the protocol's error records of random input off the console.
std::unique_ptr<norvex::test::LogRecorder> logs;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  logs = std::make_unique<norvex::test::LogRecorder>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = norvex::test::checkBinaryOnInput(data, size);
  logs->clear();
  if (!violation.empty()) {
    std::fprintf(stderr, "Binary input property violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
