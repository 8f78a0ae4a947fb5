// The device connect procedure of a session: checks the device's state in
// the pseudo-device's nodes, asks the device listener to connect it and
// waits until the router lists it.

#include "vqAsyncSessionSocketImpl.hpp"

#include "NodeBase.hpp"
#include "SessionMessageTable.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"
#include "vqAsyncServer.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <chrono>

namespace norvex {
namespace impl {

namespace {
constexpr auto kStatusWait = std::chrono::seconds(20);
constexpr auto kConnectWait = std::chrono::seconds(15);
constexpr std::uint64_t kPollMs = 100;
}  // namespace

std::string vqAsyncSessionSocketImpl::nodeText(const std::string& path) {
  node_i = session_i->get(path);
  return nodeStringValue(node_i);
}

void vqAsyncSessionSocketImpl::sleepWhileRunning(std::uint64_t milliseconds) {
  sleepMs(milliseconds);
  // A server shutting down must not wait for a device that never comes.
  if (!loopRunning()) VQ_THROW(VQIOException("Session stopped while waiting for a device."));
}

void vqAsyncSessionSocketImpl::connectDevice(const std::string& serial, const std::string& interface) {
  using Clock = std::chrono::steady_clock;
  const std::string devicePath = "/vq/devices/" + serial;
  if (!listContainsNoCase(nodeText("/vq/devices/visible"), serial)) {
    VQ_THROW(VQDeviceNotVisibleException("Device '" + serial + "' is not visible."));
  }
  const std::string currentInterface = nodeText(devicePath + "/interface");
  const bool connected = listContainsNoCase(nodeText("/vq/devices/connected"), serial);

  node_i = session_i->get(devicePath + "/available");
  if (node_i->value() == 0.0 && !connected) {
    const auto deadline = Clock::now() + kStatusWait;
    for (;;) {
      const std::string status = nodeText(devicePath + "/status");
      if (status == "Please upgrade device FW") VQ_THROW(VQDeviceFWException("Device needs FW upgrade."));
      if (boost::algorithm::starts_with(status, "In Use")) {
        VQ_THROW(VQDeviceInUseException("Device '" + serial + "' " + status + "."));
      }
      if (status != "Device not yet ready" || Clock::now() >= deadline) break;
      sleepWhileRunning(kPollMs);
    }
  }

  if (!listContainsNoCase(nodeText(devicePath + "/interfaces"), interface)) {
    VQ_THROW(VQDeviceInterfaceException("Interface '" + interface + "' is not available."));
  }
  if (connected && !boost::algorithm::iequals(interface, currentInterface)) {
    VQ_THROW(VQDeviceDifferentInterfaceException("Device '" + serial + "' is already connected to '" +
                                                 currentInterface + "'."));
  }
  router().set(devicePath + "/interface", interface, false, session_i->sessionData());
  router().set(devicePath + "/connect", 1.0, false, session_i->sessionData());

  const auto start = Clock::now();
  while (!listContainsNoCase(nodeText("/vq/devices/connected"), serial)) {
    sleepWhileRunning(kPollMs);
    if (Clock::now() - start >= kConnectWait) {
      VQ_THROW(VQDeviceConnectionTimeoutException("Connection timeout for device '" + serial + "' on interface '" +
                                                  interface + "'."));
    }
  }
}

}  // namespace impl
}  // namespace norvex
