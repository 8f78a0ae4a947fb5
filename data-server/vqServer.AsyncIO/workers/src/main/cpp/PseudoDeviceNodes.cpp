// The node table of the pseudo-device, its sets and the per-device set handlers;
// then listing, subscription, value requests and reads.

#include "PseudoDevice.hpp"

#include "DataServerProperties.hpp"
#include "LogText.hpp"
#include "MonotonicClock.hpp"
#include "Node.hpp"
#include "NodeListing.hpp"
#include "NodePaths.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <cassert>
#include <cmath>
#include <limits>

namespace norvex {
namespace impl {

namespace {

enum class NodeKind_enum { uint32, real, text };

// Where a node's first value comes from.
enum class Initial_enum { fixed, port, open, visible, connected };

struct NodeRow {
  const char* path;
  std::uint32_t address;
  NodeKind_enum kind;
  std::uint32_t flags;
  std::uint32_t listOrder;
  Initial_enum initial;
  double number;     // fixed value of a number node
  const char* text;  // fixed value of a text node
};

// Both maps are built from this table, in its order.
const NodeRow nodeTable[] = {
    {"/VQ/CONFIG/PORT", 0xFE000000, NodeKind_enum::uint32, 0x01, 1, Initial_enum::port, 0, ""},
    {"/VQ/CONFIG/OPEN", 0xFE000004, NodeKind_enum::uint32, 0x01, 2, Initial_enum::open, 0, ""},
    {"/VQ/ABOUT/REVISION", 0xFF000000, NodeKind_enum::uint32, 0x89, 3, Initial_enum::fixed, 28929, ""},
    {"/VQ/ABOUT/VERSION", 0xFF000004, NodeKind_enum::text, 0x09, 4, Initial_enum::fixed, 0, "15.01"},
    {"/VQ/ABOUT/COPYRIGHT", 0xFF000008, NodeKind_enum::text, 0x09, 5, Initial_enum::fixed, 0,
     "Copyright (c) Tarnwick. All rights reserved."},
    {"/VQ/ABOUT/FWREVISION", 0xFF00000C, NodeKind_enum::uint32, 0x09, 6, Initial_enum::fixed, 0, ""},
    {"/VQ/ABOUT/DATASERVER", 0xFF000010, NodeKind_enum::text, 0x09, 7, Initial_enum::fixed, 0, "vqDataServer"},
    {"/VQ/CLOCKBASE", 0xFF001000, NodeKind_enum::real, 0x09, 8, Initial_enum::fixed, VQAsyncDeviceImplSrv::clockBase,
     ""},
    {"/VQ/DEVICES/VISIBLE", 0xFFFF0000, NodeKind_enum::text, 0x09, 9, Initial_enum::visible, 0, ""},
    {"/VQ/DEVICES/CONNECTED", 0xFFFF0004, NodeKind_enum::text, 0x09, 10, Initial_enum::connected, 0, ""},
    {"/VQ/DEVICES/DISCOVER", 0xFFFF0040, NodeKind_enum::text, 0x11, 11, Initial_enum::fixed, 0, ""},
};

const std::uint32_t discoverAddress = 0xFFFF0040;
const std::string devicesPrefix = "/VQ/DEVICES";

template <class T, class Value>
std::shared_ptr<NodeBase> makeNode(const NodeRow& row, const Value& value) {
  return std::make_shared<Node<T>>(row.path, row.listOrder, T(0, value), row.flags);
}

// The rest of a per-device path after "/VQ/DEVICES", upper-cased; false when
// the path does not begin with that prefix.
bool deviceRest(const std::string& path, std::string& rest) {
  if (!startsWithNoCase(path, devicesPrefix)) return false;
  rest = upperCase(path.substr(devicesPrefix.size()));
  return true;
}

}  // namespace

void VQAsyncDeviceImplSrv::createTree(PathMap& paths) const {
  for (const auto& row : nodeTable) paths[row.path] = row.address;
}

void VQAsyncDeviceImplSrv::subscribeNodes(NodeMap& nodes) {
  DeviceTexts texts;
  const auto deviceListener = listener();
  if (!deviceListener) {
    fillNodes(nodes, texts);
    return;
  }
  const DeviceListChanges changes = deviceListener->getDeviceListChanges();
  texts.connected = changes.connected;
  texts.visible = changes.visible;
  fillNodes(nodes, texts);
  // The call above cleared the listener's changed flags; the refresh would
  // now miss the change, so the pseudo-device's own nodes (and with them every
  // other session) take it here.
  setVirtualString("/VQ/DEVICES/CONNECTED", {changes.connectedChanged, changes.connected});
  setVirtualString("/VQ/DEVICES/VISIBLE", {changes.visibleChanged, changes.visible});
}

void VQAsyncDeviceImplSrv::fillNodes(NodeMap& nodes, const DeviceTexts& texts) {
  for (const auto& row : nodeTable) {
    std::shared_ptr<NodeBase> node;
    switch (row.initial) {
      case Initial_enum::port:
        node = makeNode<uint32DeviceAll>(row, uint32DeviceAll::fromDouble(static_cast<double>(properties_i->port_i)));
        break;
      case Initial_enum::open: node = makeNode<uint32DeviceAll>(row, properties_i->openOverride_i ? 1u : 0u); break;
      case Initial_enum::visible: node = makeNode<StringDeviceAll>(row, texts.visible); break;
      case Initial_enum::connected: node = makeNode<StringDeviceAll>(row, texts.connected); break;
      case Initial_enum::fixed:
        switch (row.kind) {
          case NodeKind_enum::uint32:
            node = makeNode<uint32DeviceAll>(row, static_cast<std::uint32_t>(row.number));
            break;
          case NodeKind_enum::real: node = makeNode<doubleDeviceAll>(row, row.number); break;
          case NodeKind_enum::text: node = makeNode<StringDeviceAll>(row, std::string(row.text)); break;
        }
        break;
    }
    nodes[row.address] = node;
  }

  // Only the pseudo-device's own node runs the handler (sets reach no other);
  // a session's copy may outlive the pseudo-device and must not point to it.
  if (&nodes != &nodes_i) return;
  auto& discover = dynamic_cast<Node<StringDeviceAll>&>(*nodes.at(discoverAddress));
  discover.setChangeHandler([this](Node<StringDeviceAll>& node) { onChangeDiscover(node); });
}

std::uint64_t VQAsyncDeviceImplSrv::getTimeStamp() const { return (monotonicNs() - startTime_i) / 1000; }

std::shared_ptr<DeviceListenerBase> VQAsyncDeviceImplSrv::listener() const {
  std::lock_guard<std::mutex> lock(listenerMutex_i);
  return listener_i;
}

void VQAsyncDeviceImplSrv::onChangeDiscover(Node<StringDeviceAll>& node) {
  VQLOG(status) << "Callback for onChangeDiscover '" << escapeForLog(node.current().value) << "'";
}

// --- Sets -------------------------------------------------------------------

void VQAsyncDeviceImplSrv::queueChange(std::uint32_t address, NodeBase& node) {
  SessionEvent change;
  change.address = address;
  change.kind = SESSION_EVENT_VALUE_CHANGED;
  change.node = node.cloneWithLast();
  // The sessions get the value through the copy; the node keeps only its
  // current value, so repeated sets do not pile up samples.
  node.clear();
  addPendingChange(std::move(change));
}

template <class Value>
void VQAsyncDeviceImplSrv::setMatching(const std::string& upperPattern, const Value& value, bool sync,
                                       SessionDataImpl& session) {
  const boost::regex pattern = makePathRegex(upperPattern, true);
  // Path order; an error ends the walk and leaves the earlier matches set.
  for (const auto& entry : paths_i) {
    if (boost::regex_match(entry.first, pattern)) set(entry.first, value, sync, session);
  }
}

template <class Value>
void VQAsyncDeviceImplSrv::setNode(const std::string& upperPath, const Value& value) {
  const auto it = getEmptyLookupIter(upperPath);
  NodeBase& node = *it->second;
  if (node.hasFlag(READ_ONLY)) VQ_THROW(VQReadOnlyException("The path " + upperPath + " is read-only."));

  {
    std::lock_guard<std::mutex> lock(nodeMutex_i);
    node.set(value, getTimeStamp());  // a text that does not parse throws before anything changes
    node.callChangeHandler();
    queueChange(it->first, node);
  }
  // Handed at once, so that the setting session's next read already carries it.
  handChangesToSessions();
}

double VQAsyncDeviceImplSrv::set(const std::string& path, double value, bool sync, SessionDataImpl& session) {
  const std::string upperPath = upperCase(path);
  if (upperPath.find('*') != std::string::npos) {
    setMatching(upperPath, value, sync, session);
    return 0.0;
  }
  if (setDeviceInt(path, truncateToInt64(value))) return 0.0;
  setNode(upperPath, value);
  return 0.0;
}

std::string VQAsyncDeviceImplSrv::set(const std::string& path, const std::string& value, bool sync,
                                      SessionDataImpl& session) {
  const std::string upperPath = upperCase(path);
  if (upperPath.find('*') != std::string::npos) {
    setMatching(upperPath, value, sync, session);
    return std::string();
  }
  if (setDeviceString(path, value)) return std::string();
  setNode(upperPath, value);
  return std::string();
}

// --- Per-device set handlers --------------------------------------------------

namespace {

// Hands one per-device set to the listener. Without a listener, or for a
// device the listener does not know, the path does not exist.
template <class Call>
void callListener(const std::shared_ptr<DeviceListenerBase>& deviceListener, const std::string& path, Call call) {
  const std::string upperPath = upperCase(path);
  if (!deviceListener) VQ_THROW(VQNotFoundException("Path " + upperPath + " not found."));
  try {
    call(*deviceListener);
  } catch (const VQNotFoundException& e) {
    VQLOG(debug) << "Per-device set of " << escapeForLog(upperPath) << " refused: " << escapeForLog(e.what());
    VQ_THROW(VQNotFoundException("Path " + upperPath + " not found."));
  }
}

}  // namespace

bool VQAsyncDeviceImplSrv::setDeviceString(const std::string& path, const std::string& value) {
  static const boost::regex settable("^/(DEV[0-9]+)/(INTERFACE|INTERFACEPARAMS)$", boost::regex::perl);
  std::string rest;
  boost::smatch match;
  if (!deviceRest(path, rest) || !boost::regex_match(rest, match, settable)) return false;
  callListener(listener(), path, [&](DeviceListenerBase& deviceListener) {
    deviceListener.setDeviceInfoString(match[1].str(), match[2].str(), value);
  });
  return true;
}

bool VQAsyncDeviceImplSrv::setDeviceInt(const std::string& path, std::int64_t value) {
  static const boost::regex settable("^/(DEV[0-9]+)/(CONNECT)$", boost::regex::perl);
  std::string rest;
  boost::smatch match;
  if (!deviceRest(path, rest) || !boost::regex_match(rest, match, settable)) return false;
  callListener(listener(), path, [&](DeviceListenerBase& deviceListener) {
    deviceListener.setDeviceInfoInt(match[1].str(), "CONNECT", value);
  });
  return true;
}

// --- Virtual text nodes written by the pseudo-device thread -------------------

void VQAsyncDeviceImplSrv::setVirtualString(const std::string& path, const std::pair<bool, std::string>& change) {
  if (!change.first) return;
  if (setDeviceString(path, change.second)) return;
  const auto it = getEmptyLookupIterNoCase(path);
  NodeBase& node = *it->second;
  assert(node.hasFlag(SERVER_SIDE) && "All server nodes must be virtual.");
  if (!dynamic_cast<Node<StringDeviceAll>*>(&node)) return;

  std::lock_guard<std::mutex> lock(nodeMutex_i);
  node.set(change.second, getTimeStamp());
  queueChange(it->first, node);
}

// ---- Listing, subscription, value requests and reads

std::string VQAsyncDeviceImplSrv::listNodes(const std::string& path, std::uint32_t flags) {
  NodeListing listing(path, flags);
  // Paths, flags and list order numbers never change after construction.
  for (const auto& entry : nodes_i) {
    const NodeBase& node = *entry.second;
    listing.offer(node.path(), node.flags(), node.listOrder());
  }
  return listing.text();
}

namespace {

template <class Apply>
void forEachCovered(const VQAsyncDeviceImplBase::PathMap& paths, const std::string& path, Apply apply) {
  const std::string upperPath = upperCase(path);
  if (upperPath.find('*') == std::string::npos) {
    forEachAddress(paths, upperPath, apply);
    return;
  }
  const boost::regex pattern = makePathRegex(upperPath, true);
  for (const auto& entry : paths) {
    if (boost::regex_match(entry.first, pattern)) apply(entry.second);
  }
}

}  // namespace

void VQAsyncDeviceImplSrv::subscribe(const std::string& path, SessionDataImpl& session) {
  forEachCovered(paths_i, path, [&session](std::uint32_t address) { session.subscribe(address); });
}

void VQAsyncDeviceImplSrv::unsubscribe(const std::string& path, SessionDataImpl& session) {
  forEachCovered(paths_i, path, [&session](std::uint32_t address) { session.unsubscribe(address); });
}

void VQAsyncDeviceImplSrv::request(const std::string& path, SessionDataImpl& session, VQAsyncTag tag) {
  const auto it = getEmptyLookupIter(upperCase(path));
  assert(it->second->hasFlag(SERVER_SIDE) && "All server nodes must be virtual.");
  SessionEvent event;
  event.address = it->first;
  event.kind = SESSION_EVENT_VALUE_REQUEST;
  event.tag = tag;
  // Answered by the session's own next read.
  std::lock_guard<std::mutex> lock(session.dataMutex_i);
  session.requests_i.push_back(std::move(event));
}

std::shared_ptr<NodeBase> VQAsyncDeviceImplSrv::get(const std::string& path, SessionDataImpl&) {
  return getVirtualNode(path);
}

namespace {

template <class T, class Value>
std::shared_ptr<NodeBase> answerNode(const std::string& path, const Value& value, std::uint64_t timeStamp) {
  auto node = std::make_shared<Node<T>>(path, 0, 0);
  node->set(value, timeStamp);
  return node;
}

}  // namespace

std::shared_ptr<NodeBase> VQAsyncDeviceImplSrv::getVirtualNode(const std::string& path) {
  static const boost::regex textItem("^/(DEV[0-9]+)/(ID|INTERFACE|INTERFACES|INTERFACEPARAMS|OWNER|STATUS)$",
                                     boost::regex::perl);
  static const boost::regex intItem("^/(DEV[0-9]+)/(AVAILABLE|CONNECT)$", boost::regex::perl);

  // The per-device nodes exist only while there is a listener to ask;
  // without one they fall through to the lookup below and are not found.
  // The listener is asked for only on its own paths: every other get would
  // contend on its lock.
  const auto deviceListener = startsWithNoCase(path, "/VQ/DEVICES") ? listener() : nullptr;
  if (deviceListener) {
    const std::string rest = upperCase(path.substr(11));
    boost::smatch match;
    if (rest.empty()) return answerNode<StringDeviceAll>(path, deviceListener->getDeviceListJson(), getTimeStamp());
    if (boost::regex_match(rest, match, textItem)) {
      return answerNode<StringDeviceAll>(path, deviceListener->getDeviceInfoString(match[1].str(), match[2].str()),
                                         getTimeStamp());
    }
    if (boost::regex_match(rest, match, intItem)) {
      const double value = deviceListener->getDeviceInfoInt(match[1].str(), match[2].str());
      return answerNode<int32DeviceAll>(path, value, getTimeStamp());
    }
  }

  const auto it = getEmptyLookupIter(upperCase(path));
  NodeBase& node = *it->second;
  if (node.hasFlag(WRITE_ONLY)) VQ_THROW(VQTimeoutException("Node is a write only node."));
  assert(node.hasFlag(SERVER_SIDE) && "All server nodes must be virtual.");
  std::lock_guard<std::mutex> lock(nodeMutex_i);
  return node.cloneValue();
}

}  // namespace impl
}  // namespace norvex
