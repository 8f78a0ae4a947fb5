#pragma once
// The worker of one connected device. Its thread opens the transport, reads
// the device's self-description and builds the node tree (pre), then polls
// the transport step after step (run): it feeds each record into the device's
// own tree and, through its session feed, into the buffers of the sessions
// that subscribed it, completes the sample reads the session threads wait
// for, publishes the transport statistics once a second and paces itself by
// the measured load. Session threads set, get and sync through it, writing
// through its transport and waiting in its reply waits.
//
// Threads. The worker thread alone appends to the device tree and to the
// session buffers and changes the session list. Session threads read the
// device tree only under treeMutex_i (the worker holds it while appending),
// and hand everything else over through the session data's locks.
// Lock order: a session's readRequestMutex_i before the transport's lock;
// treeMutex_i and the sync locks are taken alone.

#include "GlobalState.hpp"
#include "IODeviceBase.hpp"
#include "Seq_t.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <atomic>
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

namespace impl {

class DeviceTransport;
class MismatchLog;
class ReplyWaits;
class SessionFeed;
class StepPacing;
class TransportStatistics;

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
  // --- Worker thread (vqAsyncDeviceImpl.cpp) ---
  std::vector<std::uint8_t> readDescription();
  void buildTree();
  void releaseDevice() noexcept;
  // Marks the worker ended and wakes every session thread waiting for it.
  void endWaits();
  void step();
  void handleCommandRecords();
  // The data batch to the session feed, then to the waiting sample reads.
  void handleDataRecords(std::uint64_t now);
  void handleGetSampleData(std::uint32_t address, const Seq_t& record);
  void runBackgroundTasks();
  void checkRate(std::uint64_t now);
  void publishStatistics(std::uint64_t now, const IOStatistics& command, const IOStatistics& data);
  // Called with treeMutex_i held.
  void storeTreeValue(std::uint32_t address, const void* bytes, std::size_t size, std::uint64_t timeStamp);
  // `idle`: the step's poll found no record.
  void pace(bool idle);

  // --- Session threads (vqAsyncDeviceImplAccess.cpp) ---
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
  // Arms the session's reply state; the request's reference.
  std::uint16_t armReply(SessionDataImpl& session, std::uint32_t address, std::shared_ptr<NodeBase> node, bool gate);
  std::shared_ptr<NodeBase> copyTreeNode(const NodeBase& node) const;
  std::string rawPrefix() const;
  template <class Fn>
  void forEachPatternAddress(const std::string& upperPattern, bool rawFilter, Fn fn) const;

  // --- Members of the start-up ---
  std::unique_ptr<DeviceTransport> transport_i;  // never null
  std::shared_ptr<DeviceID> deviceId_i;
  std::shared_ptr<DeviceBase> deviceModel_i;
  std::atomic<bool> connected_i{false};
  // The tree and path maps are complete; they never change afterwards.
  std::atomic<bool> treeBuilt_i{false};
  mutable std::mutex treeMutex_i;
  GlobalState globalState_i;
  // The nodes every session of the device clones from, built apart from the
  // tree by the first session and shared by all; worker thread.
  std::shared_ptr<const NodeMap> sessionNodes_i;

  // --- Members of the poll step ---
  std::vector<Seq_t> seqCmd_i;
  std::vector<Seq_t> seqData_i;
  std::unique_ptr<StepPacing> pacing_i;               // never null
  std::unique_ptr<TransportStatistics> statistics_i;  // never null
  std::uint64_t latestTimeStamp_i = 0;
  TimeStampGatingState gatingState_i;
  std::unique_ptr<MismatchLog> mismatches_i;  // never null; before feed_i, which reports to it
  std::unique_ptr<ReplyWaits> replies_i;      // never null
  std::unique_ptr<SessionFeed> feed_i;        // never null

  std::list<std::shared_ptr<DeviceBackgroundTask>> backgroundTasks_i;
  std::mutex backgroundTasksMutex_i;
};

}  // namespace impl
}  // namespace norvex
