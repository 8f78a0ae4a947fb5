// libFuzzer target for the session decoder: any bytes, cut anywhere, must
// decode the same as uncut, refuse only with VQIOInternalException, and keep
// the decoder contract (checked under ASan/UBSan).

#include "SessionDecoderHarness.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Random input is a protocol fault nearly every time, and logging it would
  // hold the target to a few hundred executions per second. Status records
  // pass any threshold, so logging is switched off as a whole.
  norvex::logging::closeLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string violation = norvex::test::checkDecoderOnInput(data, size);
  if (!violation.empty()) {
    std::fprintf(stderr, "Decoder property violated: %s\n", violation.c_str());
    std::abort();
  }
  return 0;
}
