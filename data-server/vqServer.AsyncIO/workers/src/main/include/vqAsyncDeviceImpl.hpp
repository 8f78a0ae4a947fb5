#pragma once
// The worker of one connected device. Its thread opens the transport, reads
// the device's self-description and builds the node tree (pre), then polls
// the transport step after step (run): it feeds each record into the device's
// own tree and into the buffers of the sessions that subscribed it, completes
// the synchronous replies and read requests the session threads wait for,
// publishes the transport statistics once a second and paces itself by the
// measured load. Session threads set, get and sync through it, writing to the
// transport under ioMutex_i.
//
// Threads. The worker thread alone appends to the device tree and to the
// session buffers and changes the session list. Session threads read the
// device tree only under treeMutex_i (the worker holds it while appending),
// and hand everything else over through the session data's locks.
// Lock order: a session's readRequestMutex_i before ioMutex_i; treeMutex_i
// and the sync locks are taken alone.

#include "GlobalState.hpp"
#include "IODeviceBase.hpp"
#include "Seq_t.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {

class DeviceBackgroundTask;
class DeviceBase;
class DeviceID;
template <class T>
class Node;
struct SingleDemodDeviceQMB;

namespace impl {

class DemodBatchDecoder;
class SampleReads;
class StepPacing;

class vqAsyncDeviceImpl : public VQAsyncDeviceImplBase {
public:
  // The model comes from DeviceBase::create for the identifier's family.
  vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                    const std::shared_ptr<DeviceID>& device);
  // The same with a given model.
  vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier, std::shared_ptr<DeviceID> device,
                    std::shared_ptr<DeviceBase> model);
  ~vqAsyncDeviceImpl() override;

  // The stream records of PID controller n arrive at 0xA800 + 0x100 * n (bits
  // 0 and 1 are flags); they feed the server-side value, error and shift nodes.
  static bool isPidStreamAddress(std::uint32_t address);

  // Start-up and shut-down (worker thread).
  void pre() override;
  void run() override;
  void post() override;

  std::string getSerialStr() override;
  bool isConnected() override { return connected_i; }
  std::shared_ptr<NodeBase> getVirtualNode(const std::string&) override { return nullptr; }

  // Value access (session threads).
  void subscribe(const std::string& path, SessionDataImpl& session) override;
  void unsubscribe(const std::string& path, SessionDataImpl& session) override;
  void write(const std::string& path, const std::vector<std::uint32_t>& words) override;
  void requestRaw(const std::string& path, std::uint32_t size) override;
  void flush() override;
  double set(const std::string& path, double value, bool sync, SessionDataImpl& session) override;
  std::string set(const std::string& path, const std::string& value, bool sync, SessionDataImpl& session) override;
  void sync(SessionDataImpl& session) override;
  std::shared_ptr<NodeBase> get(const std::string& path, SessionDataImpl& session) override;

  // Listing, sessions and get-as-event requests.
  std::string listNodes(const std::string& path, std::uint32_t flags) override;
  std::shared_ptr<SessionDataImpl> createSession() override;
  void createInternalSession() override;
  void request(const std::string& path, SessionDataImpl& session, VQAsyncTag tag) override;

  // Waits until the worker has put the next record at `watch` into the device
  // tree's node at `node` and answers a copy of that node. Every caller has
  // its own slot, so callers of several sessions do not disturb each other.
  std::shared_ptr<NodeBase> getSampleSync(std::uint32_t watch, std::uint32_t node);

  const std::shared_ptr<DeviceBase>& deviceModel() const noexcept { return deviceModel_i; }

