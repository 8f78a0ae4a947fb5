#pragma once
// The routing table of the older server: every device tree and the server's
// own tree hang under one root; nodes with a value are endpoints. Sessions
// resolve paths here, queue get and set records into a tree's request FIFO
// and subscribe to endpoints; the dispatcher thread delivers the answers.

#include "BufferFifo.hpp"
#include "TreeNode.hpp"
#include "VQStatus.hpp"

#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvex {

struct DispatcherTree;

// Record layout shared by every request and reply FIFO.
namespace record {
constexpr std::uint32_t kHeaderSize = 12;
constexpr std::uint16_t kNoSession = 0xFFFF;
constexpr std::uint16_t kDouble = 1;
constexpr std::uint16_t kInteger = 2;
constexpr std::uint16_t kDemodSample = 3;
constexpr std::uint16_t kScopeWave = 4;
constexpr std::uint16_t kAuxInSample = 5;
constexpr std::uint16_t kDioSample = 6;
constexpr std::uint16_t kByteArray = 7;
constexpr std::uint16_t kTreeChange = 16;
constexpr std::uint16_t kGetValue = 64;
constexpr std::uint16_t kFlagRequesterOnly = 1;

void writeHeader(std::uint8_t* out, std::uint16_t reference, std::uint16_t session, std::uint32_t endpointId,
                 std::uint16_t valueType, std::uint16_t flags);
}  // namespace record

// The kinds of request a tree's owner answers for an endpoint (bits of
// `Endpoint::answers`).
namespace answers {
constexpr unsigned kReads = 1;
constexpr unsigned kNumbers = 2;
constexpr unsigned kByteArrays = 4;
constexpr unsigned kAll = kReads | kNumbers | kByteArrays;
// The kind of a request record's value type; 0 for a type that is no request.
unsigned kindOf(std::uint16_t valueType);
}  // namespace answers

using SessionWriteFunction = std::int32_t (*)(const std::uint8_t* data, std::uint32_t length, void* context,
                                              std::int32_t dataClass);

// A client session as the dispatcher sees it.
struct SessionRecord {
  std::int32_t sessionId = 0;                  // unique among the process's sessions, 1 to 0xFFFE
  std::atomic<std::int32_t> interfaceType{0};  // 0 none, 1 ASCII, 2 binary
  SessionWriteFunction writefunc = nullptr;
  void* context = nullptr;
  // Configuration writes (port, bind mode, debug level) only from this host.
  bool loopbackPeer = false;
};

// An entry of an endpoint's subscriber list.
using EndpointSubscriber = SessionRecord*;
// The value type of a buffered stream (3 demodulator, 5 aux-input, 6 DIO
// samples, 7 byte arrays); its FIFO carries payloads without headers.
using DataType = std::int32_t;

struct Endpoint {
  std::int32_t id = 0;
  std::vector<EndpointSubscriber> subscribers;  // subscription order, each once
  std::string path;
  std::weak_ptr<DispatcherTree> tree;
  bool buffered = false;
  std::shared_ptr<BufferFifoBase> fifo;
  DataType bufferedType = 0;
  std::uint16_t valueType = 0;
  // Writes accepted only from sessions whose peer is on this host.
  bool localWriteOnly = false;
  // Narrowed by the tree's owner to the kinds of request the node has a
  // handler for (the device would drop any other without an answer); set
  // from another thread than the sessions that read it.
  std::atomic<unsigned> answers{answers::kAll};
};

struct DispatcherTree {
  std::int32_t id = 0;
  std::shared_ptr<TreeNode> root;
  std::int32_t nextEndpointId = 0;
  std::map<std::int32_t, std::shared_ptr<Endpoint>> endpoints;
  std::set<std::shared_ptr<Endpoint>> bufferedEndpoints;
  // Replies and samples of the tree's owner towards the dispatcher, and the
  // requests of sessions towards the owner.
  std::shared_ptr<VQFifo> readFifo;
  std::shared_ptr<VQFifo> writeFifo;
  boost::shared_mutex lock;
  // Set while writes find the request FIFO full; guarded by `lock`.
  bool requestOverflow = false;
};

using NodeSet = std::set<std::shared_ptr<TreeNode>>;
using EndpointFifo = BufferFifo<524288u, 4194304u>;

// Process-wide state.
std::shared_ptr<TreeNode> globalRoot();
// All trees, ascending by id; a second tree with an id already present stays
// beside the first.
std::multimap<std::int32_t, std::shared_ptr<DispatcherTree>>& dispatcherTrees();
boost::shared_mutex& treeMapLock();
boost::shared_mutex& subscriptionLock();
boost::shared_mutex& sessionListLock();
// Sessions in the order they were added; guarded by the session-list lock.
std::vector<SessionRecord*>& sessionList();

void DispatcherInit();
void DispatcherDestroy();

