#pragma once
// The thread that owns the server's listening socket: loopback only unless
// opened, re-opened when port or bind mode change, one session per client.

#include "VQBase.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}

class Listener : public VQBase {
public:
  explicit Listener(exception::ExceptionCarrier& carrier);
  void pre() override;
  void run() override;

  void setPort(std::int16_t port);
  int getPort();
  // 1: listen on all interfaces; any other value: loopback only.
  void setOpenOverride(int open);
  int getOpenOverride();
  // Waits until the listener has applied the latest change (or the time is
  // up); a setting that could not be applied has been put back by then.
  bool waitApplied(const boost::posix_time::time_duration& timeout);
};

}  // namespace norvex
