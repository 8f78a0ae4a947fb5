#pragma once
// Base of every device thread implementation: the real device worker and the
// server pseudo-device. Holds the node tables, the per-session data records
// the device created, the hand-over through which a session thread obtains a
// record built on the device thread, the pending node changes and the
// request reference counter.

#include "SessionEvent.hpp"
#include "VQBase.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class NodeBase;
namespace exception {
class ExceptionCarrier;
}

namespace impl {

class SessionDataImpl;

class VQAsyncDeviceImplBase : public VQBaseImpl {
public:
  using PathMap = std::map<std::string, std::uint32_t>;
  using NodeMap = std::map<std::uint32_t, std::shared_ptr<NodeBase>>;
  using SessionList = std::vector<std::shared_ptr<SessionDataImpl>>;

  VQAsyncDeviceImplBase(const std::string& name, exception::ExceptionCarrier& carrier);
  ~VQAsyncDeviceImplBase() override;

  void pre() override = 0;
  void run() override = 0;

  // Device operations, forwarded by the handle vqAsyncDevice.
  virtual std::string getSerialStr() = 0;
  virtual bool isConnected() = 0;
  virtual std::shared_ptr<SessionDataImpl> createSession() = 0;
  virtual void subscribe(const std::string& path, SessionDataImpl& session) = 0;
  virtual void unsubscribe(const std::string& path, SessionDataImpl& session) = 0;
  virtual std::string listNodes(const std::string& path, std::uint32_t flags) = 0;
  virtual void write(const std::string& path, const std::vector<std::uint32_t>& words) = 0;
  virtual void requestRaw(const std::string& path, std::uint32_t size) = 0;
  virtual void request(const std::string& path, SessionDataImpl& session, VQAsyncTag tag) = 0;
  virtual void flush() = 0;
  virtual double set(const std::string& path, double value, bool sync, SessionDataImpl& session) = 0;
  virtual std::string set(const std::string& path, const std::string& value, bool sync, SessionDataImpl& session) = 0;
  virtual void sync(SessionDataImpl& session) = 0;
  virtual std::shared_ptr<NodeBase> get(const std::string& path, SessionDataImpl& session) = 0;
  virtual std::shared_ptr<NodeBase> getVirtualNode(const std::string& path) = 0;
  // Device thread only, from processSessions: builds one record, puts it into
  // the hand-over slot (setHandOver) and appends it to the session list
  // (appendSession).
  virtual void createInternalSession() = 0;

  // Releases every session thread waiting in SessionDataImpl::read on a
  // record of this device.
  void abortWaitingSessions();

  // Next reference for a device read or sync request: 1 .. 0xFFFF, never 0.
  std::uint16_t nextReference();

  // Address of `path` in `paths`, compared byte by byte. Throws
  // VQNotFoundException "Path " + path + " not found.".
  static std::uint32_t findAddress(const PathMap& paths, const std::string& path);
  // Node-map entry of `path`; throws VQNotFoundException as findAddress, or
  // "The path " + path + " does not exist." for an address without node.
  NodeMap::iterator getEmptyLookupIter(const std::string& path);
  // The same after upper-casing `path` with the current locale.
  NodeMap::iterator getEmptyLookupIterNoCase(const std::string& path);

  // Copy of the session list, for walks from other threads.
  SessionList sessionSnapshot() const;

  // Steps in which the device thread looked for a waiting hand-over (and
  // served it): a count that stays put tells a device that serves none.
  std::uint64_t sessionSteps() const noexcept { return sessionSteps_i.load(std::memory_order_relaxed); }

  // Ends the device thread's current waitForWork at once: a session request
  // or a blocking read is pending.
  void wake();

protected:
  // The waiting half of the session hand-over: asks the device thread for a
  // new record and waits for it, each single wait at most sessionTimeout_i
  // seconds. Throws VQIOException "Thread exited during server nodes session
  // creation.", "Timeout during server nodes session creation." or "Session
  // creation failed.".
  std::shared_ptr<SessionDataImpl> waitForSession();

  // The same wait, reporting instead of throwing. With `reset`, a failed
  // wait clears both flags and drops a record that arrived meanwhile, so a
  // late record never reaches a later caller. An empty answer clears them
  // either way, and one left from an earlier caller answers no later one.
  enum class HandOver_enum { SERVED, THREAD_EXITED, TIMED_OUT, EMPTY };
  HandOver_enum awaitHandOver(std::shared_ptr<SessionDataImpl>& record, bool reset);

  // Device thread, once per step: updates every record, drops records whose
  // session has gone and serves a waiting session request.
  void processSessions(std::uint64_t now);

  // Device thread: the session list may be walked without a lock there,
  // since only the device thread changes it.
  const SessionList& sessions() const { return sessions_i; }
  void appendSession(const std::shared_ptr<SessionDataImpl>& session);
  void setHandOver(const std::shared_ptr<SessionDataImpl>& session);

  // Pending node changes: appended by whoever changes a node, taken over by
  // the one who hands them to the sessions.
  void addPendingChange(SessionEvent event);
  std::vector<SessionEvent> takePendingChanges();

  // Device thread: blocks until wake(), until one of `readable` has bytes to
  // read, or until `limit` has passed; a wake that came while the thread was
  // busy ends the next wait at once.
  void waitForWork(std::chrono::microseconds limit, const std::vector<int>& readable = {});

  PathMap paths_i;
  NodeMap nodes_i;
  std::int32_t sessionTimeout_i = 5;

private:
  bool sessionRequested() const;

  SessionList sessions_i;
  mutable std::mutex sessionListMutex_i;  // changes of sessions_i and foreign walks
  // Device thread: the zombies logged and not yet cleaned up.
  std::set<const SessionDataImpl*> reportedZombies_i;

  std::mutex sessionCreationMutex_i;   // one createSession at a time
  mutable std::mutex handOverMutex_i;  // the two flags and the slot
  bool sessionRequested_i = false;
  bool sessionCreated_i = false;
  std::shared_ptr<SessionDataImpl> handOver_i;
  std::condition_variable sessionCreatedCondition_i;
  std::atomic<std::uint64_t> sessionSteps_i{0};

  std::mutex changeMutex_i;
  std::vector<SessionEvent> pendingChanges_i;

  // Counts wake() calls until the next wait takes them; never blocks a writer.
  int wakeFd_i = -1;

  std::mutex referenceMutex_i;
  std::uint16_t reference_i = 1;
};

}  // namespace impl
}  // namespace norvex
