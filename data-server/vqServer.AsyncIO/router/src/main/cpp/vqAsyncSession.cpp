#include "vqAsyncSession.hpp"

#include "Node.hpp"
#include "NodePaths.hpp"
#include "NodeScalar.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"

#include <fnmatch.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <mutex>

namespace norvex {
namespace impl {

vqAsyncSession::vqAsyncSession(std::shared_ptr<vqAsyncServer> router) : router_i(std::move(router)) {}

namespace {

// Clients that connect and leave all day: their ends are counted, the count
// said at most once a minute, so that churn does not fill the log.
void countEnded() {
  static std::mutex mutex;
  static std::uint64_t ended = 0;
  static auto since = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(mutex);
  ++ended;
  const auto now = std::chrono::steady_clock::now();
  if (now - since < std::chrono::minutes(1)) return;
  if (ended > 1) {
    VQLOG(status) << ended << " client sessions ended in the last "
                  << std::chrono::duration_cast<std::chrono::seconds>(now - since).count() << " s.";
  }
  ended = 0;
  since = now;
}

}  // namespace

vqAsyncSession::~vqAsyncSession() {
  VQLOG(debug) << "Stopped a session.";
  countEnded();
}

void vqAsyncSession::read(LookupList& lookup) {
  // Walk a copy so that the server thread can append records of newly
  // connected devices meanwhile; appended records come after these.
  const SessionDataList::Records records = sessionData_i.snapshot();
  std::size_t index = 0;
  for (const auto& record : records) {
    // Held only by the session's list and this walk: its device released it.
    if (record.use_count() <= 2) {
      keepSubscriptions(*record);
      sessionData_i.remove(record);
      if (index < lookup.size()) lookup.erase(lookup.begin() + static_cast<std::ptrdiff_t>(index));
      VQLOG(status) << "Removed dangling session data.";
      continue;
    }
    if (lookup.size() < index + 1) lookup.resize(index + 1);
    // A stopping device is not read, but its map keeps its place, so the
    // maps of the following records stay with their own devices.
    if (deviceRunningOrGone(*record)) record->read(lookup[index]);
    record->takeUnanswered(unanswered_i);
    ++index;
  }
  if (!lostSubscriptions_i.empty()) restoreSubscriptions();
}

void vqAsyncSession::takeUnanswered(std::vector<VQAsyncTag>& tags) {
  tags.insert(tags.end(), unanswered_i.begin(), unanswered_i.end());
  unanswered_i.clear();
}

bool vqAsyncSession::deviceRunningOrGone(const SessionDataImpl& record) const {
  // The router holds the pseudo-device, so its record needs no reference to
  // it: every session reads that record on every step, and references taken
  // each time would make them all contend on its count.
  if (router_i && record.isAssociatedWith(router_i->pseudoDevice())) return router_i->pseudoDevice()->loopRunning();
  const auto device = record.getAssociatedDevice();
  return !device || device->loopRunning();
}

void vqAsyncSession::setWaker(std::function<void()> waker) { sessionData_i.setWaker(std::move(waker)); }

void vqAsyncSession::keepSubscriptions(SessionDataImpl& record) {
  const std::string serial = record.associatedSerial();
  if (serial.empty() || serial == "VQ") return;
  const std::set<std::string> paths = record.subscribedPaths();
  if (paths.empty()) return;
  lostSubscriptions_i[serial].insert(paths.begin(), paths.end());
  VQLOG(status) << "Keeping " << paths.size() << " subscription(s) to device " << serial << " until it connects again.";
}

void vqAsyncSession::restoreSubscriptions() {
  for (const auto& record : sessionData_i.snapshot()) {
    const auto lost = lostSubscriptions_i.find(record->associatedSerial());
    if (lost == lostSubscriptions_i.end()) continue;
    const auto device = record->getAssociatedDevice();
    if (!device || !device->loopRunning()) continue;
    std::size_t restored = 0;
    for (const std::string& path : lost->second) {
      try {
        device->subscribe(path, *record);
        ++restored;
      } catch (const VQException& e) {
        VQLOG(warning) << "Subscription of " << path << " not restored: " << e.what();
      }
    }
    VQLOG(status) << "Restored " << restored << " subscription(s) to device " << lost->first << ".";
    lostSubscriptions_i.erase(lost);
  }
}

bool vqAsyncSession::forgetLostSubscriptions(const std::string& path) {
  const std::string pattern = impl::upperCase(path);
  const auto matches = [&pattern](const std::string& candidate) {
    return ::fnmatch(pattern.c_str(), candidate.c_str(), 0) == 0;
  };
  bool forgotten = false;
  for (auto device = lostSubscriptions_i.begin(); device != lostSubscriptions_i.end();) {
    auto& paths = device->second;
    for (auto it = paths.begin(); it != paths.end();) {
      if (matches(*it)) {
        it = paths.erase(it);
        forgotten = true;
      } else {
        ++it;
      }
    }
    device = paths.empty() ? lostSubscriptions_i.erase(device) : std::next(device);
  }
  // A device that has gone but whose record the next read has not yet
  // collected: its subscriptions must not be kept either.
  for (const auto& record : sessionData_i.snapshot()) {
    const auto device = record->getAssociatedDevice();
    if (device && device->loopRunning()) continue;
    if (record->unsubscribeWhere(matches)) forgotten = true;
  }
  return forgotten;
}

std::shared_ptr<NodeBase> vqAsyncSession::get(const std::string& path) {
  return router_i->callDevice(path, [&](const std::shared_ptr<vqAsyncDevice>& device) {
    const auto record = vqAsyncServer::findDeviceSession(device, sessionData_i);
    return device->get(path, *record);
  });
}

void vqAsyncSession::request(const std::string& path, VQAsyncTag tag) {
  router_i->callDevice(path, [&](const std::shared_ptr<vqAsyncDevice>& device) {
    const auto record = vqAsyncServer::findDeviceSession(device, sessionData_i);
    device->request(path, *record, tag);
  });
}

}  // namespace impl

const std::string& nodeStringValue(const std::shared_ptr<NodeBase>& node) {
  static const std::string empty;
  const auto* text = dynamic_cast<const Node<StringDeviceAll>*>(node.get());
  return text ? text->current().value : empty;
}

}  // namespace norvex
