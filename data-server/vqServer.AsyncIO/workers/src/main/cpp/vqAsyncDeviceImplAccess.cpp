// Device worker: what the session threads ask of it. Sets encode the value
// through a copy of the node and write it to the device; synchronous sets,
// gets and syncs then wait until the worker has seen the device's answer
// with the request's reference. Besides: subscriptions, raw access, node
// listing, the session data handed to new sessions and get-as-event requests.

#include "vqAsyncDeviceImpl.hpp"

#include "DeviceBase.hpp"
#include "DeviceRecords.hpp"
#include "DeviceTransport.hpp"
#include "LittleEndian.hpp"
#include "NodeBase.hpp"
#include "NodeListing.hpp"
#include "NodePaths.hpp"
#include "ReplyWaits.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <chrono>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kDemodSamples = 0xF0000000;

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

vqAsyncDeviceImpl::Lookup vqAsyncDeviceImpl::lookup(const std::string& path) const {
  Lookup found;
  found.path = upperCase(path);
  found.address = findAddress(paths_i, found.path);
  const auto it = nodes_i.find(found.address);
  if (it == nodes_i.end()) VQ_THROW(VQNotFoundException("The path " + found.path + " does not exist."));
  found.node = it->second;
  return found;
}

std::shared_ptr<NodeBase> vqAsyncDeviceImpl::copyTreeNode(const NodeBase& node) const {
  std::lock_guard<std::mutex> lock(treeMutex_i);
  return node.cloneValue();
}

std::string vqAsyncDeviceImpl::rawPrefix() const { return "/" + upperCase(deviceModel_i->serialText_i) + "/RAW"; }

// Addresses of the paths the pattern matches as a whole, in path order. With
// the RAW filter, a pattern outside the device's RAW branch reaches no node
// inside it and a pattern inside reaches only those.
template <class Fn>
void vqAsyncDeviceImpl::forEachPatternAddress(const std::string& upperPattern, bool rawFilter, Fn fn) const {
  const boost::regex pattern = makePathRegex(upperPattern, true);
  const std::string raw = rawPrefix();
  const bool rawPattern = startsWith(upperPattern, raw);
  for (const auto& entry : paths_i) {
    if (rawFilter && startsWith(entry.first, raw) != rawPattern) continue;
    if (boost::regex_match(entry.first, pattern)) fn(entry.first, entry.second);
  }
}

// --- Synchronous replies ----------------------------------------------------

std::uint16_t vqAsyncDeviceImpl::armReply(SessionDataImpl& session, std::uint32_t address,
                                          std::shared_ptr<NodeBase> node, bool gate) {
  const std::uint16_t reference = nextReference();
  ReplyWaits::arm(session, reference, address, std::move(node), gate);
  return reference;
}

// --- Set ----------------------------------------------------------------------

template <class Value>
bool vqAsyncDeviceImpl::setMatching(const std::string& upperPattern, const Value& value, bool sync,
                                    SessionDataImpl& session) {
  if (upperPattern.find('*') == std::string::npos) return false;
  // Through the virtual slot, as a single set of each matching path.
  forEachPatternAddress(upperPattern, true,
                        [&](const std::string& path, std::uint32_t) { this->set(path, value, sync, session); });
  return true;
}

// The node as the device reported it back for a synchronous set; empty for
// other sets and for virtual nodes, which have no effect.
template <class Value>
std::shared_ptr<NodeBase> vqAsyncDeviceImpl::setNode(const std::string& path, const Value& value, bool sync,
                                                     SessionDataImpl& session) {
  const Lookup target = lookup(path);
  if (target.node->hasFlag(READ_ONLY)) VQ_THROW(VQReadOnlyException("The path " + target.path + " is read-only."));
  if (target.node->hasFlag(SERVER_SIDE)) return nullptr;

  // Encoded before the reply is armed: a value that does not convert leaves
  // no request pending.
  const std::shared_ptr<NodeBase> encoder = copyTreeNode(*target.node);
  encoder->set(value, 0);
  std::vector<std::uint8_t> bytes;
  encoder->serializeAll(bytes, globalState_i);

  const std::uint16_t reference = sync ? armReply(session, target.address, copyTreeNode(*target.node), false) : 0;
  if (!sync) {
    // Until the device reports the node again, what the tree holds is the
    // value from before this set: the next get reads it from the device.
    std::lock_guard<std::mutex> lock(treeMutex_i);
    target.node->forgetValue();
  }
  transport_i->write(target.address, bytes, reference);
  if (!sync) return nullptr;

  switch (replies_i->wait(session)) {
    case ReplyWaits::Outcome::workerEnded:
      VQLOG(warning) << "Thread exited during sync set.";
      VQ_THROW(VQIOException("Thread exited during sync set."));
    case ReplyWaits::Outcome::timedOut: VQ_THROW(VQIOException("Timeout during sync set."));
    case ReplyWaits::Outcome::answered: break;
  }
  std::lock_guard<std::mutex> lock(session.syncMutex_i);
  return session.syncNode_i;
}