private:
  // Per batch and session: the session's demodulator sample buffers, looked up once.
  struct DemodCache {
    std::vector<Node<SingleDemodDeviceQMB>*> nodes;
    std::size_t first = 0;  // first channel with a buffer; nodes.size() when none
    bool valid = false;
  };
  enum class ReplyOutcome { answered, workerEnded, timedOut };

  // --- Start-up (vqAsyncDeviceImpl.cpp) ---
  void announceHost();
  std::vector<std::uint8_t> readDescription();
  void buildTree();
  void releaseDevice() noexcept;
  void writeWord(std::uint32_t address, std::uint32_t value);
  // Marks the worker ended and wakes every session thread waiting for it.
  void endWaits();

  // --- Poll step (vqAsyncDeviceImplPoll.cpp) ---
  void step();
  DemodCache& resetDemodCache();
  DemodBatchDecoder& demodDecoder();
  void handleCommandRecords();
  // Wakes the sessions whose buffers took data-stream records; see wakeForStream.
  void handleDataRecords(std::uint64_t now);
  // A session that took stream data is woken at once unless it was woken for
  // stream data within the last streamWakeNs_i; then at the first step after
  // that. A fast stream so reaches a session in batches, not datagram by
  // datagram; replies and anything after a quiet spell go at once.
  void wakeForStream(SessionDataImpl& session, std::uint64_t now);
  void wakeDueSessions(std::uint64_t now);
  // The session's subscribed demodulator channels of the data batch, each
  // channel's samples in one append; true when a buffer took some.
  bool appendDemodChannels(SessionDataImpl& session, DemodCache& cache);
  void fillDemodCache(SessionDataImpl& session, DemodCache& cache);
  // `index`: the record's place in its batch.
  bool appendToSession(SessionDataImpl& session, std::size_t index, const Seq_t& record, DemodCache& cache,
                       bool walkBuffers);
  bool completeSync(SessionDataImpl& session, const Seq_t& record);
  bool completePendingRead(SessionDataImpl& session, const Seq_t& record);
  void handleGetSampleData(std::uint32_t address, const Seq_t& record);
  void runBackgroundTasks();
  void checkRate(std::uint64_t now);
  void publishStatistics(std::uint64_t now, const IOStatistics& command, const IOStatistics& data);
  // Called with treeMutex_i held.
  void storeTreeValue(std::uint32_t address, const void* bytes, std::size_t size, std::uint64_t timeStamp);
  // `idle`: the step's poll found no record.
  void pace(bool idle);
  void reportMismatch(const NodeBase& node, std::size_t consumed, std::uint64_t length);

  // --- Value access (vqAsyncDeviceImplAccess.cpp) ---
  struct Lookup {
    std::string path;  // upper case
    std::uint32_t address{};
    std::shared_ptr<NodeBase> node;
  };
  Lookup lookup(const std::string& path) const;
  template <class Value>
  bool setMatching(const std::string& upperPattern, const Value& value, bool sync, SessionDataImpl& session);
  template <class Value>
  std::shared_ptr<NodeBase> setNode(const std::string& path, const Value& value, bool sync, SessionDataImpl& session);
  void sendRequest(std::uint32_t address, std::uint32_t words, std::uint16_t reference);
  // Arms the session's reply state; the request's reference.
  std::uint16_t armReply(SessionDataImpl& session, std::uint32_t address, std::shared_ptr<NodeBase> node, bool gate);
  ReplyOutcome waitReply(SessionDataImpl& session);
  std::shared_ptr<NodeBase> copyTreeNode(const NodeBase& node) const;
  std::string rawPrefix() const;
  template <class Fn>
  void forEachPatternAddress(const std::string& upperPattern, bool rawFilter, Fn fn) const;

  // --- Members of the start-up ---
  std::shared_ptr<IODeviceBase> io_i;
  std::shared_ptr<DeviceID> deviceId_i;
  std::shared_ptr<DeviceBase> deviceModel_i;
  std::atomic<bool> connected_i{false};
  // The tree and path maps are complete; they never change afterwards.
  std::atomic<bool> treeBuilt_i{false};
  // No step will complete a reply any more.
  std::atomic<bool> ended_i{false};
  std::mutex ioMutex_i;
  mutable std::mutex treeMutex_i;
  GlobalState globalState_i;
  // The nodes every session of the device clones from, built apart from the
  // tree by the first session and shared by all; worker thread.
  std::shared_ptr<const NodeMap> sessionNodes_i;

  // --- Members of the poll step ---
  std::vector<int> readinessHandles_i;  // of io_i, taken at start-up
  std::vector<Seq_t> seqCmd_i;
  std::vector<Seq_t> seqData_i;
  // Places in seqData_i of its demodulator records and of the others.
  std::vector<std::size_t> demodRecords_i;
  std::vector<std::size_t> otherRecords_i;
  std::unique_ptr<StepPacing> pacing_i;  // never null
  std::uint64_t nextStatsUpdate_i = 0;
  std::uint64_t latestTimeStamp_i = 0;
  std::uint64_t cmdBytesAtStats_i = 0;
  std::uint64_t dataBytesAtStats_i = 0;
  std::uint64_t cmdLostAtStats_i = 0;
  std::uint64_t dataLostAtStats_i = 0;
  std::uint64_t loops_i = 0;
  std::uint64_t loopsAtStats_i = 0;
  std::uint64_t mismatches_i = 0;
  TimeStampGatingState gatingState_i;
  DemodCache demodCache_i;
  // The shortest time between two stream wake-ups of a session, from the
  // number of sessions that took the last stream batch.
  std::uint64_t streamWakeNs_i = 1'000'000;
  std::shared_ptr<DemodBatchDecoder> demodDecoder_i;

  std::unique_ptr<SampleReads> sampleReads_i;  // never null

  std::list<std::shared_ptr<DeviceBackgroundTask>> backgroundTasks_i;
  std::mutex backgroundTasksMutex_i;
};

}  // namespace impl
}  // namespace norvex
