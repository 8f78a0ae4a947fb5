// Stream record addresses and the walk over consecutive nodes.

#include "DeviceRecords.hpp"

#include "NodeBase.hpp"

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kPidStream = 0xA800;
constexpr std::uint32_t kPidStreamStride = 0x100;
// A model builds stream nodes for at most this many PID controllers.
constexpr std::uint32_t kPidStreamUnits = 10;

}  // namespace

// Every controller the tree can have, not only the first four: records of a
// fifth controller must not fall through to the raw node, which refuses them.
bool isPidStreamAddress(std::uint32_t address) {
  const std::uint32_t offset = (address & ~0x3u) - kPidStream;
  return (address & ~0x3u) >= kPidStream && offset % kPidStreamStride == 0 &&
         offset / kPidStreamStride < kPidStreamUnits;
}

void walkAppend(const SessionDataImpl::NodeMap& nodes, Seq_t record, GlobalState& global, TimeStampGatingState& gates,
                bool clearFirst) {
  for (;;) {
    const auto it = nodes.find(record.address());
    if (it == nodes.end()) return;
    if (clearFirst) it->second->clear();
    const std::size_t consumed = it->second->append(record, global, gates);
    // A node that takes nothing, or the whole rest, ends the walk.
    if (consumed == 0 || consumed >= record.length_i) return;
    record.data_i += consumed;
    record.length_i -= consumed;
    record.address_i += static_cast<std::uint32_t>(consumed);
  }
}

}  // namespace impl
}  // namespace norvex
