// Device worker: value access from the session threads. Sets encode the value
// through a copy of the node and write it to the device; synchronous sets,
// gets and syncs then wait until the worker has seen the device's answer
// with the request's reference.

#include "vqAsyncDeviceImpl.hpp"

#include "DeviceBase.hpp"
#include "LittleEndian.hpp"
#include "NodeBase.hpp"
#include "NodePaths.hpp"
#include "SampleReads.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <chrono>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kDemodStream = 0xC000;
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
  std::lock_guard<std::mutex> lock(session.syncMutex_i);
  session.syncAddress_i = address;
  session.syncPending_i = true;
  if (gate) session.gateAfterSync_i = true;
  session.syncReference_i = reference;
  session.syncNode_i = std::move(node);
  return reference;
}

// Armed before the request goes out, so the worker cannot miss a quick answer.
vqAsyncDeviceImpl::ReplyOutcome vqAsyncDeviceImpl::waitReply(SessionDataImpl& session) {
  std::unique_lock<std::mutex> lock(session.syncMutex_i);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(session.replyWait_i);
  session.syncCondition_i.wait_until(lock, deadline, [&] { return !session.syncPending_i || ended_i; });
  if (!session.syncPending_i) return ReplyOutcome::answered;
  // Nobody will complete the request any more.
  session.syncPending_i = false;
  session.gateAfterSync_i = false;
  return ended_i ? ReplyOutcome::workerEnded : ReplyOutcome::timedOut;
}

void vqAsyncDeviceImpl::sendRequest(std::uint32_t address, std::uint32_t words, std::uint16_t reference) {
  std::vector<std::uint8_t> none;
  std::lock_guard<std::mutex> lock(ioMutex_i);
  io_i->write(address, words, none, reference);
  io_i->flush();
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
  {
    std::lock_guard<std::mutex> lock(ioMutex_i);
    io_i->write(target.address, 0, bytes, reference);
    io_i->flush();
  }
  if (!sync) return nullptr;

  switch (waitReply(session)) {
    case ReplyOutcome::workerEnded:
      VQLOG(warning) << "Thread exited during sync set.";
      VQ_THROW(VQIOException("Thread exited during sync set."));
    case ReplyOutcome::timedOut: VQ_THROW(VQIOException("Timeout during sync set."));
    case ReplyOutcome::answered: break;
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
  sendRequest(target.address, words, armReply(session, target.address, copyTreeNode(node), false));
  switch (waitReply(session)) {
    case ReplyOutcome::workerEnded:
      VQLOG(warning) << "Thread exited during get.";
      VQ_THROW(VQIOException("Thread exited during get."));
    case ReplyOutcome::timedOut: VQ_THROW(VQIOException("Timeout during get on path: " + path));
    case ReplyOutcome::answered: break;
  }
  std::lock_guard<std::mutex> lock(session.syncMutex_i);
  return session.syncNode_i;
}

std::shared_ptr<NodeBase> vqAsyncDeviceImpl::getSampleSync(std::uint32_t watch, std::uint32_t node) {
  std::shared_ptr<NodeBase> sample;
  switch (sampleReads_i->wait(watch, node, std::chrono::seconds(sessionTimeout_i), ended_i, sample)) {
    case SampleReads::Outcome::filled: return sample;
    case SampleReads::Outcome::workerEnded:
      VQLOG(warning) << "Thread exited during get.";
      VQ_THROW(VQIOException("Thread exited during get."));
    case SampleReads::Outcome::timedOut: break;
  }
  VQ_THROW(VQTimeoutException("Timeout during get."));
}

void vqAsyncDeviceImpl::sync(SessionDataImpl& session) {
  const std::uint32_t address = deviceModel_i->getFeatureBaseAddress(DeviceBase::FEATURE_STATUS);
  const auto it = nodes_i.find(address);
  if (it == nodes_i.end()) VQ_THROW(VQIOException("The device has no status node to sync with."));
  const auto words = static_cast<std::uint32_t>(it->second->sampleWords());
  if (words == 0) VQ_THROW(VQIOException("The sync request length is zero."));

  sendRequest(address, words, armReply(session, address, copyTreeNode(*it->second), true));
  switch (waitReply(session)) {
    case ReplyOutcome::workerEnded:
      VQLOG(warning) << "Thread exited during sync";
      VQ_THROW(VQIOException("Thread exited during sync"));
    case ReplyOutcome::timedOut: VQ_THROW(VQIOException("Timeout during sync"));
    case ReplyOutcome::answered: break;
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
  std::lock_guard<std::mutex> lock(ioMutex_i);
  io_i->write(target.address, 0, bytes, 0);
  io_i->flush();
}

void vqAsyncDeviceImpl::requestRaw(const std::string& path, std::uint32_t size) {
  const Lookup target = lookup(path);
  if (target.node->hasFlag(SERVER_SIDE)) return;
  sendRequest(target.address, size, 0);
}

void vqAsyncDeviceImpl::flush() {
  std::lock_guard<std::mutex> lock(ioMutex_i);
  io_i->flush();
}

}  // namespace impl
}  // namespace norvex
