// The data push of the session thread: each step writes the new data of at
// most one node, so requests are served between nodes and every subscribed
// node gets its turn.

#include "vqAsyncSessionSocketImpl.hpp"

#include "APINodeVisitor.hpp"
#include "NodeBase.hpp"
#include "SessionMessageTable.hpp"

#include <chrono>

namespace norvex {
namespace impl {

namespace {
// The devices wake the session when they have data for it, connect or stop,
// requests wake it through the socket and a stop wakes it too, so the wait
// ends early for every piece of work; its bound only keeps the upkeep of the
// session's records (a device that has gone) going while nothing happens.
// Far below the 5 s after which unread data is dropped, and long enough that
// an idle session costs next to nothing.
constexpr std::chrono::milliseconds kIdleWait{1000};
}  // namespace

void vqAsyncSessionSocketImpl::firstPushEntry(PushCursor& cursor) {
  for (std::size_t map = lookup_i.size(); map-- > 0;) {
    if (!lookup_i[map].empty()) {
      cursor.map_i = map;
      cursor.entry_i = lookup_i[map].begin();
      cursor.atEnd_i = false;
      return;
    }
  }
  cursor.atEnd_i = true;
}

void vqAsyncSessionSocketImpl::nextPushEntry(PushCursor& cursor) {
  if (cursor.atEnd_i) return;
  if (++cursor.entry_i != lookup_i[cursor.map_i].end()) return;
  while (cursor.map_i-- > 0) {
    if (!lookup_i[cursor.map_i].empty()) {
      cursor.entry_i = lookup_i[cursor.map_i].begin();
      return;
    }
  }
  cursor.atEnd_i = true;
}

void vqAsyncSessionSocketImpl::push() {
  if (refreshLookup_i) {
    session_i->read(lookup_i);
    passLeftData_i = false;
    firstPushEntry(pushPosition_i);
  }
  refreshLookup_i = true;

  for (; !pushPosition_i.atEnd_i; nextPushEntry(pushPosition_i)) {
    const std::shared_ptr<NodeBase> node = pushPosition_i.entry_i->second;
    if (!node || node->isEmpty() || node->allSent()) continue;
    // Such nodes wait for a pass in which no other node left data behind.
    if (node->hasFlag(HOLD_WHILE_PENDING) && passLeftData_i) continue;
    APINodeVisitor visitor(replyBuffer_i, sessionBufferSize_i, false, protocolV4_i);
    node->accept(visitor);
    if (replyBuffer_i.empty()) continue;
    writeReply(BINMSGTYPE_DATA, 0);

    VQAsyncReplyList replies;
    node->popAsyncReplies(visitor.lastTimestamp_i, replies);
    if (!replies.empty()) writeReplies(replies);

    if (!node->allSent()) passLeftData_i = true;
    nextPushEntry(pushPosition_i);
    refreshLookup_i = false;
    return;
  }

  if (passLeftData_i) {
    // Another pass over the same nodes at once, for the data left behind.
    passLeftData_i = false;
    firstPushEntry(pushPosition_i);
    refreshLookup_i = false;
    return;
  }
  ioSession_i.flush();
  // Idle: a request or new data from a device ends the wait at once.
  ioSession_i.waitForData(kIdleWait);
}

}  // namespace impl
}  // namespace norvex
