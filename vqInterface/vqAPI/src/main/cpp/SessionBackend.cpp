// The session backend's entry points: each packs its ConnectionState
// operation into a callable for vqExceptionWrapper.

#include "SessionBackend.hpp"

#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "VQAPIExceptions.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <new>

namespace norvex {
namespace vqAPI_AsyncSocket {

namespace {

// A fixed figure, not computed from any sizeof: vqAPIGetConnSize hands it out unchanged.
constexpr std::uint32_t kConnSize = 256;

// The code from a server's error reply is passed on by number, with no test that the enum has a
// name for it.
VQResult_enum result(std::uint32_t code) { return static_cast<VQResult_enum>(code); }

}  // namespace

// Runs one operation on the connection's ConnectionState and turns what it throws into a result
// code, so that entry points need no handlers of their own. Handlers are tried from top to bottom
// and the first match wins: the broad ones (VQException, std::exception, the catch-all) have to
// stay below the specific ones, or they would swallow them.
VQResult_enum vqExceptionWrapper(VQConnectionProxy* conn, const Operation& operation) {
  try {
    // The null test has to come first, since the other two read through conn. The throw sits
    // inside the try on purpose: the handlers below turn it into VQ_RESULT_CONNECTION, and the
    // operation never runs.
    if (conn == nullptr || conn->implementationTag_i != vqAPI::VQ_TAG_ASYNCSOCKET || !conn->session_i) {
      VQ_THROW(VQConnectionException());
    }
    operation(*conn->session_i);
    return VQ_RESULT_SUCCESS;
  } catch (const VQNotFoundException&) {
    return VQ_RESULT_NOT_FOUND;
  } catch (const VQNoAsyncException&) {
    return VQ_RESULT_NO_ASYNC;
  } catch (const VQTimeoutException&) {
    // SessionChannel::pollAndWaitForMsgRef throws this when no reply with the awaited reference
    // arrives in time.
    return VQ_RESULT_TIMEOUT;
  } catch (const VQInternalException&) {
    return VQ_RESULT_INTERNAL;
  } catch (const VQOutOfRangeException&) {
    // Shares its code with VQInternalException, so a caller cannot tell the two apart.
    return VQ_RESULT_INTERNAL;
  } catch (const VQOverflowException&) {
    return VQ_RESULT_OVERFLOW;
  } catch (const VQUnderrunException&) {
    return VQ_RESULT_UNDERRUN;
  } catch (const VQConnectionException&) {
    return VQ_RESULT_CONNECTION;
  } catch (const VQSocketException&) {
    return VQ_RESULT_CONNECTION;
  } catch (const VQLengthException&) {
    return VQ_RESULT_LENGTH;
  } catch (const VQCommandException&) {
    // SessionChannel::checkReplyType throws this for a reply of an unexpected type, and for an
    // error reply too short to hold its two-byte code.
    return VQ_RESULT_COMMAND;
  } catch (const VQServerException& e) {
    // An error reply must not read as success.
    return e.code != 0 ? result(e.code) : VQ_RESULT_COMMAND;
  } catch (const VQTypeMismatchException&) {
    return VQ_RESULT_TYPE_MISMATCH;
  } catch (const VQException& e) {
    // Reached by the kinds without a handler above. They share VQ_RESULT_CONNECTION with real
    // connection failures, so the log line is what tells them apart.
    VQLOG(debug) << "vqAPI: " << e.what();
    return VQ_RESULT_CONNECTION;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to precede that one to keep
    // its own result code.
    return VQ_RESULT_ALLOCATION_FAILED;
  } catch (const std::exception& e) {
    VQLOG(debug) << "vqAPI: " << e.what();
    return VQ_RESULT_CONNECTION;
  } catch (...) {
    // Only a thrown object that matches no handler above gets here, an int for example. There is
    // no what() to call, so Boost describes the exception in flight, which works only inside a
    // handler.
    VQLOG(error) << "Caught unknown exception in vqAPI:\n" << boost::current_exception_diagnostic_information();
    return VQ_RESULT_ERROR;
  }
}

std::uint32_t vqAPIGetConnSize() { return kConnSize; }

const char* vqAPIGetName() { return vqAPI::kAsyncSocketName; }

// Does not go through vqExceptionWrapper, which would refuse a connection whose tag and session
// are not set yet.
VQResult_enum vqAPIInit(VQConnectionProxy* conn) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  try {
    // A session already held is replaced, but only once the new one exists: if the allocation
    // fails, session_i keeps what it had.
    conn->session_i = std::make_unique<ConnectionState>();
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  }
  // Set last, so a failed allocation does not mark the connection as belonging to this backend.
  conn->implementationTag_i = vqAPI::VQ_TAG_ASYNCSOCKET;
  return VQ_RESULT_SUCCESS;
}

// Cleans up and then releases the session even if the cleanup failed; the cleanup's result is
// still what the caller gets.
VQResult_enum vqAPIDestroy(VQConnectionProxy* conn) {
  const VQResult_enum cleaned = vqExceptionWrapper(conn, [](ConnectionState& state) { state.cleanup(); });
  // The wrapper reports a null or foreign connection only through its code, which a failing
  // cleanup can return too, so both are tested again before conn is used. An empty session passes:
  // on a second destroy the wrapper yields VQ_RESULT_CONNECTION, the reset does nothing and that
  // code is returned.
  if (conn == nullptr || conn->implementationTag_i != vqAPI::VQ_TAG_ASYNCSOCKET) return VQ_RESULT_CONNECTION;
  conn->session_i.reset();
  return cleaned;
}

// Always asks for VQ_API_VERSION_1; a caller that needs another level has to use vqAPIConnectEx.
VQResult_enum vqAPIConnect(VQConnectionProxy* conn, const char* host, std::uint16_t port) {
  return vqAPIConnectEx(conn, host, port, VQ_API_VERSION_1);
}

VQResult_enum vqAPIConnectEx(VQConnectionProxy* conn, const char* host, std::uint16_t port, VQAPIVersion_enum level) {
  // The capture copies the host pointer, not the text. That is enough because the wrapper runs the
  // operation before it returns, so the caller's string need only last for this call. The same
  // holds for the pointers captured by the other entry points.
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.connect(host, port, level); });
}

