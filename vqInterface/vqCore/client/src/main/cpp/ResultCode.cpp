/*
 * Prefers a nonzero API status, then a nonzero error class, then kGeneral, so a failure is never
 * reported as 0.
 */
#include "ResultCode.hpp"

#include "VQAPIException.hpp"

namespace norvex {

std::uint64_t resultCodeOf(const std::exception& error) noexcept {
  std::uint64_t code = 0;
  if (const auto* api = dynamic_cast<const VQAPIException*>(&error)) code = api->status();
  if (code == 0) {
    if (const auto* vq = dynamic_cast<const VQException*>(&error)) code = vq->errorClass();
  }
  return code != 0 ? code : VQException::kGeneral;
}

}  // namespace norvex
