#include "vqAsyncSessionSocketImpl.hpp"

#include "APINodeVisitor.hpp"
#include "AsyncReplyBody.hpp"
#include "HandleTCPIP.hpp"
#include "LogText.hpp"
#include "NodeBase.hpp"
#include "SessionMessageTable.hpp"
#include "SessionStartup.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncServer.hpp"
#include "vqAsyncSessionSocket.hpp"

#include <boost/asio/error.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/system/system_error.hpp>

#include <chrono>

namespace norvex {
namespace impl {

namespace {

std::string peerAddress(const std::weak_ptr<HandleTCPIP>& socket) {
  const auto handle = socket.lock();
  if (!handle) return {};
  boost::system::error_code error;
  const auto endpoint = handle->socket().remote_endpoint(error);
  return error ? std::string() : endpoint.address().to_string();
}

bool peerGone(const boost::system::error_code& error) {
  return error == boost::asio::error::eof || error == boost::asio::error::connection_reset ||
         error == boost::asio::error::broken_pipe;
}

// The devices wake the session when they have data for it, connect or stop,
// requests wake it through the socket and a stop wakes it too, so the wait
// ends early for every piece of work; its bound only keeps the upkeep of the
// session's records (a device that has gone) going while nothing happens.
// Far below the 5 s after which unread data is dropped, and long enough that
// an idle session costs next to nothing.
constexpr std::chrono::milliseconds kIdleWait{1000};

}  // namespace

vqAsyncSessionSocketImpl::vqAsyncSessionSocketImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                                   std::shared_ptr<vqAsyncServer> router,
                                                   const std::weak_ptr<HandleTCPIP>& socket, std::uint64_t bufferSize)
    : VQBaseImpl(name, carrier),
      session_i(std::make_shared<vqAsyncSession>(std::move(router))),
      ioSession_i(socket),
      wake_i(ioSession_i.waker()),
      sessionBufferSize_i(bufferSize),
      peer_i(peerAddress(socket)),
      peerIsLoopback_i(isLoopbackAddress(peer_i)) {
  // Set before the router attaches the records: the devices wake the
  // session's socket wait when they have something for it.
  session_i->setWaker(wake_i);
}

vqAsyncSessionSocketImpl::~vqAsyncSessionSocketImpl() = default;

void vqAsyncSessionSocketImpl::pre() {
  // A failed handshake ends this session here instead of going through the
  // server's one-slot failure carrier: a burst of clients that connect and
  // close at once would otherwise queue behind it, each holding a thread and
  // its descriptors until the server takes its failure.
  try {
    handshake();
  } catch (const VQIOConnectionResetException&) {
    closedBeforeHandshake();
    return;
  } catch (const VQException& e) {
    VQLOG(error) << "Session Thread " << e.getInfo();
    stop();
    return;
  } catch (const boost::system::system_error& e) {
    if (peerGone(e.code())) {
      closedBeforeHandshake();
      return;
    }
    VQLOG(status) << "Session from " << peer_i << " ended during the handshake: " << e.code().message() << ".";
    stop();
    return;
  }
  // The router stores the records in the session's own list itself.
  router().attachSession(session_i->shared_from_this());
  handshakeDone_i = true;
  setPriority(high);
}

void vqAsyncSessionSocketImpl::handshake() {
  const SessionStartupConstants& startup = sessionStartup();
  ioSession_i.write(reinterpret_cast<const std::uint8_t*>(startup.banner_i.data()),
                    static_cast<std::uint32_t>(startup.banner_i.size()));
  ioSession_i.flush();

  const std::string line = ioSession_i.readLineSync();
  VQLOG(debug) << "Binary protocol handshake client reply: '" << escapeForLog(line) << "', length=" << line.size();
  ClientProtocol protocol;
  const std::string refusal = checkClientLine(line, protocol);
  if (!refusal.empty()) VQ_THROW(VQIOException(refusal));
  protocolV4_i = protocol.protocolV4_i;
  if (protocolV4_i) {
    VQLOG(status) << "Client revision " << protocol.revision_i << ". Enabled protocol extensions for vqAPI v4+";
  } else {
    VQLOG(status) << "Client revision " << protocol.revision_i << ". Using basic protocol for vqAPI v1";
  }

  appendU16(replyBuffer_i, startup.version_i.major_i);
  appendU16(replyBuffer_i, startup.version_i.minor_i);
  appendU16(replyBuffer_i, static_cast<std::uint16_t>(startup.revision_i));
  writeReply(BINMSGTYPE_HELLO, 0);
  ioSession_i.flush();
}

void vqAsyncSessionSocketImpl::stop() {
  VQBaseImpl::stop();
  wake_i();
}

// Port checks and probes connect and close at once: not a failure.
void vqAsyncSessionSocketImpl::closedBeforeHandshake() {
  VQLOG(status) << "Client " << (peer_i.empty() ? std::string("(unknown address)") : peer_i)
                << " closed the connection before the handshake.";
  stop();
}

void vqAsyncSessionSocketImpl::run() {
  try {
    step();
  } catch (const VQIOConnectionResetException& e) {
    VQLOG(debug) << "Diagnostic information:\n" << boost::diagnostic_information(e);
    VQLOG(debug) << "Connection was closed by peer. Will close the session.";
    stop();
  } catch (const VQException& e) {
    VQLOG(warning) << "Session " << e.getInfo() << "\nWill close the session.";
    stop();
  } catch (const std::exception& e) {
    VQLOG(warning) << "Session error '" << e.what() << "'. Will close the session.";
    stop();
  }
}

void vqAsyncSessionSocketImpl::step() {
  ioSession_i.poll(sequence_i);
  for (SessionRawSeqRD_t& message : sequence_i) {
    // Records consumed in an earlier step stay until poll releases them.
    if (message.flags_i & kSessionSeqConsumed) continue;
    message.flags_i |= kSessionSeqConsumed;
    handleMessage(message);
    replyBuffer_i.clear();
  }
  push();
}

void vqAsyncSessionSocketImpl::handleMessage(const SessionRawSeqRD_t& message) {
  switch (message.type_i) {
    case BINMSGTYPE_LISTNODES: handleList(message); break;
    case BINMSGTYPE_GET: handleGet(message); break;
    case BINMSGTYPE_GET_AS_EVENT: handleGetAsEvent(message); break;
    case BINMSGTYPE_SET_INT:
    case BINMSGTYPE_SET_DOUBLE:
    case BINMSGTYPE_SET_BYTES:
    case BINMSGTYPE_SYNC_SET_INT:
    case BINMSGTYPE_SYNC_SET_DOUBLE:
    case BINMSGTYPE_SYNC_SET_BYTES: handleSet(message); break;
    case BINMSGTYPE_SUBSCRIBE: handleSubscribe(message, true); break;
    case BINMSGTYPE_UNSUBSCRIBE: handleSubscribe(message, false); break;
    case BINMSGTYPE_UPDATE_DEVICES: writeReply(BINMSGTYPE_UPDATE_DEVICES_REPLY, message.reference_i); break;
    case BINMSGTYPE_DEVICE_CONNECT: handleConnect(message); break;
    case BINMSGTYPE_DEVICE_DISCONNECT: handleDisconnect(message); break;
    case BINMSGTYPE_SYNC: handleSync(message); break;
    case BINMSGTYPE_ASYNC_SUBSCRIBE:
    case BINMSGTYPE_ASYNC_UNSUBSCRIBE:
    case BINMSGTYPE_ASYNC_GET_AS_EVENT: handleTagged(message); break;
    default: VQLOG(error) << "Illegal message type " << message.type_i; return;
  }
  ioSession_i.flush();
}

void vqAsyncSessionSocketImpl::writeReply(std::uint16_t type, std::uint16_t reference) {
  ioSession_i.write(type, reference, replyBuffer_i);
  replyBuffer_i.clear();
}

void vqAsyncSessionSocketImpl::writeU32Reply(std::uint16_t type, std::uint16_t reference, std::uint32_t value) {
  replyBuffer_i.clear();
  appendU32(replyBuffer_i, value);
  writeReply(type, reference);
}

void vqAsyncSessionSocketImpl::writeError(std::uint16_t reference, std::uint16_t code) {
  replyBuffer_i.clear();
  appendU16(replyBuffer_i, code);
  writeReply(BINMSGTYPE_ERROR, reference);
}

void vqAsyncSessionSocketImpl::writeAsyncReply(std::uint16_t command, std::uint16_t result, VQAsyncTag tag) {
  VQAsyncReply reply;
  reply.command = command;
  reply.resultCode = result;
  reply.tag = tag;
  writeReplies(VQAsyncReplyList{reply});
}

void vqAsyncSessionSocketImpl::writeReplies(const VQAsyncReplyList& replies) {
  replyBuffer_i.clear();
  const std::shared_ptr<vqAsyncServer>& router = session_i->router();
  writeAsyncReplies(replies, replyBuffer_i, [&router] { return router->getTimeStamp(); });
  writeReply(BINMSGTYPE_DATA, 0);
}

// ---- The data push: each step writes the new data of at most one node, so
// requests are served between nodes and every subscribed node gets its turn.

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

void vqAsyncSessionSocketImpl::writeUnanswered() {
  std::vector<VQAsyncTag> unanswered;
  session_i->takeUnanswered(unanswered);
  if (unanswered.empty()) return;
  VQAsyncReplyList replies;
  for (const VQAsyncTag tag : unanswered) {
    VQAsyncReply reply;
    reply.command = ASYNC_COMMAND_GET_AS_EVENT;
    reply.resultCode = ASYNC_RESULT_FAILURE;
    reply.tag = tag;
    replies.push_back(reply);
  }
  writeReplies(replies);
}

void vqAsyncSessionSocketImpl::push() {
  if (refreshLookup_i) {
    session_i->read(lookup_i);
    writeUnanswered();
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

vqAsyncSessionSocket::vqAsyncSessionSocket(const std::string& name, exception::ExceptionCarrier& carrier,
                                           std::shared_ptr<vqAsyncServer> router,
                                           const std::weak_ptr<HandleTCPIP>& socket, std::uint64_t bufferSize)
    : VQBase(std::make_shared<impl::vqAsyncSessionSocketImpl>(name, carrier, std::move(router), socket, bufferSize)) {}

vqAsyncSessionSocket::~vqAsyncSessionSocket() = default;

void vqAsyncSessionSocket::pre() { impl()->pre(); }
void vqAsyncSessionSocket::run() { impl()->run(); }

bool vqAsyncSessionSocket::inHandshake() const {
  return !static_cast<const impl::vqAsyncSessionSocketImpl&>(*impl()).handshakeDone();
}

}  // namespace norvex
