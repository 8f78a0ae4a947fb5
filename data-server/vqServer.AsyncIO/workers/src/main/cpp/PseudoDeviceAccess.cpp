// Listing, subscription, value requests and reads of the pseudo-device.

#include "PseudoDevice.hpp"

#include "Node.hpp"
#include "NodeListing.hpp"
#include "NodePaths.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"

#include <boost/regex.hpp>

#include <cassert>

namespace norvex {
namespace impl {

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
