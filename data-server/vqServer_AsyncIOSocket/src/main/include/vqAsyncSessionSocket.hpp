#pragma once
// The thread of one client session ("SessionSocket"): handshake in pre, then
// one step of the message loop and data push per run.

#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class HandleTCPIP;
class vqAsyncServer;

namespace exception {
class ExceptionCarrier;
}

class vqAsyncSessionSocket : public VQBase {
public:
  // Takes over the accepted connection (which must still be alive); starts
  // nothing. bufferSize limits the body of one streamed data message.
  vqAsyncSessionSocket(const std::string& name, exception::ExceptionCarrier& carrier,
                       std::shared_ptr<vqAsyncServer> router, const std::weak_ptr<HandleTCPIP>& socket,
                       std::uint64_t bufferSize);
  ~vqAsyncSessionSocket() override;

  void pre() override;
  void run() override;

  // True until the client has answered the banner and the session is attached.
  bool inHandshake() const;
};

}  // namespace norvex
