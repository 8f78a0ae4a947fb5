#include "ws_message_joiner.hpp"

#include "VQLogger.hpp"

namespace http {
namespace server {

std::uint16_t ws_message_joiner::join(ws_frame& frame, body_budget& memory, const std::string& client) {
  const bool first = frame.type != continuation;
  // A continuation needs a message to continue, and a new message waits
  // for the end of the one before (RFC 6455 5.4).
  if (first == message_open_i) {
    VQLOG(warning) << "WS: A " << (first ? "new message inside a fragmented one" : "continuation without a message")
                   << ": the connection fails.";
    return 1002;
  }
  if (message_i.size() + frame.payload.size() > ws_frame_parser::max_payload) {
    VQLOG(status) << "WS: A fragmented message past " << ws_frame_parser::max_payload << " bytes refused.";
    return 1009;
  }
  if (!memory.take(client, frame.payload.size())) {
    VQLOG(warning) << "WS: A fragmented message refused: the messages and bodies on their way hold " << memory.held()
                   << " bytes.";
    return 1013;
  }
  fragment_bytes_taken_i += frame.payload.size();
  if (first) {
    message_open_i = true;
    message_type_i = frame.type;
    message_compressed_i = frame.compressed;
  }
  message_i.insert(message_i.end(), frame.payload.begin(), frame.payload.end());
  return 0;
}

void ws_message_joiner::finish(ws_frame& frame, body_budget& memory, const std::string& client) {
  frame.payload.swap(message_i);
  frame.type = message_type_i;
  frame.compressed = message_compressed_i;
  message_i.clear();
  message_i.shrink_to_fit();
  message_open_i = false;
  give_back(memory, client);
}

void ws_message_joiner::give_back(body_budget& memory, const std::string& client) {
  if (fragment_bytes_taken_i > 0) memory.give_back(client, fragment_bytes_taken_i);
  fragment_bytes_taken_i = 0;
}

}  // namespace server
}  // namespace http
