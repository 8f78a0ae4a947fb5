// The request handlers of the session thread: one per row of the message
// table, and the connect procedure of the device connect row. A request that
// fails is answered and logged; only a broken connection ends the session.

#include "vqAsyncSessionSocketImpl.hpp"

#include "APINodeVisitor.hpp"
#include "LogText.hpp"
#include "NodeBase.hpp"
#include "SessionBodyReader.hpp"
#include "SessionMessageTable.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <chrono>

namespace norvex {
namespace impl {

namespace {
constexpr auto kStatusWait = std::chrono::seconds(20);
constexpr auto kConnectWait = std::chrono::seconds(15);
constexpr std::uint64_t kPollMs = 100;
}  // namespace

template <class Operation>
vqAsyncSessionSocketImpl::Outcome vqAsyncSessionSocketImpl::attempt(const char* request, const std::string& path,
                                                                    Operation&& operation) {
  Outcome outcome;
  std::string text;
  // Only router and device operations run in here; a broken connection can
  // only come from the writes outside, so no failure in here ends the session.
  try {
    operation();
    return outcome;
  } catch (const VQNotFoundException& e) {
    outcome = {Failure::notFound, static_cast<std::uint16_t>(e.errorClass())};
    text = e.what();
  } catch (const VQReadOnlyException& e) {
    outcome = {Failure::readOnly, static_cast<std::uint16_t>(e.errorClass())};
    text = e.what();
  } catch (const VQException& e) {
    // Class 0x8010: a value longer than the node holds.
    const bool tooLarge = e.errorClass() == SESSION_RESULT_LENGTH;
    outcome = {tooLarge ? Failure::tooLarge : Failure::vqException, static_cast<std::uint16_t>(e.errorClass())};
    text = e.what();
  } catch (const std::exception& e) {
    // Conversion, pattern and cast errors of a request are the client's
    // problem, not the session's.
    outcome = {Failure::other, SESSION_RESULT_FAILURE};
    text = e.what();
  }
  VQLOG(warning) << request << " of '" << escapeForLog(path) << "' failed: " << escapeForLog(text);
  return outcome;
}

template <class Decode>
bool vqAsyncSessionSocketImpl::decodeBody(const SessionRawSeqRD_t& message, Decode&& decode) {
  SessionBodyReader reader(message.start_i, message.length_i);
  try {
    decode(reader);
    return true;
  } catch (const VQUnderrunException& e) {
    VQLOG(warning) << "Request of type " << message.type_i << " refused: " << e.what();
  }
  writeError(message.reference_i, SESSION_RESULT_FAILURE);
  return false;
}

void vqAsyncSessionSocketImpl::handleList(const SessionRawSeqRD_t& message) {
  std::uint32_t flags = 0;
  if (!decodeBody(message, [&](SessionBodyReader& body) { flags = body.u32(); })) return;
  std::string listing;
  const Outcome outcome = attempt("List", message.path_i, [&] { listing = router().listNodes(message.path_i, flags); });
  if (!outcome.ok()) {
    writeError(message.reference_i, SESSION_RESULT_FAILURE);
    return;
  }
  replyBuffer_i.assign(listing.begin(), listing.end());
  replyBuffer_i.push_back(0);
  writeReply(BINMSGTYPE_LISTNODES_REPLY, message.reference_i);
}

void vqAsyncSessionSocketImpl::handleGet(const SessionRawSeqRD_t& message) {
  std::vector<std::uint8_t> value;
  const Outcome outcome = attempt("Get", message.path_i, [&] {
    node_i = session_i->get(message.path_i);
    APINodeVisitor visitor(value, sessionBufferSize_i, true, protocolV4_i);
    node_i->accept(visitor);
  });
  if (outcome.failure_i == Failure::notFound) {
    writeU32Reply(BINMSGTYPE_GET_REPLY, message.reference_i, 0);
    return;
  }
  if (!outcome.ok()) {
    writeError(message.reference_i, SESSION_RESULT_FAILURE);
    return;
  }
  writeU32Reply(BINMSGTYPE_GET_REPLY, message.reference_i, 1);
  // Sent even when empty: the client waits for exactly one data message.
  ioSession_i.write(BINMSGTYPE_DATA, message.reference_i, value);
}

void vqAsyncSessionSocketImpl::handleGetAsEvent(const SessionRawSeqRD_t& message) {
  const Outcome outcome = attempt("Get as event", message.path_i, [&] { session_i->request(message.path_i, 0); });
  if (outcome.failure_i == Failure::notFound) {
    writeU32Reply(BINMSGTYPE_GET_REPLY, message.reference_i, 0);
  } else if (!outcome.ok()) {
    writeError(message.reference_i, SESSION_RESULT_FAILURE);
  } else {
    writeU32Reply(BINMSGTYPE_GET_REPLY, message.reference_i, 1);
  }
}

void vqAsyncSessionSocketImpl::handleSet(const SessionRawSeqRD_t& message) {
  const std::uint16_t type = message.type_i;
  const bool sync = type >= BINMSGTYPE_SYNC_SET_INT;
  const bool isBytes = type == BINMSGTYPE_SET_BYTES || type == BINMSGTYPE_SYNC_SET_BYTES;
  double number = 0.0;
  std::string text;
  if (!decodeBody(message, [&](SessionBodyReader& body) {
        if (isBytes) {
          text = body.bytes(body.u32());
        } else if (type == BINMSGTYPE_SET_INT || type == BINMSGTYPE_SYNC_SET_INT) {
          number = static_cast<double>(body.i64());
        } else {
          number = body.f64();
        }
      })) {
    return;
  }
  if (!peerIsLoopback_i && touchesListenerConfig(message.path_i)) {
    VQLOG(warning) << "Set of '" << escapeForLog(message.path_i) << "' refused: session from " << peer_i
                   << " may not change the session listener.";
    writeError(message.reference_i, SESSION_RESULT_READ_ONLY);
    return;
  }
  const Outcome outcome = attempt("Set", message.path_i, [&] {
    const SessionDataList& sessionData = session_i->sessionData();
    if (isBytes) {
      router().set(message.path_i, text, sync, sessionData);
    } else {
      router().set(message.path_i, number, sync, sessionData);
    }
  });
  switch (outcome.failure_i) {
    case Failure::none: break;
    case Failure::notFound: writeU32Reply(BINMSGTYPE_SET_REPLY, message.reference_i, 0); return;
    case Failure::readOnly: writeError(message.reference_i, SESSION_RESULT_READ_ONLY); return;
    case Failure::tooLarge: writeError(message.reference_i, SESSION_RESULT_LENGTH); return;
    default: writeError(message.reference_i, SESSION_RESULT_FAILURE); return;
  }
  writeU32Reply(BINMSGTYPE_SET_REPLY, message.reference_i, 1);
  const bool isDouble = type == BINMSGTYPE_SET_DOUBLE || type == BINMSGTYPE_SYNC_SET_DOUBLE;
  appendSetConfirmation(replyBuffer_i, isDouble ? kSetConfirmDouble : kSetConfirmInteger, message.path_i,
                        isBytes ? static_cast<std::int64_t>(text.size()) : 1);
  writeReply(BINMSGTYPE_DATA, message.reference_i);
}

void vqAsyncSessionSocketImpl::handleSubscribe(const SessionRawSeqRD_t& message, bool subscribe) {
  const Outcome outcome = attempt(subscribe ? "Subscribe" : "Unsubscribe", message.path_i, [&] {
    if (subscribe) {
      router().subscribe(message.path_i, session_i->sessionData());
    } else {
      // A subscription kept for a device that has gone ends here too.
      const bool forgotten = session_i->forgetLostSubscriptions(message.path_i);
      try {
        router().unsubscribe(message.path_i, session_i->sessionData());
      } catch (const VQNotFoundException&) {
        if (!forgotten) throw;
      }
    }
  });
  if (!outcome.ok()) {
    writeError(message.reference_i, SESSION_RESULT_FAILURE);
    return;
  }
  writeReply(subscribe ? BINMSGTYPE_SUBSCRIBE_REPLY : BINMSGTYPE_UNSUBSCRIBE_REPLY, message.reference_i);
}

void vqAsyncSessionSocketImpl::handleConnect(const SessionRawSeqRD_t& message) {
  std::string serial;
  std::string interface;
  std::string parameters;
  if (!decodeBody(message, [&](SessionBodyReader& body) {
        serial = body.text();
        interface = body.text();
        parameters = body.text();
      })) {
    return;
  }
  VQLOG(debug) << "BINMSGTYPE_DEVICE_CONNECT deviceSerial=" << escapeForLog(serial)
               << ", deviceInterface=" << escapeForLog(interface) << ", interfaceParams=" << escapeForLog(parameters);
  const Outcome outcome = attempt("Device connect", serial, [&] { connectDevice(serial, interface); });
  if (!outcome.ok()) {
    writeError(message.reference_i, outcome.errorClass_i);
    return;
  }
  writeReply(BINMSGTYPE_DEVICE_CONNECT_REPLY, message.reference_i);
}

// The device connect procedure: checks the device's state in the
// pseudo-device's nodes, asks the device listener to connect it and waits
// until the router lists it.

std::string vqAsyncSessionSocketImpl::nodeText(const std::string& path) {
  node_i = session_i->get(path);
  return nodeStringValue(node_i);
}

void vqAsyncSessionSocketImpl::sleepWhileRunning(std::uint64_t milliseconds) {
  sleepMs(milliseconds);
  // A server shutting down must not wait for a device that never comes.
  if (!loopRunning()) VQ_THROW(VQIOException("Session stopped while waiting for a device."));
}

void vqAsyncSessionSocketImpl::connectDevice(const std::string& serial, const std::string& interface) {
  using Clock = std::chrono::steady_clock;
  const std::string devicePath = "/vq/devices/" + serial;
  if (!listContainsNoCase(nodeText("/vq/devices/visible"), serial)) {
    VQ_THROW(VQDeviceNotVisibleException("Device '" + serial + "' is not visible."));
  }
  const std::string currentInterface = nodeText(devicePath + "/interface");
  const bool connected = listContainsNoCase(nodeText("/vq/devices/connected"), serial);

  node_i = session_i->get(devicePath + "/available");
  if (node_i->value() == 0.0 && !connected) {
    const auto deadline = Clock::now() + kStatusWait;
    for (;;) {
      const std::string status = nodeText(devicePath + "/status");
      if (status == "Please upgrade device FW") VQ_THROW(VQDeviceFWException("Device needs FW upgrade."));
      if (boost::algorithm::starts_with(status, "In Use")) {
        VQ_THROW(VQDeviceInUseException("Device '" + serial + "' " + status + "."));
      }
      if (status != "Device not yet ready" || Clock::now() >= deadline) break;
      sleepWhileRunning(kPollMs);
    }
  }

  if (!listContainsNoCase(nodeText(devicePath + "/interfaces"), interface)) {
    VQ_THROW(VQDeviceInterfaceException("Interface '" + interface + "' is not available."));
  }
  if (connected && !boost::algorithm::iequals(interface, currentInterface)) {
    VQ_THROW(VQDeviceDifferentInterfaceException("Device '" + serial + "' is already connected to '" +
                                                 currentInterface + "'."));
  }
  router().set(devicePath + "/interface", interface, false, session_i->sessionData());
  router().set(devicePath + "/connect", 1.0, false, session_i->sessionData());

  const auto start = Clock::now();
  while (!listContainsNoCase(nodeText("/vq/devices/connected"), serial)) {
    sleepWhileRunning(kPollMs);
    if (Clock::now() - start >= kConnectWait) {
      VQ_THROW(VQDeviceConnectionTimeoutException("Connection timeout for device '" + serial + "' on interface '" +
                                                  interface + "'."));
    }
  }
}

void vqAsyncSessionSocketImpl::handleDisconnect(const SessionRawSeqRD_t& message) {
  std::string serial;
  if (!decodeBody(message, [&](SessionBodyReader& body) { serial = body.text(); })) return;
  VQLOG(debug) << "BINMSGTYPE_DEVICE_DISCONNECT deviceSerial=" << escapeForLog(serial);
  const Outcome outcome = attempt("Device disconnect", serial, [&] {
    if (!listContainsNoCase(nodeText("/vq/devices/visible"), serial)) {
      VQ_THROW(VQDeviceNotVisibleException("Device '" + serial + "' is not visible."));
    }
    router().set("/vq/devices/" + serial + "/connect", 0.0, false, session_i->sessionData());
    // The device goes after the set, as a connect's comes after it: answered
    // before, a connect at once would find it still connected, and the
    // device would go after that connect's answer.
    const auto start = std::chrono::steady_clock::now();
    while (listContainsNoCase(nodeText("/vq/devices/connected"), serial) &&
           std::chrono::steady_clock::now() - start < kConnectWait) {
      sleepWhileRunning(kPollMs);
    }
  });
  if (!outcome.ok()) {
    writeError(message.reference_i, outcome.errorClass_i);
    return;
  }
  writeReply(BINMSGTYPE_DEVICE_DISCONNECT_REPLY, message.reference_i);
}

void vqAsyncSessionSocketImpl::handleSync(const SessionRawSeqRD_t& message) {
  VQLOG(debug) << "BINMSGTYPE_SYNC";
  const Outcome outcome = attempt("Sync", message.path_i, [&] {
    router().sync(session_i->sessionData());
    session_i->read(lookup_i);
  });
  writeUnanswered();
  refreshLookup_i = true;
  if (!outcome.ok()) {
    writeError(message.reference_i, outcome.errorClass_i);
    return;
  }
  writeReply(BINMSGTYPE_SYNC_REPLY, message.reference_i);
}

void vqAsyncSessionSocketImpl::handleTagged(const SessionRawSeqRD_t& message) {
  VQAsyncTag tag = 0;
  if (!decodeBody(message, [&](SessionBodyReader& body) { tag = body.u32(); })) return;
  const std::uint16_t type = message.type_i;
  if (type == BINMSGTYPE_ASYNC_GET_AS_EVENT) {
    // Answered later by the data push, once the node's value has gone out.
    const Outcome outcome = tag == 0 ? Outcome{Failure::other, SESSION_RESULT_FAILURE}
                                     : attempt("Tagged get as event", message.path_i,
                                               [&] { session_i->request(message.path_i, tag); });
    if (!outcome.ok()) writeAsyncReply(ASYNC_COMMAND_GET_AS_EVENT, ASYNC_RESULT_FAILURE, tag);
    return;
  }
  const bool subscribe = type == BINMSGTYPE_ASYNC_SUBSCRIBE;
  const Outcome outcome = attempt(subscribe ? "Tagged subscribe" : "Tagged unsubscribe", message.path_i, [&] {
    if (subscribe) {
      router().subscribe(message.path_i, session_i->sessionData());
    } else {
      // A subscription kept for a device that has gone ends here too.
      const bool forgotten = session_i->forgetLostSubscriptions(message.path_i);
      try {
        router().unsubscribe(message.path_i, session_i->sessionData());
      } catch (const VQNotFoundException&) {
        if (!forgotten) throw;
      }
    }
  });
  writeAsyncReply(subscribe ? ASYNC_COMMAND_SUBSCRIBE : ASYNC_COMMAND_UNSUBSCRIBE,
                  outcome.ok() ? ASYNC_RESULT_SUCCESS : ASYNC_RESULT_FAILURE, tag);
}

}  // namespace impl
}  // namespace norvex
