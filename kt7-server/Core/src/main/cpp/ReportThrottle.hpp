#pragma once
// Counts a run of like events (failed accepts, refused clients) so that the
// log gets the first one at once and then at most one line per interval,
// carrying how many happened since the last line.

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace norvex {

class ReportThrottle {
public:
  explicit ReportThrottle(boost::posix_time::time_duration interval) : interval_i(interval) {}

  // Counts one event; true when a line is due, `count` then holds the events
  // since the last line.
  bool due(std::uint64_t& count) {
    ++pending_i;
    const auto now = boost::posix_time::microsec_clock::universal_time();
    if (!last_i.is_not_a_date_time() && now - last_i < interval_i) return false;
    last_i = now;
    count = pending_i;
    pending_i = 0;
    return true;
  }

private:
  boost::posix_time::time_duration interval_i;
  boost::posix_time::ptime last_i;
  std::uint64_t pending_i = 0;
};

}  // namespace norvex
