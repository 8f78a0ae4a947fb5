#include "NodeBase.hpp"

#include <algorithm>
#include <utility>

namespace norvex {

std::chrono::nanoseconds NodeBase::shrinkTimeOut = std::chrono::seconds(10);

NodeBase::NodeBase(std::string path, std::int32_t creationNumber, std::uint32_t flags)
    : path_i(std::move(path)), flags_i(flags), creationNumber_i(creationNumber) {}

NodeBase::~NodeBase() = default;

void NodeBase::markUnsubscribed() { unsubscribed_i = true; }

void NodeBase::markSubscribed() { unsubscribed_i = false; }

bool NodeBase::noteHandOver(std::uint64_t handedOver, std::uint64_t heldMemory, std::uint64_t nowNs) noexcept {
  if (lowUseCounter_i == 0) {
    lowUseStartNs_i = nowNs;
  }
  // A buffer much larger than what the hand-overs move is halved, but only
  // after a run of such hand-overs that has also lasted a while, so that a
  // short lull in a fast stream does not cost a reallocation.
  bool halved = false;
  if (bufferCapacity_i > minBufferCapacity && handedOver < bufferCapacity_i / 8) {
    ++lowUseCounter_i;
    const auto timeOut = static_cast<std::uint64_t>(std::max<std::int64_t>(0, shrinkTimeOut.count()));
    if (lowUseCounter_i > 10 && nowNs > lowUseStartNs_i && nowNs - lowUseStartNs_i > timeOut) {
      lowUseCounter_i = 0;
      bufferCapacity_i = std::max(bufferCapacity_i / 2, minBufferCapacity);
      halved = true;
    }
  } else {
    lowUseCounter_i = 0;
  }
  return halved || heldMemory > bufferCapacity_i;
}

std::uint64_t NodeBase::monotonicNanoseconds() noexcept {
  const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

}  // namespace norvex
