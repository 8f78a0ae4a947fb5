#pragma once
// The order of the time stamps a live plot takes from its nodes. They never
// go back, whichever signal brought the newest, unless the first one after
// the session's device came back on the data server lies before the newest:
// the device then started anew, with a clock counting from its start, and
// the plot follows it instead of waiting for its old clock to be passed.

#include "DataArrivals.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

class SessionContext;

namespace impl {

class TimestampOrder {
public:
  // Hears of the device's returns in `context` (none without one).
  explicit TimestampOrder(SessionContext* context);
  TimestampOrder(const TimestampOrder&) = delete;
  TimestampOrder& operator=(const TimestampOrder&) = delete;

  // Whether `timestamp` comes after `newest`, which then takes it.
  bool take(std::uint64_t timestamp, std::uint64_t& newest);

private:
  // Set when the device is back on the data server, until a time stamp
  // tells whether it kept its clock.
  bool deviceReturned_i = false;
  std::shared_ptr<DataArrivals::Listener> deviceReturn_i;
};

}  // namespace impl
}  // namespace norvex