// Tree building, under a dispatcher lock object.
VQ_STATUS DispatcherTreeAddEndpoint(const std::shared_ptr<DispatcherTree>& tree, const std::shared_ptr<TreeNode>& node,
                                    std::uint16_t valueType, std::int32_t* id);
std::shared_ptr<BufferFifoBase> DispatcherTreeBufferEndpoint(const std::shared_ptr<DispatcherTree>& tree,
                                                             std::int32_t endpointId, DataType dataType);
VQ_STATUS DispatcherTreeUnbufferEndpoint(const std::shared_ptr<DispatcherTree>& tree,
                                         const std::shared_ptr<Endpoint>& endpoint);
VQ_STATUS DispatcherTreeRemoveEndpoints(const std::shared_ptr<DispatcherTree>& tree,
                                        const std::shared_ptr<TreeNode>& node);
VQ_STATUS DispatcherTreeRemoveNodeChildren(const std::shared_ptr<DispatcherTree>& tree,
                                           const std::shared_ptr<TreeNode>& node);
VQ_STATUS EndpointRemoveSubscriber(const std::shared_ptr<Endpoint>& endpoint, const SessionRecord* session);

// Session side.
VQ_STATUS DispatcherAddSession(SessionRecord* session);
VQ_STATUS DispatcherRemoveSession(SessionRecord* session);
void DispatcherResolvePaths(NodeSet& result, const std::string& currentPaths, const std::string& paths);
void DispatcherMatchPath(NodeSet& result, const NodeSet& start, const std::string& path);
bool DispatcherMatchName(const std::string& name, const std::string& segment);
VQ_STATUS DispatcherSubscribe(SessionRecord* session, const NodeSet& nodes, bool subscribe);
VQ_STATUS DispatcherSubscribeNode(const std::shared_ptr<TreeNode>& node, SessionRecord* session, bool subscribe);

// What a get or set did with the matched nodes.
struct WriteCount {
  std::uint32_t endpoints = 0;  // matched nodes with an endpoint
  std::uint32_t queued = 0;     // records that reached a request FIFO
  std::uint32_t refused = 0;    // local-only writes from a remote peer
  std::uint32_t declined = 0;   // requests of a kind the node answers none of
  std::uint32_t dropped = 0;    // records that found their request FIFO full
};
WriteCount DispatcherRequestValue(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes);
WriteCount DispatcherWriteInteger(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                  std::int64_t value);
WriteCount DispatcherWriteDouble(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                 double value);
WriteCount DispatcherWriteByteArray(const SessionRecord* session, std::uint16_t reference, const NodeSet& nodes,
                                    const std::uint8_t* bytes, std::uint32_t count);
WriteCount DispatcherWriteMatched(const SessionRecord* session, const NodeSet& nodes, std::uint8_t* record,
                                  std::uint32_t length);
// One node of a matched set: its endpoint's id into the record, then the
// record to the endpoint's tree; counted by what became of it.
void DispatcherNodeWrite(const SessionRecord* session, const std::shared_ptr<TreeNode>& node, std::uint8_t* record,
                         std::uint32_t length, std::uint16_t valueType, WriteCount& count);
// True when the record reached the tree's request FIFO.
bool TreeWrite(DispatcherTree& tree, const std::uint8_t* record, std::uint32_t length);

std::string DispatcherNodeName(const std::shared_ptr<TreeNode>& node);
std::string DispatcherNodePath(const std::shared_ptr<TreeNode>& node);
// Same without taking the tree-map lock (the caller holds it).
std::string nodePathLocked(const TreeNode& node);

// Holds the tree-map and subscription locks exclusively (and, when given,
// one tree's lock) while trees and endpoints are built or torn down.
class DispatcherTreeLock {
public:
  explicit DispatcherTreeLock(std::shared_ptr<DispatcherTree> tree);
  ~DispatcherTreeLock();
  DispatcherTreeLock(const DispatcherTreeLock&) = delete;
  DispatcherTreeLock& operator=(const DispatcherTreeLock&) = delete;

  const std::shared_ptr<DispatcherTree>& tree() const { return tree_i; }
  const std::shared_ptr<TreeNode>& root() const { return root_i; }

protected:
  DispatcherTreeLock();
  void holdTree(std::shared_ptr<DispatcherTree> tree);

private:
  std::shared_ptr<DispatcherTree> tree_i;
  std::shared_ptr<TreeNode> root_i;
  bool treeLocked_i = false;
};

class DispatcherTreeAdder : public DispatcherTreeLock {
public:
  DispatcherTreeAdder(std::int32_t id, std::shared_ptr<VQFifo> readFifo, std::shared_ptr<VQFifo> writeFifo);
};

class DispatcherTreeRemover : public DispatcherTreeLock {
public:
  explicit DispatcherTreeRemover(std::shared_ptr<DispatcherTree> tree);
};

}  // namespace norvex
