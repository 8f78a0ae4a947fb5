#pragma once
// Implementation of the session thread. The request handlers (with the
// device connect procedure) live in a source file of their own, beside the
// handshake, the message loop and the data push.

#include "IOSessionRaw.hpp"
#include "SessionMessage.hpp"
#include "VQAsyncReply.hpp"
#include "VQBaseImpl.hpp"
#include "vqAsyncSession.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HandleTCPIP;
class NodeBase;
class SessionBodyReader;
class vqAsyncServer;

namespace impl {

class vqAsyncSessionSocketImpl : public VQBaseImpl {
public:
  vqAsyncSessionSocketImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                           std::shared_ptr<vqAsyncServer> router, const std::weak_ptr<HandleTCPIP>& socket,
                           std::uint64_t bufferSize);
  ~vqAsyncSessionSocketImpl() override;

  void pre() override;
  void run() override;
  // Also ends the idle wait, so that the session thread stops at once.
  void stop() override;

  // The client has answered the banner and the session is attached.
  bool handshakeDone() const noexcept { return handshakeDone_i; }

private:
  // Where the data push stands: an entry of one map of lookup_i. The walk
  // goes from the last map to the first, each map in ascending key order.
  struct PushCursor {
    std::size_t map_i = 0;
    LookupMap::iterator entry_i;
    bool atEnd_i = true;
  };

  // How a failed router operation is answered.
  enum class Failure { none, notFound, readOnly, tooLarge, vqException, other };
  struct Outcome {
    Failure failure_i = Failure::none;
    std::uint16_t errorClass_i = 0;
    bool ok() const { return failure_i == Failure::none; }
  };

  void closedBeforeHandshake();
  void handshake();
  void step();
  void handleMessage(const SessionRawSeqRD_t& message);

  // Request handlers, one per row of the message table.
  void handleList(const SessionRawSeqRD_t& message);
  void handleGet(const SessionRawSeqRD_t& message);
  void handleGetAsEvent(const SessionRawSeqRD_t& message);
  void handleSet(const SessionRawSeqRD_t& message);
  void handleSubscribe(const SessionRawSeqRD_t& message, bool subscribe);
  void handleConnect(const SessionRawSeqRD_t& message);
  void handleDisconnect(const SessionRawSeqRD_t& message);
  void handleSync(const SessionRawSeqRD_t& message);
  void handleTagged(const SessionRawSeqRD_t& message);

  // Runs one router operation; a failure is logged and classified, never thrown.
  template <class Operation>
  Outcome attempt(const char* request, const std::string& path, Operation&& operation);
  // Reads the fixed part of a body; a body that is too short has been
  // answered with an error reply when this returns false.
  template <class Decode>
  bool decodeBody(const SessionRawSeqRD_t& message, Decode&& decode);

  // Connect procedure helpers.
  std::string nodeText(const std::string& path);
  void connectDevice(const std::string& serial, const std::string& interface);
  void sleepWhileRunning(std::uint64_t milliseconds);

  // Reply writers; each empties replyBuffer_i.
  void writeReply(std::uint16_t type, std::uint16_t reference);
  void writeU32Reply(std::uint16_t type, std::uint16_t reference, std::uint32_t value);
  void writeError(std::uint16_t reference, std::uint16_t code);
  void writeAsyncReply(std::uint16_t command, std::uint16_t result, VQAsyncTag tag);
  void writeReplies(const VQAsyncReplyList& replies);

  // Data push.
  void push();
  // A failed reply for each get as event that the reads of the session's
  // records found no answer for.
  void writeUnanswered();
  void firstPushEntry(PushCursor& cursor);
  void nextPushEntry(PushCursor& cursor);

  vqAsyncServer& router() const { return *session_i->router(); }

  std::shared_ptr<vqAsyncSession> session_i;
  IOSessionRaw ioSession_i;
  const std::function<void()> wake_i;  // ends ioSession_i's wait from any thread
  std::uint64_t sessionBufferSize_i;
  std::deque<SessionRawSeqRD_t> sequence_i;
  LookupList lookup_i;
  std::vector<std::uint8_t> replyBuffer_i;
  std::shared_ptr<NodeBase> node_i;
  bool passLeftData_i = false;
  bool refreshLookup_i = true;
  PushCursor pushPosition_i;
  bool protocolV4_i = false;
  // The peer, for the log and for the network configuration rule.
  std::string peer_i;
  bool peerIsLoopback_i = false;
  std::atomic<bool> handshakeDone_i{false};
};

}  // namespace impl
}  // namespace norvex
