/*
 * Keeps the process-wide node tree with one subtree per device, turns client paths into sets of
 * nodes, and queues client requests as little-endian records in a device's write FIFO.
 * DispatcherResolvePaths finds the nodes; a request is then encoded once and passed node by node
 * through DispatcherNodeWrite, which fills in the endpoint id, to TreeWrite. The shared lists hang
 * off one state object with three mutexes, and each tree has its own. Changing trees or endpoints
 * needs a DispatcherTreeLock, which takes the map lock, the subscription lock and then the tree's
 * lock, in that order.
 */
#include "DispatcherOld.hpp"

#include "KT7Defaults.hpp"
#include "LogText.hpp"
#include "VQLogger.hpp"
#include "WildcardMatch.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

namespace norvex {

namespace record {
// Fills 12 bytes: reference at 0, session at 2, endpoint id at 4, value type at 8 and flags at 10.
// The bytes are shifted out one by one, low byte first, so the layout does not depend on the host;
// reference 0x0102 becomes 02 01.
void writeHeader(std::uint8_t* out, std::uint16_t reference, std::uint16_t session, std::uint32_t endpointId,
                 std::uint16_t valueType, std::uint16_t flags) {
  auto put16 = [](std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
  };
  put16(out, reference);
  put16(out + 2, session);
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(endpointId >> (8 * i));
  put16(out + 8, valueType);
  put16(out + 10, flags);
}
}  // namespace record

namespace {

// Runs while the state object is being constructed, so it must not call state().
std::shared_ptr<TreeNode> DispatcherInitRoot() {
  auto root = std::make_shared<TreeNode>();
  root->sortKey = 3;
  root->typeCode = 1;
  root->setProperty("short", "The outermost node in hierarchy.");
  return root;
}

struct DispatcherState {
  DispatcherState() : root(DispatcherInitRoot()) {}
  std::shared_ptr<TreeNode> root;
  // A multimap, so two trees with the same id can exist side by side; DispatcherTreeRemover
  // therefore looks for the tree itself and not for its id.
  std::multimap<std::int32_t, std::shared_ptr<DispatcherTree>> trees;
  // Plain pointers that own nothing: a session has to go through DispatcherRemoveSession before
  // its record is destroyed.
  std::vector<SessionRecord*> sessions;
  boost::shared_mutex treeMapLock;
  boost::shared_mutex subscriptionLock;
  boost::shared_mutex sessionListLock;
  std::atomic<std::uint32_t> lockCount{0};
  std::atomic<std::uint32_t> unlockCount{0};
  std::uint32_t lastSessionId = 0;
};

// Built on first use and never freed: sessions and threads may still refer to
// it while the process ends.
DispatcherState& state() {
  static DispatcherState* instance = new DispatcherState();
  return *instance;
}

// The two counters differ while a DispatcherTreeLock is alive. They belong to the process and not
// to a thread, so a caller must hold the lock itself and not rely on this check to prove it.
void checkLocked() {
  if (state().lockCount.load() == state().unlockCount.load()) VQ_THROW(VQException("Not locked."));
}

// Boost's shared_mutex waits are interruption points: a thread being
// stopped must not throw out of taking a dispatcher lock.
template <class Lockable>
void lockUninterruptibly(Lockable& mutex) {
  boost::this_thread::disable_interruption noInterrupt;
  mutex.lock();
}

// Runs of spaces give no empty tokens: " a  b" becomes "a" and "b". At the last token end is the
// text's size, so start moves one past it and the loop stops.
std::vector<std::string> splitOnSpace(const std::string& text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) tokens.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return tokens;
}

bool blankOnly(const std::string& text) {
  // The unsigned char matters, because std::isspace is undefined for the negative values a plain
  // char can have. An empty text counts as blank.
  return std::all_of(text.begin(), text.end(), [](unsigned char ch) { return std::isspace(ch) != 0; });
}

// Digits, spaces and at most one '-' not followed by a space.
bool readsAsNumber(const std::string& segment, std::int32_t& value) {
  // Unsigned, so a long row of digits wraps around instead of overflowing a signed integer, which
  // would be undefined. "-5" becomes 0u - 5 and is cast back to -5.
  std::uint32_t magnitude = 0;
  bool negative = false;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    const char ch = segment[i];
    if (ch == ' ') continue;
    if (ch == '-') {
      if (negative || (i + 1 < segment.size() && segment[i + 1] == ' ')) return false;
      negative = true;
      continue;
    }
    if (ch < '0' || ch > '9') return false;
    magnitude = magnitude * 10u + static_cast<std::uint32_t>(ch - '0');
  }
  value = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
  return true;
}