double vqAsyncDeviceImpl::set(const std::string& path, double value, bool sync, SessionDataImpl& session) {
  if (setMatching(upperCase(path), value, sync, session)) return 0.0;
  const auto answer = setNode(path, value, sync, session);
  return answer ? answer->value() : 0.0;
}

std::string vqAsyncDeviceImpl::set(const std::string& path, const std::string& value, bool sync,
                                   SessionDataImpl& session) {
  if (setMatching(upperCase(path), value, sync, session)) return std::string();
  setNode(path, value, sync, session);
  return std::string();
}

// --- Get and sync ---------------------------------------------------------------

std::shared_ptr<NodeBase> vqAsyncDeviceImpl::get(const std::string& path, SessionDataImpl& session) {
  const Lookup target = lookup(path);
  const NodeBase& node = *target.node;
  if (node.hasFlag(WRITE_ONLY)) VQ_THROW(VQInternalException("Node is a write only node."));
  if (node.hasFlag(SERVER_SIDE)) {
    if ((target.address & ~0xFu) == kDemodSamples) return getSampleSync(kDemodStream, target.address);
    return copyTreeNode(node);
  }
  if (node.hasFlag(SAMPLE_READ)) return getSampleSync(target.address, target.address);

  const auto words = static_cast<std::uint32_t>(node.sampleWords());
  if (words == 0) {
    VQ_THROW(VQIOException("The request length is zero. The object seems to have only a dynamic length."));
  }
  {
    // A value the device already sent answers at once.
    std::lock_guard<std::mutex> lock(treeMutex_i);
    if (node.hasValue()) return node.cloneValue();
  }
  transport_i->request(target.address, words, armReply(session, target.address, copyTreeNode(node), false));
  switch (replies_i->wait(session)) {
    case ReplyWaits::Outcome::workerEnded:
      VQLOG(warning) << "Thread exited during get.";
      VQ_THROW(VQIOException("Thread exited during get."));
    case ReplyWaits::Outcome::timedOut: VQ_THROW(VQIOException("Timeout during get on path: " + path));
    case ReplyWaits::Outcome::answered: break;
  }
  std::lock_guard<std::mutex> lock(session.syncMutex_i);
  return session.syncNode_i;
}

std::shared_ptr<NodeBase> vqAsyncDeviceImpl::getSampleSync(std::uint32_t watch, std::uint32_t node) {
  return replies_i->waitSample(watch, node, std::chrono::seconds(sessionTimeout_i));
}

void vqAsyncDeviceImpl::sync(SessionDataImpl& session) {
  const std::uint32_t address = deviceModel_i->getFeatureBaseAddress(DeviceBase::FEATURE_STATUS);
  const auto it = nodes_i.find(address);
  if (it == nodes_i.end()) VQ_THROW(VQIOException("The device has no status node to sync with."));
  const auto words = static_cast<std::uint32_t>(it->second->sampleWords());
  if (words == 0) VQ_THROW(VQIOException("The sync request length is zero."));

  transport_i->request(address, words, armReply(session, address, copyTreeNode(*it->second), true));
  switch (replies_i->wait(session)) {
    case ReplyWaits::Outcome::workerEnded:
      VQLOG(warning) << "Thread exited during sync";
      VQ_THROW(VQIOException("Thread exited during sync"));
    case ReplyWaits::Outcome::timedOut: VQ_THROW(VQIOException("Timeout during sync"));
    case ReplyWaits::Outcome::answered: break;
  }
}

// --- Subscriptions and raw access -------------------------------------------------

void vqAsyncDeviceImpl::subscribe(const std::string& path, SessionDataImpl& session) {
  const std::string upper = upperCase(path);
  const auto add = [&session](std::uint32_t address) { session.subscribe(address); };
  if (upper.find('*') == std::string::npos) {
    forEachAddress(paths_i, upper, add);
    return;
  }
  forEachPatternAddress(upper, true, [&](const std::string&, std::uint32_t address) { add(address); });
}

void vqAsyncDeviceImpl::unsubscribe(const std::string& path, SessionDataImpl& session) {
  const std::string upper = upperCase(path);
  const auto remove = [&session](std::uint32_t address) { session.unsubscribe(address); };
  if (upper.find('*') == std::string::npos) {
    forEachAddress(paths_i, upper, remove);
    return;
  }
  forEachPatternAddress(upper, false, [&](const std::string&, std::uint32_t address) { remove(address); });
}

void vqAsyncDeviceImpl::write(const std::string& path, const std::vector<std::uint32_t>& words) {
  const Lookup target = lookup(path);
  if (target.node->hasFlag(SERVER_SIDE)) return;
  std::vector<std::uint8_t> bytes;
  for (const std::uint32_t word : words) le::putU32(bytes, word);
  transport_i->write(target.address, bytes, 0);
}

void vqAsyncDeviceImpl::requestRaw(const std::string& path, std::uint32_t size) {
  const Lookup target = lookup(path);
  if (target.node->hasFlag(SERVER_SIDE)) return;
  transport_i->request(target.address, size, 0);
}

void vqAsyncDeviceImpl::flush() { transport_i->flush(); }

