/*
 * Starts the client deadline ten seconds after construction, on the steady clock, and hands out
 * ascending session IDs.
 */
#include "SessionContext.hpp"

#include "VQAPIException.hpp"

#include <chrono>
#include <limits>

namespace norvex {

StreamingSettings::StreamingSettings()
    : clientDeadline_i(std::chrono::duration_cast<std::chrono::nanoseconds>(
                           (std::chrono::steady_clock::now() + std::chrono::seconds(10)).time_since_epoch())
                           .count()) {}

std::uint64_t SessionContext::generateSUID() {
  // Tested before the increment, so the counter cannot wrap to 0 and repeat an ID.
  if (suidCounter_i == std::numeric_limits<std::uint64_t>::max()) {
    VQ_THROW(VQAPIException("Running out of session IDs."));
  }
  return suidCounter_i++;
}

}  // namespace norvex
