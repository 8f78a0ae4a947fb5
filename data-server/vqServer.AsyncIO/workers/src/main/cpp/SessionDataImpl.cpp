#include "SessionDataImpl.hpp"

#include "IODeviceBase.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "Seq_t.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"

#include <chrono>
#include <string>

namespace norvex {
namespace impl {

SessionDataImpl::SessionDataImpl(NodeMap& copies) {
  auto own = std::make_shared<NodeMap>();
  own->swap(copies);
  copies.clear();
  copies_i = std::move(own);
  deadline_i = monotonicNs() + timeoutNs();
}

SessionDataImpl::SessionDataImpl(SharedNodes nodes) : copies_i(std::move(nodes)) {
  if (!copies_i) copies_i = std::make_shared<const NodeMap>();
  deadline_i = monotonicNs() + timeoutNs();
}

std::shared_ptr<vqAsyncDevice> SessionDataImpl::getAssociatedDevice() const {
  std::lock_guard<std::mutex> lock(deviceMutex_i);
  return device_i.lock();
}

bool SessionDataImpl::isAssociatedWith(const std::shared_ptr<vqAsyncDevice>& device) const {
  // Compares owners: every session asks this of the same few devices, and a
  // reference taken each time would make them contend on its count. Sharing
  // an owner with a live handle means the association has not expired.
  std::lock_guard<std::mutex> lock(deviceMutex_i);
  return device && !device_i.owner_before(device) && !device.owner_before(device_i);
}

void SessionDataImpl::setAssociatedDevice(const std::shared_ptr<vqAsyncDevice>& device) {
  std::string serial = device ? device->getSerialStr() : std::string();
  std::lock_guard<std::mutex> lock(deviceMutex_i);
  device_i = device;
  deviceSerial_i = std::move(serial);
}

std::string SessionDataImpl::associatedSerial() const {
  std::lock_guard<std::mutex> lock(deviceMutex_i);
  return deviceSerial_i;
}

bool SessionDataImpl::unsubscribeWhere(const std::function<bool(const std::string&)>& matches) {
  bool removed = false;
  std::lock_guard<std::mutex> lock(dataMutex_i);
  for (auto it = subscribed_i.begin(); it != subscribed_i.end();) {
    if (it->second && matches(it->second->path())) {
      it = subscribed_i.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  if (removed) pruneBuffers_i = true;
  return removed;
}

std::set<std::string> SessionDataImpl::subscribedPaths() {
  std::set<std::string> paths;
  std::lock_guard<std::mutex> lock(dataMutex_i);
  for (const auto& entry : subscribed_i) {
    if (entry.second) paths.insert(entry.second->path());
  }
  return paths;
}

void SessionDataImpl::subscribe(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  const auto copy = copies_i->find(address);
  // Only addresses of the device's own tree can be subscribed; an entry
  // without a node would have nothing to clone a buffer from.
  if (copy == copies_i->end() || !copy->second) return;
  subscribed_i[address] = copy->second;
  if (buffers_i.count(address) == 0) {
    buffers_i.emplace(address, copy->second->cloneValue());
  } else {
    // Unsubscribed and subscribed again before a read pruned the buffer.
    pruneBuffers_i = true;
  }
}

void SessionDataImpl::unsubscribe(std::uint32_t address) {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  subscribed_i.erase(address);
  pruneBuffers_i = true;
}

void SessionDataImpl::read(NodeMap& out) {
  const auto device = getAssociatedDevice();
  if (!device || device->stopped()) return;
  // Cleared before taking the data: whatever is appended after this wakes
  // the session again.
  notified_i = false;
  std::lock_guard<std::mutex> lock(dataMutex_i);
  mergeBuffersIntoResult();
  answerRequests();
  if (pruneBuffers_i) pruneBuffers();
  pruneBuffers_i = false;
  deadline_i = monotonicNs() + timeoutNs();
  swapWarnings_i = 0;
  out.swap(result_i);
}

void SessionDataImpl::takeUnanswered(std::vector<VQAsyncTag>& tags) {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  tags.insert(tags.end(), unanswered_i.begin(), unanswered_i.end());
  unanswered_i.clear();
}

void SessionDataImpl::setWaker(std::function<void()> waker) {
  std::lock_guard<std::mutex> lock(wakerMutex_i);
  waker_i = std::move(waker);
}

void SessionDataImpl::notifyReader() {
  if (notified_i.exchange(true)) return;
  std::lock_guard<std::mutex> lock(wakerMutex_i);
  if (waker_i) waker_i();
}

void SessionDataImpl::abortWaitingReader() {
  notified_i = false;
  notifyReader();
}

void SessionDataImpl::update(std::uint64_t now) {
  // While the device thread did not step (the whole server was stopped or
  // the machine slept), the session thread did not run either: that time is
  // not counted against the session's reads, or a stall longer than the
  // time-out would drop what the session had not read just before it.
  deadline_i += steps_i.step(now);
  if (now > deadline_i) dropUnreadData(now);
}

void SessionDataImpl::mergeBuffersIntoResult() {
  for (auto it = result_i.begin(); it != result_i.end();) {
    if (buffers_i.count(it->first) == 0) {
      it = result_i.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& entry : buffers_i) {
    std::shared_ptr<NodeBase>& target = result_i[entry.first];
    if (!target) target = entry.second->cloneValue();
    entry.second->swapData(*target);
    if (entry.second->isUnsubscribed()) pruneBuffers_i = true;
  }
}

void SessionDataImpl::answerRequests() {
  for (const SessionEvent& event : requests_i) {
    const auto copy = copies_i->find(event.address);
    const bool copied = copy != copies_i->end() && copy->second;
    if (event.kind == SESSION_EVENT_VALUE_REQUEST) {
      // A request that brought the node's value is answered with it; one
      // without a node to answer with is answered all the same, as failed,
      // or its client would wait for it until its own patience ends.
      if (!event.node && !copied) {
        if (event.tag != 0) unanswered_i.push_back(event.tag);
        continue;
      }
      auto answer = (event.node ? event.node : copy->second)->cloneValue();
      answer->pushCurrent();
      if (event.tag != 0) answer->pushAsyncTag(event.tag);
      result_i[event.address] = answer;
    } else if (event.kind == SESSION_EVENT_VALUE_CHANGED) {
      if (!copied) continue;
      // Only sessions that subscribed the node hear of its changes.
      if (buffers_i.count(event.address) == 0) continue;
      auto answer = copy->second->cloneValue();
      answer->pushCurrent();
      result_i[event.address] = answer;
    }
  }
  requests_i.clear();
}

void SessionDataImpl::pruneBuffers() {
  for (auto it = buffers_i.begin(); it != buffers_i.end();) {
    if (subscribed_i.count(it->first) != 0) {
      it->second->clearUnsubscribed();
      ++it;
    } else {
      it->second->markUnsubscribed();
      it = buffers_i.erase(it);
    }
  }
}

void SessionDataImpl::dropUnreadData(std::uint64_t now) {
  std::lock_guard<std::mutex> lock(dataMutex_i);
  // A read may have come meanwhile.
  if (now <= deadline_i) return;
  if (swapWarnings_i++ < 3) {
    VQLOG(warning) << "Executed a buffer swap. This may cause buffer data loss. "
                   << "This warning is triggered if the user poll loop is not fast enough (Once within " << timeout_i
                   << "s).";
  }
  NodeMap fresh;
  for (const auto& entry : subscribed_i) {
    const auto old = buffers_i.find(entry.first);
    if (old != buffers_i.end()) {
      old->second->clear();
      fresh.emplace(entry.first, old->second);
    } else if (entry.second) {
      fresh.emplace(entry.first, entry.second->cloneValue());
    }
  }
  buffers_i.swap(fresh);
  deadline_i = now + timeoutNs();
}

bool SessionDataImpl::appendBytes(std::uint32_t address, const void* bytes, std::size_t size, GlobalState& global,
                                  std::uint64_t timeStamp) {
  const auto buffer = buffers_i.find(address);
  if (buffer == buffers_i.end()) return false;
  const std::size_t consumed = buffer->second->append(Seq_t::ofValue(address, bytes, size, timeStamp), global, gates_i);
  if (consumed != size) {
    VQ_THROW(VQInternalException("Node " + buffer->second->path() + " consumed " + std::to_string(consumed) +
                                 " bytes of a " + std::to_string(size) + "-byte value."));
  }
  return true;
}

void SessionDataImpl::dispatchRequests(std::mutex& ioMutex, const std::shared_ptr<IODeviceBase>& io) {
  if (!readRequestsQueued_i) return;
  std::vector<VQAsyncTag> unanswered;
  {
    std::lock_guard<std::mutex> requestLock(readRequestMutex_i);
    if (!readRequests_i.empty() && io) {
      std::lock_guard<std::mutex> ioLock(ioMutex);
      std::vector<std::uint8_t> noData;
      for (const ReadRequest& request : readRequests_i) {
        const auto copy = copies_i->find(request.address);
        if (copy == copies_i->end() || !copy->second) {
          if (request.tag != 0) unanswered.push_back(request.tag);
          continue;
        }
        auto node = copy->second->cloneValue();
        const auto words = static_cast<std::uint32_t>(node->sampleWords());
        pendingReads_i.emplace(request.reference, PendingRead{request.address, node, request.tag});
        io->write(request.address, words, noData, request.reference);
      }
      io->flush();
      readRequests_i.clear();
    }
    readRequestsQueued_i = false;
  }
  if (unanswered.empty()) return;
  {
    std::lock_guard<std::mutex> lock(dataMutex_i);
    unanswered_i.insert(unanswered_i.end(), unanswered.begin(), unanswered.end());
  }
  notifyReader();
}

std::uint64_t SessionDataImpl::timeoutNs() const { return static_cast<std::uint64_t>(timeout_i * 1e6) * 1000u; }

}  // namespace impl
}  // namespace norvex
