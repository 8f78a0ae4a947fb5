#pragma once
// A WebSocket message that arrives in fragments: its frames' payloads
// joined within the frame parser's bound, the bytes held of the bodies'
// memory budget until the whole message is handed on.

#include "body_budget.hpp"
#include "ws_frame.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace http {
namespace server {

class ws_message_joiner {
public:
  // Whether a message's first fragment came and its last not yet.
  bool open() const { return message_open_i; }
  // A data frame joined to the frames before it: 0, or the close code the
  // connection fails with.
  std::uint16_t join(ws_frame& frame, body_budget& memory, const std::string& client);
  // The joined message handed to `frame`, and its bytes given back.
  void finish(ws_frame& frame, body_budget& memory, const std::string& client);
  void give_back(body_budget& memory, const std::string& client);

private:
  std::vector<std::uint8_t> message_i;
  bool message_open_i = false;
  ws_frame_type message_type_i = text;
  bool message_compressed_i = false;
  std::uint64_t fragment_bytes_taken_i = 0;
};

}  // namespace server
}  // namespace http