std::shared_ptr<TreeNode> topMost(std::shared_ptr<TreeNode> node) {
  while (auto up = node->parent.lock()) node = up;
  return node;
}

bool isWrite(std::uint16_t valueType) {
  return valueType == record::kDouble || valueType == record::kInteger || valueType == record::kByteArray;
}

}  // namespace

// Maps a record's value type to the bit that is tested against an endpoint's answers mask. A type
// that maps to 0 is not held against the mask and goes through.
unsigned answers::kindOf(std::uint16_t valueType) {
  switch (valueType) {
    case record::kGetValue: return kReads;
    case record::kDouble:
    case record::kInteger: return kNumbers;
    case record::kByteArray: return kByteArrays;
    default: return 0;
  }
}

std::shared_ptr<TreeNode> globalRoot() { return state().root; }
std::multimap<std::int32_t, std::shared_ptr<DispatcherTree>>& dispatcherTrees() { return state().trees; }
boost::shared_mutex& treeMapLock() { return state().treeMapLock; }
boost::shared_mutex& subscriptionLock() { return state().subscriptionLock; }
boost::shared_mutex& sessionListLock() { return state().sessionListLock; }
std::vector<SessionRecord*>& sessionList() { return state().sessions; }

// Forgets the sessions but not lastSessionId, so numbering carries on after a second call.
void DispatcherInit() {
  boost::unique_lock<boost::shared_mutex> lock(state().sessionListLock);
  state().sessions.clear();
  if (state().root->index != 0) state().root->setIndex(0);
}

void DispatcherDestroy() {}

// Walks up to the top-most node and joins the names in reverse: node b under a under the root
// gives "/a/b", and the root alone "/". The caller must already hold the tree lock.
// DispatcherNodePath is the variant that takes it.
std::string nodePathLocked(const TreeNode& node) {
  std::vector<const TreeNode*> chain;
  for (const TreeNode* at = &node; at != nullptr;) {
    auto up = at->parent.lock();
    if (!up) break;  // the top-most node contributes nothing
    chain.push_back(at);
    at = up.get();
  }
  if (chain.empty()) return "/";
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += "/" + (*it)->name;
  return path;
}

VQ_STATUS DispatcherTreeAddEndpoint(const std::shared_ptr<DispatcherTree>& tree, const std::shared_ptr<TreeNode>& node,
                                    std::uint16_t valueType, std::int32_t* id) {
  checkLocked();
  auto endpoint = std::make_shared<Endpoint>();
  // Ids count up and are not given out again after a removal, so an old id finds nothing instead
  // of another node's endpoint.
  endpoint->id = tree->nextEndpointId++;
  // The path is stored as it is now; a later renaming of a node does not change it.
  // DispatcherNodePath cannot be used here, as it would wait for the map lock that the caller
  // holds.
  endpoint->path = nodePathLocked(*node);
  endpoint->tree = tree;
  endpoint->valueType = valueType;
  tree->endpoints[endpoint->id] = endpoint;
  if (id != nullptr) *id = endpoint->id;
  node->endpoint = endpoint;
  return VQ_SUCCESS;
}

std::shared_ptr<BufferFifoBase> DispatcherTreeBufferEndpoint(const std::shared_ptr<DispatcherTree>& tree,
                                                             std::int32_t endpointId, DataType dataType) {
  checkLocked();
  const auto found = tree->endpoints.find(endpointId);
  // The range check alone is not enough: an id below nextEndpointId may belong to an endpoint that
  // has been removed.
  if (endpointId < 0 || endpointId >= tree->nextEndpointId || found == tree->endpoints.end()) {
    VQ_THROW(VQException("EndpointId out of range."));
  }
  const std::shared_ptr<Endpoint>& endpoint = found->second;
  // Buffering an endpoint again keeps its FIFO, so whoever already holds it goes on receiving;
  // only the data type is replaced.
  if (!endpoint->buffered) {
    endpoint->fifo = std::make_shared<EndpointFifo>();
    endpoint->buffered = true;
  }
  endpoint->bufferedType = dataType;
  tree->bufferedEndpoints.insert(endpoint);
  return endpoint->fifo;
}

