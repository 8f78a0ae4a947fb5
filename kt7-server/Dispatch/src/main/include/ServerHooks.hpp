#pragma once
// What the protocols need of the server object without depending on it: its
// texts (banner, copyright) and a request to look for new devices now. The
// server registers itself while it exists.

#include "VQStatus.hpp"

#include <memory>
#include <string>

namespace norvex {

class ServerHooks {
public:
  enum StringId { version = 0, revision = 1, banner = 2, copyright = 3 };
  virtual ~ServerHooks() = default;
  virtual std::string getString(int id) const = 0;
  virtual void updateDevices() = 0;
};

void setServerHooks(std::shared_ptr<ServerHooks> hooks);
// Throws VQInternalException "Server not defined." while none is set.
std::shared_ptr<ServerHooks> serverHooks();

// Looks for new devices now through the server object; 0 on success.
VQ_STATUS DeviceStateRequestDeviceUpdate();

}  // namespace norvex
