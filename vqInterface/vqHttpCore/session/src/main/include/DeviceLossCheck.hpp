#pragma once
// The session's check that the data server still has the session's device.
// The page's device-list clock turns it every 2 s; it asks the data server
// once its countdown runs out (the device's own clock moving puts it off). A
// device no longer listed is waited for as long as the web server allows,
// while SessionReturns asks for it; once that wait is over, or where nobody
// waits, the session ends. A data server that is away or slow is no lost
// device: the check waits for it, and SessionReturns for its return.

#include "ServerSilence.hpp"

#include <functional>

namespace norvex {

class SessionContext;

namespace impl {

class DeviceLossCheck {
public:
  // `away` is told once the device is first found missing, and the session
  // waits for it; without one such a session ends at once.
  DeviceLossCheck(SessionContext& context, std::function<void()> away);

  // One turn of the clock (2 s): VQHTTPSessionDeviceLostException once the
  // session's device is lost for good.
  void tick();

private:
  SessionContext& context_i;
  std::function<void()> away_i;
  detail::ServerSilence silence_i;
};

}  // namespace impl
}  // namespace norvex