VQResult_enum vqAPIDisconnect(VQConnectionProxy* conn) {
  return vqExceptionWrapper(conn, [](ConnectionState& s) { s.disconnect(); });
}

VQResult_enum vqAPIGetConnectionAPILevel(VQConnectionProxy* conn, VQAPIVersion_enum* level) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.getConnectionAPILevel(level); });
}

VQResult_enum vqAPIGetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) {
    // getDoubleIntegerData takes an output pointer for each type, and the null one marks the type
    // not wanted. A null value would leave it with two nulls. The test runs inside the operation,
    // so an unusable connection is reported before a null value.
    if (value == nullptr) VQ_THROW(VQLengthException());
    s.getDoubleIntegerData(path, value, nullptr);
  });
}

VQResult_enum vqAPIGetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) {
    if (value == nullptr) VQ_THROW(VQLengthException());
    // The mirror of vqAPIGetValueD: the integer pointer is set and the double one is null.
    s.getDoubleIntegerData(path, nullptr, value);
  });
}

// The struct, its size and the value type belong together: getSample receives the struct only as a
// pointer with a size, so changing one of the three here means changing the others. The DIO and
// AuxIn calls follow the same pattern.
VQResult_enum vqAPIGetDemodSample(VQConnectionProxy* conn, const char* path, VQDemodSample* sample) {
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.getSample(path, sample, sizeof(VQDemodSample), VQ_VALUE_TYPE_DEMOD_SAMPLE); });
}

VQResult_enum vqAPIGetDIOSample(VQConnectionProxy* conn, const char* path, VQDIOSample* sample) {
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.getSample(path, sample, sizeof(VQDIOSample), VQ_VALUE_TYPE_DIO_SAMPLE); });
}

VQResult_enum vqAPIGetAuxInSample(VQConnectionProxy* conn, const char* path, VQAuxInSample* sample) {
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.getSample(path, sample, sizeof(VQAuxInSample), VQ_VALUE_TYPE_AUXIN_SAMPLE); });
}

VQResult_enum vqAPIGetValueB(VQConnectionProxy* conn, const char* path, unsigned char* buffer, std::uint32_t* length,
                             std::uint32_t bufferSize) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.getValueB(path, buffer, length, bufferSize); });
}

VQResult_enum vqAPISetValueD(VQConnectionProxy* conn, const char* path, double value) {
  // The address is that of the closure's own copy of value, which lives until this function
  // returns.
  return vqExceptionWrapper(conn,
                            [=](ConnectionState& s) { s.setDoubleData(path, &value, ConnectionState::SET_NORMAL); });
}

VQResult_enum vqAPISetValueI(VQConnectionProxy* conn, const char* path, std::int64_t value) {
  return vqExceptionWrapper(conn,
                            [=](ConnectionState& s) { s.setIntegerData(path, &value, ConnectionState::SET_NORMAL); });
}