VQ_STATUS DispatcherTreeUnbufferEndpoint(const std::shared_ptr<DispatcherTree>& tree,
                                         const std::shared_ptr<Endpoint>& endpoint) {
  if (!endpoint->buffered) return VQ_SUCCESS;
  // The buffered flag and the entry in bufferedEndpoints must always change together; a flag
  // without an entry is treated as a broken tree and throws.
  if (tree->bufferedEndpoints.erase(endpoint) == 0) VQ_THROW(VQException("Tree not found in buffEps."));
  endpoint->fifo.reset();
  endpoint->bufferedType = 0;
  endpoint->buffered = false;
  return VQ_SUCCESS;
}

VQ_STATUS DispatcherTreeRemoveEndpoints(const std::shared_ptr<DispatcherTree>& tree,
                                        const std::shared_ptr<TreeNode>& node) {
  // The shared pointer is a copy that keeps the endpoint alive after the node has let go of it,
  // since its id is still needed to erase it from the map.
  if (const std::shared_ptr<Endpoint> endpoint = node->endpoint) {
    endpoint->subscribers.clear();
    const VQ_STATUS status = DispatcherTreeUnbufferEndpoint(tree, endpoint);
    if (status != VQ_SUCCESS) return status;
    node->endpoint.reset();
    tree->endpoints.erase(endpoint->id);
  }
  for (const auto& child : node->children) {
    const VQ_STATUS status = DispatcherTreeRemoveEndpoints(tree, child);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// The node itself stays in the tree but loses its own endpoint along with those of its
// descendants.
VQ_STATUS DispatcherTreeRemoveNodeChildren(const std::shared_ptr<DispatcherTree>& tree,
                                           const std::shared_ptr<TreeNode>& node) {
  checkLocked();
  const VQ_STATUS status = DispatcherTreeRemoveEndpoints(tree, node);
  if (status != VQ_SUCCESS) return status;
  // A copy, because removeChild changes the list that the loop would otherwise be walking.
  const auto children = node->children;
  for (const auto& child : children) node->removeChild(child);
  return VQ_SUCCESS;
}

VQ_STATUS EndpointRemoveSubscriber(const std::shared_ptr<Endpoint>& endpoint, const SessionRecord* session) {
  auto& list = endpoint->subscribers;
  const auto found = std::find(list.begin(), list.end(), session);
  if (found != list.end()) list.erase(found);
  return VQ_SUCCESS;
}

VQ_STATUS DispatcherAddSession(SessionRecord* session) {
  boost::unique_lock<boost::shared_mutex> lock(state().sessionListLock);
  auto& sessions = state().sessions;
  // Ids run through 1 to 0xFFFE before one comes back, and never one in use,
  // so a late reply for a closed session cannot reach the next client.
  for (std::uint32_t attempt = 0; attempt < 0xFFFE; ++attempt) {
    // Steps 0 to 1, 1 to 2 and so on up to 65534, which goes back to 1. Neither 0 nor 0xFFFF is
    // ever given out, and each id fits the 16-bit session field of a record. The loop tries each
    // of the 65534 ids once before it gives up.
    state().lastSessionId = state().lastSessionId % 0xFFFEu + 1u;
    const auto id = static_cast<std::int32_t>(state().lastSessionId);
    const bool inUse = std::any_of(sessions.begin(), sessions.end(),
                                   [id](const SessionRecord* other) { return other->sessionId == id; });
    if (inUse) continue;
    session->sessionId = id;
    sessions.push_back(session);
    return VQ_SUCCESS;
  }
  return VQ_OUT_OF_MEMORY;
}

VQ_STATUS DispatcherRemoveSession(SessionRecord* session) {
  // The subscription lock also keeps the map of trees still, because every DispatcherTreeLock
  // holds it while trees or endpoints change. It is taken before the session list lock; code that
  // needs both has to keep this order.
  boost::unique_lock<boost::shared_mutex> subscriptions(state().subscriptionLock);
  boost::unique_lock<boost::shared_mutex> sessions(state().sessionListLock);
  for (auto& entry : state().trees) {
    for (auto& endpoint : entry.second->endpoints) EndpointRemoveSubscriber(endpoint.second, session);
  }
  auto& list = state().sessions;
  list.erase(std::remove(list.begin(), list.end(), session), list.end());
  return VQ_SUCCESS;
}

// Resolves currentPaths from the root, then paths from each node found. With "/a /b" and "x" the
// result is the child x of a and the child x of b. If paths is blank, the current nodes are the
// result. Matches are added to what result already holds.
void DispatcherResolvePaths(NodeSet& result, const std::string& currentPaths, const std::string& paths) {
  NodeSet current;
  const NodeSet rootSet{state().root};
  if (blankOnly(currentPaths)) {
    current = rootSet;
  } else {
    for (const std::string& token : splitOnSpace(currentPaths)) DispatcherMatchPath(current, rootSet, token);
  }
  if (blankOnly(paths)) {
    result.insert(current.begin(), current.end());
    return;
  }
  for (const std::string& token : splitOnSpace(paths)) DispatcherMatchPath(result, current, token);
}

// Goes through the path segment by segment and replaces the working set with the nodes one level
// on. "/a//b" splits into "", "a", "" and "b": the leading empty segment jumps to the top-most
// node, the later one is skipped. An empty path returns the start nodes, and a segment without a
// match empties the set for good.
void DispatcherMatchPath(NodeSet& result, const NodeSet& start, const std::string& path) {
  NodeSet working = start;
  if (!path.empty()) {
    std::size_t begin = 0;
    bool first = true;
    while (begin <= path.size()) {
      const std::size_t end = std::min(path.find('/', begin), path.size());
      const std::string segment = path.substr(begin, end - begin);
      begin = end + 1;
      NodeSet next;
      if (segment.empty()) {
        if (!first) {
          first = false;
          continue;
        }
        for (const auto& node : working) next.insert(topMost(node));
      } else if (segment == ".") {
        first = false;
        continue;
      } else if (segment == "..") {
        // A top-most node has no parent and drops out, so ".." at the root matches nothing.
        // Siblings share a parent, which the set holds once.
        for (const auto& node : working) {
          if (auto up = node->parent.lock()) next.insert(up);
        }
      } else {
        std::int32_t number = 0;
        // A segment can match a child by name or by index, so "007" finds the child with index 7
        // whatever it is called.
        const bool numeric = readsAsNumber(segment, number);
        for (const auto& node : working) {
          for (const auto& child : node->children) {
            const bool byName = !child->name.empty() && DispatcherMatchName(child->name, segment);
            if (byName || (numeric && static_cast<std::int32_t>(child->index) == number)) next.insert(child);
          }
        }
      }
      first = false;
      working.swap(next);
    }
  }
  result.insert(working.begin(), working.end());
}

// The arguments swap places: the client's segment is the pattern, the node's name the text.
bool DispatcherMatchName(const std::string& name, const std::string& segment) { return matchesWildcard(segment, name); }

VQ_STATUS DispatcherSubscribe(SessionRecord* session, const NodeSet& nodes, bool subscribe) {
  for (const auto& node : nodes) {
    const VQ_STATUS status = DispatcherSubscribeNode(node, session, subscribe);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

// Covers the node and everything below it. If the lock times out partway, the nodes already
// handled keep their new subscription.
VQ_STATUS DispatcherSubscribeNode(const std::shared_ptr<TreeNode>& node, SessionRecord* session, bool subscribe) {
  if (const std::shared_ptr<Endpoint> endpoint = node->endpoint) {
    // Lives only inside this block and is released before the recursion, which takes the same lock
    // again; boost::shared_mutex is not recursive, so holding on to it would block the children
    // until the timeout.
    boost::unique_lock<boost::shared_mutex> lock(state().subscriptionLock, boost::defer_lock);
    const auto timeout = Defaults::treeLockTimeout();
    if (!lock.try_lock_for(boost::chrono::microseconds(timeout.total_microseconds()))) {
      VQLOG(error) << "Can't get exclusive access to the tree within timeout "
                   << boost::posix_time::to_simple_string(timeout) << ", canceling command execution.";
      return VQ_INTERNAL;
    }
    auto& list = endpoint->subscribers;
    if (subscribe) {
      // A session is listed once however often it subscribes, so one unsubscribe is enough to
      // remove it.
      if (std::find(list.begin(), list.end(), session) == list.end()) list.push_back(session);
    } else {
      EndpointRemoveSubscriber(endpoint, session);
    }
  }
  for (const auto& child : node->children) {
    const VQ_STATUS status = DispatcherSubscribeNode(child, session, subscribe);
    if (status != VQ_SUCCESS) return status;
  }
  return VQ_SUCCESS;
}

WriteCount DispatcherRequestValue(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes) {
  std::uint8_t buffer[record::kHeaderSize];
  // The endpoint id is left at 0, because DispatcherNodeWrite fills it in for each node in turn.
  record::writeHeader(buffer, reference, static_cast<std::uint16_t>(session->sessionId), 0, record::kGetValue, 0);
  return DispatcherWriteMatched(session, nodes, buffer, sizeof buffer);
}

WriteCount DispatcherWriteInteger(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                  std::int64_t value) {
  // 12 bytes of header and 8 of value. 258 is stored as 02 01 followed by six zero bytes.
  std::uint8_t buffer[20];
  record::writeHeader(buffer, reference, static_cast<std::uint16_t>(session->sessionId), 0, record::kInteger, 0);
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) buffer[12 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return DispatcherWriteMatched(session, nodes, buffer, sizeof buffer);
}

WriteCount DispatcherWriteDouble(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                 double value) {
  std::uint8_t buffer[20];
  record::writeHeader(buffer, reference, static_cast<std::uint16_t>(session->sessionId), 0, record::kDouble, 0);
  std::uint64_t bits;
  // memcpy takes the bit pattern of the double without converting it or breaking the aliasing
  // rules.
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) buffer[12 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  return DispatcherWriteMatched(session, nodes, buffer, sizeof buffer);
}

WriteCount DispatcherWriteByteArray(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                    const std::uint8_t* bytes, std::uint32_t count) {
  // Header, a 4-byte count, then the data: three bytes make a record of 19.
  std::vector<std::uint8_t> buffer(16 + static_cast<std::size_t>(count));
  record::writeHeader(buffer.data(), reference, static_cast<std::uint16_t>(session->sessionId), 0, record::kByteArray,
                      0);
  for (int i = 0; i < 4; ++i) buffer[12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  // The guard allows a null pointer together with a count of 0, which memcpy itself does not.
  if (count > 0) std::memcpy(buffer.data() + 16, bytes, count);
  return DispatcherWriteMatched(session, nodes, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
}

WriteCount DispatcherWriteMatched(const SessionRecord* session, const NodeSet& nodes, std::uint8_t* recordBytes,
                                  std::uint32_t length) {
  WriteCount count;
  // Read back from bytes 8 and 9 of the header, so the type that is checked is the one that is
  // sent.
  const std::uint16_t valueType = static_cast<std::uint16_t>(recordBytes[8] | (recordBytes[9] << 8));
  for (const auto& node : nodes) DispatcherNodeWrite(session, node, recordBytes, length, valueType, count);
  return count;
}

// Overwrites the id in the shared record buffer, so nodes must be handled one after another. Each
// endpoint found is counted, then counted again as refused, declined, queued or dropped; if its
// tree is gone, it appears in the first count alone.
void DispatcherNodeWrite(const SessionRecord* session, const std::shared_ptr<TreeNode>& node, std::uint8_t* recordBytes,
                         std::uint32_t length, std::uint16_t valueType, WriteCount& count) {
  const std::shared_ptr<Endpoint> endpoint = node->endpoint;
  if (!endpoint) return;
  ++count.endpoints;
  // Comes before the answers check, so a remote write to such a node counts as refused and not as
  // declined. A null session is treated as remote.
  if (endpoint->localWriteOnly && isWrite(valueType) && (session == nullptr || !session->loopbackPeer)) {
    ++count.refused;
    return;
  }
  const unsigned kind = answers::kindOf(valueType);
  if (kind != 0 && (endpoint->answers & kind) == 0) {
    ++count.declined;
    return;
  }
  const auto id = static_cast<std::uint32_t>(endpoint->id);
  for (int i = 0; i < 4; ++i) recordBytes[4 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  if (const auto tree = endpoint->tree.lock()) {
    if (TreeWrite(*tree, recordBytes, length)) {
      ++count.queued;
    } else {
      ++count.dropped;
    }
  }
}

bool TreeWrite(DispatcherTree& tree, const std::uint8_t* recordBytes, std::uint32_t length) {
  if (length == 0 || !tree.writeFifo) return false;
  // The caller must not hold a DispatcherTreeLock on this tree, since that already owns the same
  // mutex and the thread would wait for itself.
  boost::unique_lock<boost::shared_mutex> lock(tree.lock);
  FifoWriter writer(tree.writeFifo, length);
  if (!writer.valid()) {
    // A pasted burst can overrun the FIFO by hundreds of records: one line for all.
    if (!tree.requestOverflow) {
      VQLOG(warning) << "Request FIFO of tree " << (tree.root ? tree.root->name : std::string("?"))
                     << " is full: requests are refused until the device has caught up.";
      tree.requestOverflow = true;
    }
    return false;
  }
  writer.commit(recordBytes, length);
  // The next record that fits ends the overflow, so a later burst gets a warning line of its own.
  tree.requestOverflow = false;
  return true;
}

// Returns a copy made under the shared lock. Calling it with a DispatcherTreeLock held would block
// the thread on its own lock.
std::string DispatcherNodeName(const std::shared_ptr<TreeNode>& node) {
  boost::shared_lock<boost::shared_mutex> lock(state().treeMapLock);
  return node->name;
}

std::string DispatcherNodePath(const std::shared_ptr<TreeNode>& node) {
  boost::shared_lock<boost::shared_mutex> lock(state().treeMapLock);
  return nodePathLocked(*node);
}

DispatcherTreeLock::DispatcherTreeLock() {
  lockUninterruptibly(state().treeMapLock);
  lockUninterruptibly(state().subscriptionLock);
  ++state().lockCount;
}

// Once the delegated constructor has finished, the object counts as constructed: if holdTree
// throws, the destructor still runs and releases the first two locks.
DispatcherTreeLock::DispatcherTreeLock(std::shared_ptr<DispatcherTree> tree) : DispatcherTreeLock() {
  holdTree(std::move(tree));
}

void DispatcherTreeLock::holdTree(std::shared_ptr<DispatcherTree> tree) {
  tree_i = std::move(tree);
  root_i = tree_i->root;
  lockUninterruptibly(tree_i->lock);
  // Set only after the lock has been taken, so the destructor never unlocks a mutex it does not
  // hold.
  treeLocked_i = true;
}

// The tree's mutex is unlocked before tree_i is reset, because that may be the last reference and
// destroy the mutex. Both references are dropped while the other two locks are still held, so a
// removed tree is taken apart before another thread gets in.
DispatcherTreeLock::~DispatcherTreeLock() {
  if (treeLocked_i) tree_i->lock.unlock();
  ++state().unlockCount;
  root_i.reset();
  tree_i.reset();
  state().subscriptionLock.unlock();
  state().treeMapLock.unlock();
}

// The base constructor has taken the map and subscription locks before this body runs, so no other
// lock holder sees the device node half built.
DispatcherTreeAdder::DispatcherTreeAdder(std::int32_t id, std::shared_ptr<VQFifo> readFifo,
                                         std::shared_ptr<VQFifo> writeFifo) {
  auto root = std::make_shared<TreeNode>();
  root->setName("DEV", true);
  root->sortKey = 2;
  root->typeCode = 17;
  root->setProperty("short", "This node represents a single device connected to the server.");
  root->setProperty("note", "The number of this node is the serial number of the connected device.");
  TreeNode::addChild(state().root, root);
  root->setIndex(static_cast<std::uint32_t>(id));
  // The sort key becomes the device's number only after the node was added, so the children have
  // to be sorted again: device 900 then comes before 1200.
  root->sortKey = id;
  state().root->sortChildren();

  auto tree = std::make_shared<DispatcherTree>();
  tree->id = id;
  tree->root = root;
  tree->readFifo = std::move(readFifo);
  tree->writeFifo = std::move(writeFifo);
  holdTree(tree);
  state().trees.emplace(id, tree);
}

// Takes the tree out of the map first, then empties it. Other holders may keep the tree object
// alive longer, but they find no endpoints in it.
DispatcherTreeRemover::DispatcherTreeRemover(std::shared_ptr<DispatcherTree> tree) {
  holdTree(std::move(tree));
  auto& trees = state().trees;
  for (auto it = trees.begin(); it != trees.end(); ++it) {
    if (it->second == this->tree()) {
      trees.erase(it);
      break;
    }
  }
  // An endpoint may outlive its tree if someone else still holds it. DispatcherRemoveSession
  // searches only trees in the map, so a session pointer left here would dangle once the session
  // closes.
  for (auto& endpoint : this->tree()->endpoints) endpoint.second->subscribers.clear();
  this->tree()->bufferedEndpoints.clear();
  this->tree()->endpoints.clear();
  const auto children = root()->children;
  for (const auto& child : children) root()->removeChild(child);
  state().root->removeChild(root());
}

}  // namespace norvex
