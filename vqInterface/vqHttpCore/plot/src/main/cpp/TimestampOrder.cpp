#include "TimestampOrder.hpp"

#include "SessionContext.hpp"

namespace norvex {
namespace impl {

TimestampOrder::TimestampOrder(SessionContext* context)
    : deviceReturn_i(std::make_shared<DataArrivals::Listener>([this] { deviceReturned_i = true; })) {
  if (context != nullptr) context->deviceReturns_i.add(deviceReturn_i);
}

bool TimestampOrder::take(std::uint64_t timestamp, std::uint64_t& newest) {
  if (timestamp < newest && deviceReturned_i) {
    // The device came back counting from its start again: its time stamps
    // are those of a clock started anew.
    deviceReturned_i = false;
    newest = timestamp;
    return true;
  }
  if (timestamp <= newest) return false;
  // Newer: a device that came back kept its clock.
  deviceReturned_i = false;
  newest = timestamp;
  return true;
}

}  // namespace impl
}  // namespace norvex
