// Device worker: node listing, the session data handed to new sessions, and
// get-as-event requests.

#include "vqAsyncDeviceImpl.hpp"

#include "DeviceBase.hpp"
#include "NodeBase.hpp"
#include "NodeListing.hpp"
#include "NodePaths.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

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
