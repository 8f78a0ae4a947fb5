// libFuzzer target: any bytes given to the MAT reader end in an element or a
// VQException, within the reader's bounds (small limits keep runs fast).
#include "MATReader.hpp"
#include "VQException.hpp"
#include "VQLoggerCore.hpp"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    norvex::logging::detail::setLoggingOn(false);
    return true;
  }();
  (void)quiet;
  norvex::MATReadLimits limits;
  limits.maxDepth = 16;
  limits.maxInflatedBytes = 1 << 20;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    while (in.peek() != EOF) norvex::deserializeElement(in, limits);
  } catch (const norvex::VQException&) {
  }
  return 0;
}
