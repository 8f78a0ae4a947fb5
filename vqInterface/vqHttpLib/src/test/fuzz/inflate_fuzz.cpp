// Any bytes as a compressed message's payload: inflated to at most the
// limit, or refused, and the same message whichever way it is read.
#include "ws_deflate.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace http::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the limit, from nothing to 64 KiB.
  const std::size_t limit = std::size_t{data[0]} * 256;
  const std::vector<std::uint8_t> payload(data + 1, data + size);
  std::string out;
  const ws_inflate_result result = ws_inflate(payload, limit, out);
  if (out.size() > limit || (result != ws_inflate_result::ok && !out.empty())) std::abort();
  // What inflates within the limit inflates the same within a larger one.
  std::string again;
  if (result == ws_inflate_result::ok &&
      (ws_inflate(payload, limit + 4096, again) != ws_inflate_result::ok || again != out)) {
    std::abort();
  }
  return 0;
}
