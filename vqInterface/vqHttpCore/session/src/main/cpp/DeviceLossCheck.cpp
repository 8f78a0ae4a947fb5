#include "DeviceLossCheck.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTTPSession.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

DeviceLossCheck::DeviceLossCheck(SessionContext& context, std::function<void()> away)
    : context_i(context), away_i(std::move(away)) {}

void DeviceLossCheck::tick() {
  context_i.deviceCheckCountdown_i -= 2;
  if (context_i.deviceCheckCountdown_i > 0) return;
  const std::string serial = context_i.device_i.deviceSerial();
  if (serial.empty()) return;
  DAQConnection& connection = context_i.connection_i;
  std::vector<std::string> listed;
  try {
    connection.listNodes("/", 2, listed);
  } catch (const VQException& e) {
    // A data server that is away or slow is not a lost device: the session
    // waits for it. The check is the session's own work, never the user's
    // change: it is tried again at its next turn, and the dialog's refresh
    // says why the data server did not answer.
    if (!silence_i.unreachable(connection, e))
      VQLOG(warning) << "The check of the session's device found no answer: " << e.what();
    return;
  }
  silence_i.answered(connection);
  const bool present = std::any_of(listed.begin(), listed.end(), [&](const std::string& path) {
    return boost::algorithm::iequals(path, "/" + serial);
  });
  if (present) {
    context_i.deviceAwaySince_i = 0;
    return;
  }
  // A device switched off or cut off for a moment comes back: the session
  // waits for it as long as the web server allows, the views and the
  // recording going on once it is back.
  const double allowed = context_i.props_i != nullptr
                             ? context_i.props_i->deviceWaitFor(RoleRules::watches(context_i.role_i))
                             : 0.0;
  if (!away_i || !(allowed > 0.0)) {
    VQ_THROW(VQHTTPSessionDeviceLostException("Lost device connection on the data server."));
  }
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  const std::int64_t nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  if (context_i.deviceAwaySince_i == 0) {
    context_i.deviceAwaySince_i = nowNs;
    away_i();
    return;
  }
  if (static_cast<double>(nowNs - context_i.deviceAwaySince_i) < allowed * 1e9) return;
  std::ostringstream text;
  text << "Lost device connection on the data server. The device " << serial << " did not come back within " << allowed
       << " s.";
  VQ_THROW(VQHTTPSessionDeviceLostException(text.str()));
}

}  // namespace impl
}  // namespace norvex
