/*
 * Implements an asynchronous device without hardware, built from a small fixed node table, whose
 * start-up, delays and session refusals follow a StandInBehaviour. Tests queue values with emit
 * and clients set nodes; both are parked in queues, and run moves them to the nodes and sessions
 * one step at a time. nodes_i maps addresses to nodes and paths_i maps paths back to addresses.
 * Separate mutexes guard the nodes, the emissions, the session request times and the data of each
 * session. The factories at the end create either the server's own pseudo device or a numbered
 * device.
 */
#include "StandInDevice.hpp"

#include "MonotonicClock.hpp"
#include "Node.hpp"
#include "NodeListing.hpp"
#include "NodePaths.hpp"
#include "NodeScalar.hpp"
#include "Seq_t.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"

#include <boost/regex.hpp>

#include <thread>

namespace norvex {
namespace test {

namespace {

// Doubles leave the switch and share the final return, so a kind outside the listed ones also
// yields a node instead of running off the end.
std::shared_ptr<NodeBase> makeNode(const StandInNode& row, const std::string& path, std::int32_t creation) {
  switch (row.kind) {
    case StandInNode::KIND_INT32: return std::make_shared<Node<int32DeviceAll>>(path, creation, row.flags);
    case StandInNode::KIND_TEXT: return std::make_shared<Node<StringDeviceAll>>(path, creation, row.flags);
    case StandInNode::KIND_DOUBLE: break;
  }
  return std::make_shared<Node<doubleDeviceAll>>(path, creation, row.flags);
}

}  // namespace

// Row order matters: buildTree numbers the nodes by their position here. The list is built once,
// on first use, and shared by all instances.
const std::vector<StandInNode>& StandInDeviceImpl::table() {
  static const std::vector<StandInNode> rows = {
      {"/DEMODS/0/RATE", 0x1000, StandInNode::KIND_DOUBLE, 0x00},
      {"/DEMODS/1/RATE", 0x1010, StandInNode::KIND_DOUBLE, 0x00},
      {"/DEMODS/10/RATE", 0x10A0, StandInNode::KIND_DOUBLE, 0x00},
      {"/DEMODS/1/SAMPLE", 0x2010, StandInNode::KIND_DOUBLE, 0x4C},
      {"/SIGOUTS/0/ON", 0x3000, StandInNode::KIND_INT32, 0x00},
      {"/STATS/CLOCK", 0x3100, StandInNode::KIND_DOUBLE, 0x08},
      {"/NAME", 0x4000, StandInNode::KIND_TEXT, 0x00},
  };
  return rows;
}

// Compares the element exactly, in upper case and without the device prefix: "/DEMODS/0/RATE"
// gives 0x1000, while "/DEV5/DEMODS/0/RATE" throws.
std::uint32_t StandInDeviceImpl::addressOf(const std::string& element) {
  for (const auto& row : table()) {
    if (element == row.element) return row.address;
  }
  VQ_THROW(VQNotFoundException("No stand-in node " + element + "."));
}

StandInDeviceImpl::StandInDeviceImpl(exception::ExceptionCarrier& carrier, const std::string& serial,
                                     StandInBehaviour behaviour)
    : VQAsyncDeviceImplBase(serial == "VQ" ? "ServerNodes" : "Device", carrier),
      serial_i(serial),
      behaviour_i(behaviour) {
  sessionTimeout_i = behaviour.sessionTimeout;
  buildTree(nodes_i);
  // The reverse index uses the path each node reports, which includes the device prefix, so
  // lookups by path need the full form.
  for (const auto& entry : nodes_i) paths_i.emplace(entry.second->path(), entry.first);
}

StandInDeviceImpl::~StandInDeviceImpl() = default;

// Creates new node objects on each call, so two trees never share a node. For serial "DEV5" the
// last row becomes "/DEV5/NAME" with creation number 7.
void StandInDeviceImpl::buildTree(NodeMap& nodes) const {
  std::int32_t creation = 0;
  for (const auto& row : table()) {
    nodes.emplace(row.address, makeNode(row, "/" + serial_i + row.element, ++creation));
  }
}

// Start-up either throws, waits until the loop is stopped without ever setting connected_i, or
// connects after the configured delay.
void StandInDeviceImpl::pre() {
  switch (behaviour_i.start) {
    case StandInBehaviour::START_FAILING: VQ_THROW(VQIOException("Stand-in device " + serial_i + " failed to start."));
    case StandInBehaviour::START_HANGING:
      while (loopRunning()) sleepMs(1);
      return;
    case StandInBehaviour::START_CONNECTED: break;
  }
  // The delay is slept in steps of one millisecond so that stopping the loop ends the wait early.
  const auto ready = std::chrono::steady_clock::now() + behaviour_i.connectDelay;
  while (loopRunning() && std::chrono::steady_clock::now() < ready) sleepMs(1);
  connected_i = true;
}

void StandInDeviceImpl::run() {
  // Records whether this step saw the pause, so an observer can tell that the loop has really
  // stopped applying work. Queued emissions and changes are kept until the pause ends.
  pauseSeen_i = paused_i.load();
  if (pauseSeen_i) {
    sleepMs(1);
    return;
  }
  // Emissions and changes go into the sessions before processSessions runs, so it finds them in
  // the same step.
  applyEmissions();
  applyChanges();
  // A test can shift the time the sessions see. A negative offset works through unsigned
  // wrap-around: -5 converts to 2^64 - 5, and the sum comes out 5 lower.
  processSessions(monotonicNs() + static_cast<std::uint64_t>(clockOffsetNs_i.load()));
  ++steps_i;
  sleepMs(1);
}

std::shared_ptr<impl::SessionDataImpl> StandInDeviceImpl::createSession() {
  {
    // The time is noted before the refusal check, so refused attempts are recorded too.
    std::lock_guard<std::mutex> lock(askMutex_i);
    askTimes_i.push_back(std::chrono::steady_clock::now());
  }
  const std::uint32_t call = ++sessionsAsked_i;
  // Refuses a run of consecutive calls: refusedSession 2 with refusedSessions 3 refuses calls 2, 3
  // and 4, and refusedSession 0 refuses none. The comparison before the subtraction keeps earlier
  // calls from wrapping to a huge number.
  if (behaviour_i.refusedSession != 0 && call >= behaviour_i.refusedSession &&
      call - behaviour_i.refusedSession < behaviour_i.refusedSessions) {
    return nullptr;
  }
  return waitForSession();
}

// The session gets a freshly built tree, so changing its copies leaves the nodes in nodes_i alone.
void StandInDeviceImpl::createInternalSession() {
  NodeMap copies;
  buildTree(copies);
  auto session = std::make_shared<impl::SessionDataImpl>(copies);
  setHandOver(session);
  appendSession(session);
}

// Calls fn with the address of each match. A path without '*' goes through the index lookup; with
// '*' the pattern must match the whole stored path, not just a part of it. The path is put in
// upper case first, so the caller's spelling does not matter.
template <class Fn>
void StandInDeviceImpl::forEachMatch(const std::string& path, Fn fn) const {
  const std::string upper = impl::upperCase(path);
  if (upper.find('*') == std::string::npos) {
    impl::forEachAddress(paths_i, upper, fn);
    return;
  }
  const boost::regex pattern = impl::makePathRegex(upper, true);
  for (const auto& entry : paths_i) {
    if (boost::regex_match(entry.first, pattern)) fn(entry.second);
  }
}

void StandInDeviceImpl::subscribe(const std::string& path, impl::SessionDataImpl& session) {
  forEachMatch(path, [&](std::uint32_t address) { session.subscribe(address); });
}

void StandInDeviceImpl::unsubscribe(const std::string& path, impl::SessionDataImpl& session) {
  forEachMatch(path, [&](std::uint32_t address) { session.unsubscribe(address); });
}

std::string StandInDeviceImpl::listNodes(const std::string& path, std::uint32_t flags) {
  impl::NodeListing listing(path, flags);
  std::lock_guard<std::mutex> lock(nodeMutex_i);
  for (const auto& entry : nodes_i) {
    listing.offer(entry.second->path(), entry.second->flags(), entry.second->listOrder());
  }
  return listing.text();
}

// Nothing is read here: the request is queued with its tag, which lets the caller match the later
// answer to this call. The queue belongs to the session, hence the session's own lock.
void StandInDeviceImpl::request(const std::string& path, impl::SessionDataImpl& session, VQAsyncTag tag) {
  const std::uint32_t address = findAddress(paths_i, impl::upperCase(path));
  std::lock_guard<std::mutex> lock(session.dataMutex_i);
  session.requests_i.push_back(SessionEvent{address, SESSION_EVENT_VALUE_REQUEST, nullptr, tag});
}

// Sets one node or all nodes matching a wildcard and returns the last one set. A non-null text
// selects the text value, and the number is then ignored.
std::shared_ptr<NodeBase> StandInDeviceImpl::setNode(const std::string& path, double value, const std::string* text) {
  std::vector<std::uint32_t> addresses;
  if (path.find('*') == std::string::npos) {
    // This lock must end with the block, because nodeMutex_i is locked again below and a
    // std::mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(nodeMutex_i);
    addresses.push_back(getEmptyLookupIterNoCase(path)->first);
  } else {
    forEachMatch(path, [&](std::uint32_t address) { addresses.push_back(address); });
  }
  std::shared_ptr<NodeBase> last;
  std::lock_guard<std::mutex> lock(nodeMutex_i);
  for (const std::uint32_t address : addresses) {
    const auto& node = nodes_i.at(address);
    if (node->hasFlag(READ_ONLY)) VQ_THROW(VQReadOnlyException("Node " + node->path() + " is read-only."));
    const std::uint64_t timeStamp = monotonicNs() / 1000;
    if (text) {
      node->set(*text, timeStamp);
    } else {
      node->set(value, timeStamp);
    }
    // Queues a clone taken under the lock, so a later set of the same node does not alter the
    // change already waiting for applyChanges.
    addPendingChange(SessionEvent{address, SESSION_EVENT_VALUE_CHANGED, node->cloneWithLast(), 0});
    last = node;
  }
  // Reached without a node when a wildcard matched nothing.
  if (!last) VQ_THROW(VQNotFoundException("The path " + path + " does not exist."));
  return last;
}

// Returns the value read back from the node, not the argument; for a wildcard it comes from the
// last node set.
double StandInDeviceImpl::set(const std::string& path, double value, bool, impl::SessionDataImpl&) {
  return setNode(path, value, nullptr)->value();
}

std::string StandInDeviceImpl::set(const std::string& path, const std::string& value, bool, impl::SessionDataImpl&) {
  setNode(path, 0.0, &value);
  return std::string();
}

void StandInDeviceImpl::sync(impl::SessionDataImpl&) { ++syncs_i; }

std::shared_ptr<NodeBase> StandInDeviceImpl::get(const std::string& path, impl::SessionDataImpl&) {
  return getVirtualNode(path);
}

// Hands out a clone, so the caller can read it after nodeMutex_i is released while the loop goes
// on updating the node.
std::shared_ptr<NodeBase> StandInDeviceImpl::getVirtualNode(const std::string& path) {
  std::lock_guard<std::mutex> lock(nodeMutex_i);
  return getEmptyLookupIterNoCase(path)->second->cloneValue();
}

void StandInDeviceImpl::emit(std::uint32_t address, double value) {
  std::lock_guard<std::mutex> lock(emissionMutex_i);
  emissions_i.push_back(Emission{address, value});
}

void StandInDeviceImpl::applyEmissions() {
  std::vector<Emission> emissions;
  {
    std::lock_guard<std::mutex> lock(emissionMutex_i);
    // Swapping keeps the lock short, and emit is not held up while values are applied. Values
    // queued meanwhile wait for the next step.
    emissions.swap(emissions_i);
  }
  for (const Emission& emission : emissions) {
    // Time stamps here are a running count, not clock time. An unknown address uses up a number as
    // well, since the count rises before the lookup.
    const std::uint64_t timeStamp = ++deviceTime_i;
    {
      std::lock_guard<std::mutex> lock(nodeMutex_i);
      const auto node = nodes_i.find(emission.address);
      if (node == nodes_i.end()) continue;
      Seq_t record;
      // The record points into the emission instead of owning the bytes, so it is valid only
      // during this pass of the loop.
      record.data_i = reinterpret_cast<const std::uint8_t*>(&emission.value);
      record.length_i = sizeof(emission.value);
      record.address_i = emission.address;
      record.timeStamp_i = timeStamp;
      node->second->append(record, global_i, gates_i);
    }
    for (const auto& session : sessions()) {
      if (session->appendValue(emission.address, emission.value, global_i, timeStamp)) session->notifyReader();
    }
  }
}

void StandInDeviceImpl::applyChanges() {
  for (const SessionEvent& change : takePendingChanges()) {
    for (const auto& session : sessions()) {
      {
        std::lock_guard<std::mutex> lock(session->dataMutex_i);
        const auto copy = session->copies_i->find(change.address);
        if (copy != session->copies_i->end() && change.node) change.node->swapData(*copy->second);
        session->requests_i.push_back(SessionEvent{change.address, SESSION_EVENT_VALUE_CHANGED, nullptr, 0});
      }
      // Notifies after dataMutex_i is released, so a woken reader does not at once block on it.
      session->notifyReader();
    }
  }
}

std::shared_ptr<IODeviceBase> StandInDeviceID::createIO() {
  VQ_THROW(VQIOException("A stand-in device has no transport."));
}

std::shared_ptr<impl::VQAsyncDeviceImplBase> makeStandInPseudoDevice(exception::ExceptionCarrier& carrier,
                                                                     StandInBehaviour behaviour) {
  return std::make_shared<StandInDeviceImpl>(carrier, "VQ", behaviour);
}

// Any device ID is accepted: one that is not a StandInDeviceID gets the default behaviour. Serial
// 5 becomes "DEV5". The pointer must not be null, as the serial is read without a check.
std::shared_ptr<impl::VQAsyncDeviceImplBase> makeStandInDevice(exception::ExceptionCarrier& carrier,
                                                               const std::shared_ptr<DeviceID>& device) {
  const auto standIn = std::dynamic_pointer_cast<StandInDeviceID>(device);
  return std::make_shared<StandInDeviceImpl>(carrier, "DEV" + std::to_string(device->getSerial()),
                                             standIn ? standIn->behaviour() : StandInBehaviour());
}

}  // namespace test
}  // namespace norvex
