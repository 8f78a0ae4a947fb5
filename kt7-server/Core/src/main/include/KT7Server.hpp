#pragma once
// The root thread of the older server: owns the listener, the server node,
// the dispatcher and the device groups, forwards child failures to main and
// acts on the debug commands clients leave on /VQ/DEBUG/LEVEL.

#include "DeviceGroup.hpp"
#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}
class Listener;
class ServerNode;

namespace impl {
class ServerImpl;
}

class Server : public VQBase {
public:
  Server(exception::ExceptionCarrier& serverCarrier, exception::ExceptionCarrier& childCarrier);
  void pre() override;
  void run() override;

  std::shared_ptr<impl::ServerImpl> getImpl() const;
  std::string getBanner() const;
  // The same text without a server: what --help prints before anything starts.
  static std::string banner();
  // The revision the banner names, for --version.
  static std::uint32_t revision();
  void configure(std::int16_t port, bool progAlways, int openOverride);

  std::shared_ptr<Listener> listener() const;
  std::shared_ptr<ServerNode> serverNode() const;
  // Adds a device family to scan (none yet: the device layer is separate).
  void addDeviceGroup(std::shared_ptr<DeviceGroup> group);
};

// The process-wide server; set by main before the server starts, cleared after
// it stopped.
class GlobalServer {
public:
  static void set(const std::shared_ptr<Server>& server);
  static void clear();
  static std::shared_ptr<Server> get();
  static std::shared_ptr<impl::ServerImpl> serverImpl();
};

}  // namespace norvex
