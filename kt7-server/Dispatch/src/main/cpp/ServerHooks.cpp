#include "ServerHooks.hpp"

#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

namespace norvex {
namespace {
boost::mutex hooksLock;
std::shared_ptr<ServerHooks>& hooksSlot() {
  static std::shared_ptr<ServerHooks> hooks;
  return hooks;
}
}  // namespace

void setServerHooks(std::shared_ptr<ServerHooks> hooks) {
  boost::lock_guard<boost::mutex> lock(hooksLock);
  hooksSlot() = std::move(hooks);
}

std::shared_ptr<ServerHooks> serverHooks() {
  boost::lock_guard<boost::mutex> lock(hooksLock);
  if (!hooksSlot()) VQ_THROW(VQInternalException("Server not defined."));
  return hooksSlot();
}

VQ_STATUS DeviceStateRequestDeviceUpdate() {
  serverHooks()->updateDevices();
  return VQ_SUCCESS;
}

}  // namespace norvex
