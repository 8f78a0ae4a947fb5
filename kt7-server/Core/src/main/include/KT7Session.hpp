#pragma once
// One client connection of the older server: a thread that reads the client's
// bytes into its current protocol (ASCII first, binary after "proto bin") and
// sends everything queued for the client from its 4 MiB write ring.

#include "VQBase.hpp"

#include <memory>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}

class Session : public VQBase {
public:
  // Takes ownership of the connected socket. `loopbackPeer`: the client is on
  // this host and may change the server's configuration.
  Session(exception::ExceptionCarrier& carrier, int socket, bool loopbackPeer);
  void pre() override;
  void run() override;
};

}  // namespace norvex
