#pragma once
// The server-side object of one client session: ties the session to the
// router and holds one per-device session data record for every device the
// session is attached to.

#include "SessionDataList.hpp"
#include "SessionEvent.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norvex {

class NodeBase;
class vqAsyncServer;
namespace impl {
class SessionDataImpl;
}  // namespace impl

// One map per session data record read in a pass, in record order: entry k
// always belongs to record k of the session's list, also when a stopping
// device was skipped, so a map is never handed to another device's record.
using LookupMap = std::map<std::uint32_t, std::shared_ptr<NodeBase>>;
using LookupList = std::vector<LookupMap>;

namespace impl {

class vqAsyncSession : public std::enable_shared_from_this<vqAsyncSession> {
public:
  explicit vqAsyncSession(std::shared_ptr<vqAsyncServer> router);
  ~vqAsyncSession();
  vqAsyncSession(const vqAsyncSession&) = delete;
  vqAsyncSession& operator=(const vqAsyncSession&) = delete;

  // One collection pass over all records (session thread). Records whose
  // device has released them are removed together with their map; their
  // subscriptions are kept by path and restored when a device of the same
  // serial is attached again.
  // Never waits for a device thread.
  void read(LookupList& lookup);
  // The tags of the gets as events that the reads so far found no answer
  // for (SessionDataImpl::takeUnanswered), moved to the end of `tags`.
  void takeUnanswered(std::vector<VQAsyncTag>& tags);
  // Called from any thread whenever one of the session's records has
  // something new to read; set before the records are attached.
  void setWaker(std::function<void()> waker);
  // Drops kept subscriptions matching path (wildcards allowed); true when
  // there was one. Session thread.
  bool forgetLostSubscriptions(const std::string& path);

  // A node of `path` holding its current value, from the device the path names.
  std::shared_ptr<NodeBase> get(const std::string& path);
  // Get as streamed data; the answer arrives with a later read.
  void request(const std::string& path, VQAsyncTag tag);

  SessionDataList& sessionData() { return sessionData_i; }
  const std::shared_ptr<vqAsyncServer>& router() const { return router_i; }

private:
  // Whether the record's device runs its loop, or has gone (then its record is read still).
  bool deviceRunningOrGone(const impl::SessionDataImpl& record) const;
  void keepSubscriptions(impl::SessionDataImpl& record);
  void restoreSubscriptions();

  std::shared_ptr<vqAsyncServer> router_i;
  SessionDataList sessionData_i;
  // Device serial text -> paths the session subscribed before the device
  // went; used by the session thread only.
  std::map<std::string, std::set<std::string>> lostSubscriptions_i;
  std::vector<VQAsyncTag> unanswered_i;  // session thread
};

}  // namespace impl

// The stored text of a text node; an empty text for other kinds or none.
const std::string& nodeStringValue(const std::shared_ptr<NodeBase>& node);

}  // namespace norvex