// --- Listing, sessions and get-as-event requests ------------------------------------

std::string vqAsyncDeviceImpl::listNodes(const std::string& path, std::uint32_t flags) {
  // A worker still starting has no tree to list yet.
  if (!treeBuilt_i) return std::string();
  NodeListing listing(path, flags);
  // The RAW branch shows only in listings below it, its calibration part
  // only in listings below that.
  const std::string raw = rawPrefix();
  const std::string calibration = raw + "/CALIBRATION";
  const bool inRaw = startsWith(listing.pattern(), raw);
  const bool inCalibration = startsWith(listing.pattern(), calibration);
  for (const auto& entry : nodes_i) {
    const NodeBase& node = *entry.second;
    if (startsWith(node.path(), raw) != inRaw || startsWith(node.path(), calibration) != inCalibration) continue;
    listing.offer(node.path(), node.flags(), node.listOrder());
  }
  return listing.text();
}

std::shared_ptr<SessionDataImpl> vqAsyncDeviceImpl::createSession() {
  VQLOG(debug) << "Creating new session.";
  std::shared_ptr<SessionDataImpl> session;
  switch (awaitHandOver(session, true)) {
    case HandOver_enum::THREAD_EXITED: VQLOG(error) << "Thread exited during session creation."; return nullptr;
    case HandOver_enum::TIMED_OUT: VQLOG(error) << "Timeout during session creation."; return nullptr;
    case HandOver_enum::EMPTY: VQLOG(error) << "Session creation failed."; return nullptr;
    case HandOver_enum::SERVED: break;
  }

  const std::string prefix = "/" + deviceModel_i->serialText_i;
  struct Scaling {
    const char* suffix;
    bool wanted;
  };
  const Scaling scalings[] = {
      {"/RAW/SCALING/DEMODS", true},
      {"/RAW/SCALING/BOXCARS", deviceModel_i->getFeatureCount(DeviceBase::FEATURE_BOX) != 0},
      {"/RAW/SCALING/PIDS", deviceModel_i->getFeatureCount(DeviceBase::FEATURE_PID) != 0},
      {"/RAW/SCALING/AUXINS", deviceModel_i->getFeatureCount(DeviceBase::FEATURE_AUXINRNG) != 0},
  };
  try {
    for (const Scaling& scaling : scalings) {
      if (!scaling.wanted) continue;
      subscribe(prefix + scaling.suffix, *session);
      request(prefix + scaling.suffix, *session, 0);
    }
  } catch (const VQException& e) {
    VQLOG(error) << "Error during session initial subscribe. " << e.getInfo();
    return nullptr;
  }
  VQLOG(debug) << "Subscribed to new session.";
  return session;
}

void vqAsyncDeviceImpl::createInternalSession() {
  // A complete set of new nodes, independent of the worker's own, that no
  // one changes: every session clones from it what it subscribes or asks for.
  if (!sessionNodes_i) {
    NodeMap nodes;
    deviceModel_i->subscribeNodes(nodes);
    for (const auto& entry : nodes) {
      if (entry.second->hasFlag(SERVER_SIDE)) entry.second->updateTimeStamp(latestTimeStamp_i);
    }
    sessionNodes_i = std::make_shared<const NodeMap>(std::move(nodes));
  }
  auto session = std::make_shared<SessionDataImpl>(sessionNodes_i);
  setHandOver(session);
  appendSession(session);
}

void vqAsyncDeviceImpl::request(const std::string& path, SessionDataImpl& session, VQAsyncTag tag) {
  const Lookup target = lookup(path);
  const NodeBase& node = *target.node;
  // A tagged request that queues nothing would never be answered: refuse it.
  const auto refuse = [&](const std::string& why) {
    if (tag != 0) VQ_THROW(VQIOException("Get as event of " + target.path + " refused: " + why));
  };
  if (node.hasFlag(NO_REQUEST)) {
    refuse("the node serves no get-as-event requests.");
    return;
  }
  if (node.hasFlag(SERVER_SIDE)) {
    // The tree holds the latest figure (statistics), which a get and a
    // subscriber see too; the session's copies hold the value they were built with.
    SessionEvent event{target.address, SESSION_EVENT_VALUE_REQUEST, copyTreeNode(node), tag};
    std::lock_guard<std::mutex> lock(session.dataMutex_i);
    session.requests_i.push_back(std::move(event));
    return;
  }
  if (node.sampleWords() == 0) {
    VQLOG(warning) << "The request length for path '" << target.path
                   << "' is zero. The object seems to have only a dynamic length. "
                   << "Will skip the getAsEvent request.";
    refuse("the node has only a dynamic length.");
    return;
  }
  const std::uint16_t reference = nextReference();
  {
    std::lock_guard<std::mutex> lock(session.readRequestMutex_i);
    session.readRequests_i.push_back(ReadRequest{reference, target.address, tag});
    session.readRequestsQueued_i = true;
  }
  // Sent by the worker's next step: a pacing pause ends for it.
  wake();
}

}  // namespace impl
}  // namespace norvex
