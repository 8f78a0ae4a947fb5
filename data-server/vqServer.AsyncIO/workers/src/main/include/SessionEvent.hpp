#pragma once
// What a device worker queues for a session between its steps: a get to be
// answered as streamed data, or a node's changed value.

#include "VQAsyncReply.hpp"

#include <cstdint>
#include <memory>

namespace norvex {

class NodeBase;

enum SessionEventKind_enum : std::uint32_t {
  SESSION_EVENT_VALUE_REQUEST = 0,  // a get answered as streamed data
  SESSION_EVENT_VALUE_CHANGED = 1,
};

// One queued value request or value change of a node.
struct SessionEvent {
  std::uint32_t address = 0;
  std::uint32_t kind = SESSION_EVENT_VALUE_REQUEST;
  // Value changed: a copy of the changed node carrying its new value. Value
  // request: the value to answer with, when the session's copy does not hold it.
  std::shared_ptr<NodeBase> node;
  VQAsyncTag tag = 0;
};

}  // namespace norvex