VQResult_enum vqAPISetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                             std::uint32_t length) {
  // Here too the length is the closure's copy, so the caller learns nothing back through it. The 0
  // stands where vqAPISyncSetValueB passes its buffer size.
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.setBinaryData(path, bytes, &length, 0, ConnectionState::SET_NORMAL); });
}

VQResult_enum vqAPISyncSetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  // Hands on the caller's own pointer, not a copy's address as vqAPISetValueD does. It is not read
  // here, so a null one reaches setDoubleData as it is.
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.setDoubleData(path, value, ConnectionState::SET_SYNC); });
}

VQResult_enum vqAPISyncSetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value) {
  return vqExceptionWrapper(conn,
                            [=](ConnectionState& s) { s.setIntegerData(path, value, ConnectionState::SET_SYNC); });
}

VQResult_enum vqAPISyncSetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                 std::uint32_t* length, std::uint32_t bufferSize) {
  // Unlike the plain set, this passes the caller's own length pointer and the real buffer size.
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.setBinaryData(path, bytes, length, bufferSize, ConnectionState::SET_SYNC); });
}

VQResult_enum vqAPIAsyncSetDoubleData(VQConnectionProxy* conn, const char* path, double value) {
  // The copy behind the pointer ends with this call, so setDoubleData must have finished with it
  // on return, even in the asynchronous mode.
  return vqExceptionWrapper(conn,
                            [=](ConnectionState& s) { s.setDoubleData(path, &value, ConnectionState::SET_ASYNC); });
}

VQResult_enum vqAPIAsyncSetIntegerData(VQConnectionProxy* conn, const char* path, std::int64_t value) {
  return vqExceptionWrapper(conn,
                            [=](ConnectionState& s) { s.setIntegerData(path, &value, ConnectionState::SET_ASYNC); });
}

VQResult_enum vqAPIAsyncSetByteArray(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                     std::uint32_t length) {
  return vqExceptionWrapper(
      conn, [=](ConnectionState& s) { s.setBinaryData(path, bytes, &length, 0, ConnectionState::SET_ASYNC); });
}

VQResult_enum vqAPISubscribe(VQConnectionProxy* conn, const char* path) {
  // Subscribing and unsubscribing are one ConnectionState method; the flag picks the direction,
  // true here and false in vqAPIUnSubscribe.
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.subscribe(path, true); });
}

VQResult_enum vqAPIUnSubscribe(VQConnectionProxy* conn, const char* path) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.subscribe(path, false); });
}

VQResult_enum vqAPIAsyncSubscribe(VQConnectionProxy* conn, const char* path, std::uint32_t tag) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.asyncSubscribe(path, true, tag); });
}

VQResult_enum vqAPIAsyncUnSubscribe(VQConnectionProxy* conn, const char* path, std::uint32_t tag) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.asyncSubscribe(path, false, tag); });
}

VQResult_enum vqAPIGetValueAsPollData(VQConnectionProxy* conn, const char* path) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.getValueAsPollData(path); });
}

VQResult_enum vqAPIAsyncGetValueAsPollData(VQConnectionProxy* conn, const char* path, std::uint32_t tag) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.asyncGetValueAsPollData(path, tag); });
}

VQResult_enum vqAPIPollDataEx(VQConnectionProxy* conn, VQEvent* event, std::uint32_t timeoutMs) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.poll(event, timeoutMs); });
}

VQResult_enum vqAPIListNodes(VQConnectionProxy* conn, const char* path, char* buffer, int bufferSize, int flags) {
  // The listing in SubscriptionCheck.cpp retries with 10000, 100000 and then 1000000 bytes for as
  // long as a list call returns VQ_RESULT_LENGTH, the code the wrapper makes of a
  // VQLengthException.
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.listNodes(path, buffer, bufferSize, flags); });
}

VQResult_enum vqAPIUpdateDevices(VQConnectionProxy* conn) {
  return vqExceptionWrapper(conn, [](ConnectionState& s) { s.updateDevices(); });
}

VQResult_enum vqAPIConnectDevice(VQConnectionProxy* conn, const char* serial, const char* deviceInterface,
                                 const char* parameters) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.connectDevice(serial, deviceInterface, parameters); });
}

VQResult_enum vqAPIDisconnectDevice(VQConnectionProxy* conn, const char* serial) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.disconnectDevice(serial); });
}

VQResult_enum vqAPIEchoDevice(VQConnectionProxy* conn, const char* serial) {
  return vqExceptionWrapper(conn, [=](ConnectionState& s) { s.echoDevice(serial); });
}

VQResult_enum vqAPISync(VQConnectionProxy* conn) {
  return vqExceptionWrapper(conn, [](ConnectionState& s) { s.sync(); });
}

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
