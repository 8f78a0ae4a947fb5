#pragma once
// What the request handler hands its routes: the completions a reply or a
// WebSocket answer is given to, and where the request came from.

#include "HTTPSession.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace http {
namespace server {

// Called once the reply is complete, with true when it upgrades the
// connection to WebSocket; on the server thread or a session's strand.
using reply_ready = std::function<void(bool upgrade)>;
// The text and the binary blocks of one WebSocket answer, likewise.
using frames_ready = std::function<void(std::string text, norvex::BinaryResponse_t blocks)>;

// The connection that delivered the request: where it was accepted and the
// address of its client.
struct request_origin {
  std::string local_address;
  std::uint64_t local_port = 0;
  std::string peer_address;
};

}  // namespace server
}  // namespace http
