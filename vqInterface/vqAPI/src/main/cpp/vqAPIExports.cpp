// The exported C functions. The front owns no protocol: it keeps the caller's
// connection record and forwards each call to the backend named by the
// record's implementation tag. No exception crosses this file.

#include "vqAPI.h"

#include "ConnectionRecord.hpp"
#include "ConnectionState.hpp"
#include "EventBlock.hpp"
#include "ResultCodes.hpp"
#include "Server1Backend.hpp"
#include "Server1Transport.hpp"
#include "SessionBackend.hpp"
#include "SubscriptionCheck.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

VQConnectionProxy::VQConnectionProxy() = default;
VQConnectionProxy::~VQConnectionProxy() = default;

namespace {

namespace session = norvex::vqAPI_AsyncSocket;
namespace server1 = norvex::vqAPI_vqServer1;
using norvex::vqAPI::VQ_TAG_ASYNCSOCKET;
using norvex::vqAPI::VQ_TAG_INITIALIZED;
using norvex::vqAPI::VQ_TAG_VQSERVER1;

// Runs the operation of the backend that owns the record.
template <class SessionCall, class Server1Call>
VQResult_enum dispatch(VQConnectionProxy* conn, SessionCall sessionCall, Server1Call server1Call) noexcept {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  try {
    VQResult_enum result = VQ_RESULT_CONNECTION;
    switch (conn->implementationTag_i) {
      case VQ_TAG_ASYNCSOCKET: result = sessionCall(); break;
      case VQ_TAG_VQSERVER1: result = server1Call(); break;
      default: return VQ_RESULT_CONNECTION;
    }
    if (result == VQ_RESULT_CONNECTION) conn->lost_i = true;
    return result;
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  } catch (const std::exception& e) {
    VQLOG(error) << "vqAPI: " << e.what();
    return VQ_RESULT_ERROR;
  } catch (...) {
    VQLOG(error) << "vqAPI: unknown exception.";
    return VQ_RESULT_ERROR;
  }
}

}  // namespace

// Forwards the arguments after conn to the same-named operation of either backend.
#define VQAPI_DISPATCH(name, ...) \
  dispatch(                       \
      conn, [&] { return session::name(conn, ##__VA_ARGS__); }, [&] { return server1::name(conn, ##__VA_ARGS__); })

// --- Connection management ----------------------------------------------------

namespace {

// Disconnects and destroys the backend of a record in use (tagged by one)
// and gives the record back initialised. A failed disconnect ends it there
// when `strict`, and is passed over otherwise.
VQResult_enum releaseBackend(VQConnectionProxy* conn, bool strict) {
  const bool first = conn->implementationTag_i == VQ_TAG_VQSERVER1;
  const VQResult_enum disconnected = first ? server1::vqAPIDisconnect(conn) : session::vqAPIDisconnect(conn);
  if (strict && disconnected != VQ_RESULT_SUCCESS) return disconnected;
  const VQResult_enum destroyed = first ? server1::vqAPIDestroy(conn) : session::vqAPIDestroy(conn);
  if (destroyed != VQ_RESULT_SUCCESS) return destroyed;
  conn->implementationTag_i = VQ_TAG_INITIALIZED;
  conn->lost_i = false;
  return VQ_RESULT_SUCCESS;
}

// The record's connection has gone: an operation answered so, or (the
// first-generation backend) a broken stream closed its socket.
bool lost(const VQConnectionProxy* conn) {
  if (conn->lost_i) return true;
  return conn->implementationTag_i == VQ_TAG_VQSERVER1 &&
         (!conn->server1_i || !norvex::vqAPI_vqServer1::connected(*conn->server1_i));
}

}  // namespace

VQResult_enum vqAPIInit(VQConnectionProxy** conn) {
  if (conn == nullptr) return VQ_RESULT_ALLOCATION_FAILED;
  try {
    *conn = std::make_unique<VQConnectionProxy>().release();
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  }
  return VQ_RESULT_SUCCESS;
}

VQResult_enum vqAPIDestroy(VQConnectionProxy* conn) {
  if (conn == nullptr) return VQ_RESULT_ALLOCATION_FAILED;
  VQResult_enum result = VQ_RESULT_SUCCESS;
  switch (conn->implementationTag_i) {
    case VQ_TAG_INITIALIZED: break;
    case VQ_TAG_ASYNCSOCKET: result = session::vqAPIDestroy(conn); break;
    case VQ_TAG_VQSERVER1: result = server1::vqAPIDestroy(conn); break;
    default: return VQ_RESULT_ALLOCATION_FAILED;  // not a record of ours
  }
  // Released in every state: the caller has no other way to free it.
  std::unique_ptr<VQConnectionProxy> release(conn);
  return result;
}

VQResult_enum vqAPIConnect(VQConnectionProxy* conn, const char* host, uint16_t port) {
  return vqAPIConnectEx(conn, host, port, VQ_API_VERSION_1, nullptr);
}

VQResult_enum vqAPIConnectEx(VQConnectionProxy* conn, const char* host, uint16_t port, VQAPIVersion_enum level,
                             const char* implementation) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  if (conn->implementationTag_i == VQ_TAG_ASYNCSOCKET || conn->implementationTag_i == VQ_TAG_VQSERVER1) {
    // A live connection stays as it is: it is given up by a disconnect
    // only. One the server dropped is closed and a new one made, as after a
    // disconnect; closing it may fail, it is gone anyway.
    if (!lost(conn)) return VQ_RESULT_CONNECTION;
    const VQResult_enum released = releaseBackend(conn, false);
    if (released != VQ_RESULT_SUCCESS) return released;
  }
  if (conn->implementationTag_i != VQ_TAG_INITIALIZED) return VQ_RESULT_CONNECTION;
  const bool first = implementation != nullptr && std::strcmp(implementation, norvex::vqAPI::kServer1Name) == 0;
  const bool second = implementation == nullptr || std::strcmp(implementation, norvex::vqAPI::kAsyncSocketName) == 0;
  if (!first && !second) return VQ_RESULT_CONNECTION;
  try {
    const VQResult_enum initialised = first ? server1::vqAPIInit(conn) : session::vqAPIInit(conn);
    if (initialised != VQ_RESULT_SUCCESS) return initialised;
    const VQResult_enum connected = first ? server1::vqAPIConnectEx(conn, host, port, level)
                                          : session::vqAPIConnectEx(conn, host, port, level);
    if (connected == VQ_RESULT_SUCCESS) return VQ_RESULT_SUCCESS;
    const VQResult_enum destroyed = first ? server1::vqAPIDestroy(conn) : session::vqAPIDestroy(conn);
    if (destroyed != VQ_RESULT_SUCCESS) return destroyed;
    conn->implementationTag_i = VQ_TAG_INITIALIZED;
    return connected;
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  } catch (const std::exception& e) {
    VQLOG(error) << "vqAPI: " << e.what();
    return VQ_RESULT_ERROR;
  }
}

VQResult_enum vqAPIDisconnect(VQConnectionProxy* conn) {
  if (conn == nullptr) return VQ_RESULT_CONNECTION;
  const std::uint32_t tag = conn->implementationTag_i;
  if (tag != VQ_TAG_ASYNCSOCKET && tag != VQ_TAG_VQSERVER1) return VQ_RESULT_CONNECTION;
  return releaseBackend(conn, true);
}

VQResult_enum vqAPIGetConnectionAPILevel(VQConnectionProxy* conn, VQAPIVersion_enum* level) {
  return VQAPI_DISPATCH(vqAPIGetConnectionAPILevel, level);
}

VQResult_enum vqAPIListImplementations(char* buffer, uint32_t bufferSize) {
  const std::size_t firstLength = std::strlen(norvex::vqAPI::kServer1Name);
  const std::size_t secondLength = std::strlen(norvex::vqAPI::kAsyncSocketName);
  if (buffer == nullptr || firstLength + 1 >= bufferSize) return VQ_RESULT_LENGTH;
  std::memcpy(buffer, norvex::vqAPI::kServer1Name, firstLength);
  buffer[firstLength] = '\n';
  const std::size_t left = bufferSize - (firstLength + 1);
  if (secondLength + 1 > left) return VQ_RESULT_LENGTH;
  std::memcpy(buffer + firstLength + 1, norvex::vqAPI::kAsyncSocketName, secondLength);
  buffer[firstLength + 1 + secondLength] = '\0';
  return VQ_RESULT_SUCCESS;
}

// --- Without a connection -------------------------------------------------------

VQResult_enum vqAPIGetError(VQResult_enum result, char** text, int* base) {
  return norvex::vqAPI::getError(result, text, base);
}

VQResult_enum vqAPIGetRevision(uint32_t* revision) {
  if (revision == nullptr) return VQ_RESULT_LENGTH;
  *revision = norvex::vqAPI::kRevision;
  return VQ_RESULT_SUCCESS;
}

double vqAPISecondsTimeStamp(uint64_t timeStamp) { return norvex::vqAPI::secondsTimeStamp(timeStamp); }

VQEvent* vqAPIAllocateEventEx(void) { return norvex::vqAPI::allocateEvent(); }

void vqAPIDeallocateEventEx(VQEvent* event) { norvex::vqAPI::deallocateEvent(event); }

VQResult_enum ReadMEMFile(const char* path, char* buffer, int bufferSize, int* bytesRead) {
  try {
    return norvex::vqAPI::readMemFile(path, buffer, bufferSize, bytesRead);
  } catch (const std::bad_alloc&) {
    return VQ_RESULT_ALLOCATION_FAILED;
  } catch (const std::exception& e) {
    VQLOG(error) << "ReadMEMFile: " << e.what();
    return VQ_RESULT_FILE;
  }
}

// --- Operations on a connection ---------------------------------------------------

VQResult_enum vqAPIGetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  return VQAPI_DISPATCH(vqAPIGetValueD, path, value);
}

VQResult_enum vqAPIGetValueI(VQConnectionProxy* conn, const char* path, int64_t* value) {
  return VQAPI_DISPATCH(vqAPIGetValueI, path, value);
}

VQResult_enum vqAPIGetDemodSample(VQConnectionProxy* conn, const char* path, VQDemodSample* sample) {
  return VQAPI_DISPATCH(vqAPIGetDemodSample, path, sample);
}

VQResult_enum vqAPIGetDIOSample(VQConnectionProxy* conn, const char* path, VQDIOSample* sample) {
  return VQAPI_DISPATCH(vqAPIGetDIOSample, path, sample);
}

VQResult_enum vqAPIGetAuxInSample(VQConnectionProxy* conn, const char* path, VQAuxInSample* sample) {
  return VQAPI_DISPATCH(vqAPIGetAuxInSample, path, sample);
}

VQResult_enum vqAPIGetValueB(VQConnectionProxy* conn, const char* path, unsigned char* buffer, uint32_t* length,
                             uint32_t bufferSize) {
  return VQAPI_DISPATCH(vqAPIGetValueB, path, buffer, length, bufferSize);
}

// NaN is no value of a node, and a device would clamp an infinity to its
// limit without a word: both are refused before anything is sent.
namespace {
bool nodeValue(double value) { return std::isfinite(value); }
}  // namespace

VQResult_enum vqAPISetValueD(VQConnectionProxy* conn, const char* path, double value) {
  if (!nodeValue(value)) return VQ_RESULT_ERROR;
  return VQAPI_DISPATCH(vqAPISetValueD, path, value);
}

VQResult_enum vqAPISetValueI(VQConnectionProxy* conn, const char* path, int64_t value) {
  return VQAPI_DISPATCH(vqAPISetValueI, path, value);
}

namespace {
bool byteValueFits(std::uint32_t length) { return length <= norvex::vqAPI::kMaxByteValue; }
}  // namespace

VQResult_enum vqAPISetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes, uint32_t length) {
  if (!byteValueFits(length)) return VQ_RESULT_LENGTH;
  return VQAPI_DISPATCH(vqAPISetValueB, path, bytes, length);
}

// After a synchronous set the node is read back: the device may hold another
// value than the one asked for (limited or rounded), and the caller gets
// that. The result stays the set's: a node that cannot be read keeps the
// value asked for.
namespace {
template <typename T, typename Get>
VQResult_enum readBack(VQResult_enum set, Get get, VQConnectionProxy* conn, const char* path, T* value) {
  if (set != VQ_RESULT_SUCCESS) return set;
  T held{};
  if (get(conn, path, &held) == VQ_RESULT_SUCCESS) *value = held;
  return set;
}
}  // namespace

VQResult_enum vqAPISyncSetValueD(VQConnectionProxy* conn, const char* path, double* value) {
  if (value != nullptr && !nodeValue(*value)) return VQ_RESULT_ERROR;
  return readBack(VQAPI_DISPATCH(vqAPISyncSetValueD, path, value), vqAPIGetValueD, conn, path, value);
}

VQResult_enum vqAPISyncSetValueI(VQConnectionProxy* conn, const char* path, int64_t* value) {
  return readBack(VQAPI_DISPATCH(vqAPISyncSetValueI, path, value), vqAPIGetValueI, conn, path, value);
}

VQResult_enum vqAPISyncSetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                 uint32_t* length, uint32_t bufferSize) {
  if (length != nullptr && !byteValueFits(*length)) return VQ_RESULT_LENGTH;
  return VQAPI_DISPATCH(vqAPISyncSetValueB, path, bytes, length, bufferSize);
}

VQResult_enum vqAPIAsyncSetDoubleData(VQConnectionProxy* conn, const char* path, double value) {
  if (!nodeValue(value)) return VQ_RESULT_ERROR;
  return VQAPI_DISPATCH(vqAPIAsyncSetDoubleData, path, value);
}

VQResult_enum vqAPIAsyncSetIntegerData(VQConnectionProxy* conn, const char* path, int64_t value) {
  return VQAPI_DISPATCH(vqAPIAsyncSetIntegerData, path, value);
}

VQResult_enum vqAPIAsyncSetByteArray(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                     uint32_t length) {
  if (!byteValueFits(length)) return VQ_RESULT_LENGTH;
  return VQAPI_DISPATCH(vqAPIAsyncSetByteArray, path, bytes, length);
}

// The data server takes a subscription of nothing without a word (a poll
// then waits for nothing): it is refused as the clients above refuse it.
VQResult_enum vqAPISubscribe(VQConnectionProxy* conn, const char* path) {
  if (conn != nullptr && conn->implementationTag_i == VQ_TAG_ASYNCSOCKET) {
    const VQResult_enum named = norvex::vqAPI::nodeToSubscribe(conn, path);
    if (named != VQ_RESULT_SUCCESS) return named;
  }
  return VQAPI_DISPATCH(vqAPISubscribe, path);
}

namespace norvex {
namespace vqAPI {
VQResult_enum subscribeAsGiven(VQConnectionProxy* conn, const char* path) {
  return VQAPI_DISPATCH(vqAPISubscribe, path);
}
}  // namespace vqAPI
}  // namespace norvex

VQResult_enum vqAPIUnSubscribe(VQConnectionProxy* conn, const char* path) {
  return VQAPI_DISPATCH(vqAPIUnSubscribe, path);
}

VQResult_enum vqAPIAsyncSubscribe(VQConnectionProxy* conn, const char* path, uint32_t tag) {
  return VQAPI_DISPATCH(vqAPIAsyncSubscribe, path, tag);
}

VQResult_enum vqAPIAsyncUnSubscribe(VQConnectionProxy* conn, const char* path, uint32_t tag) {
  return VQAPI_DISPATCH(vqAPIAsyncUnSubscribe, path, tag);
}

VQResult_enum vqAPIGetValueAsPollData(VQConnectionProxy* conn, const char* path) {
  return VQAPI_DISPATCH(vqAPIGetValueAsPollData, path);
}

VQResult_enum vqAPIAsyncGetValueAsPollData(VQConnectionProxy* conn, const char* path, uint32_t tag) {
  return VQAPI_DISPATCH(vqAPIAsyncGetValueAsPollData, path, tag);
}

VQResult_enum vqAPIPollDataEx(VQConnectionProxy* conn, VQEvent* event, uint32_t timeoutMs) {
  return VQAPI_DISPATCH(vqAPIPollDataEx, event, timeoutMs);
}

VQResult_enum vqAPIListNodes(VQConnectionProxy* conn, const char* path, char* buffer, int bufferSize, int flags) {
  return VQAPI_DISPATCH(vqAPIListNodes, path, buffer, bufferSize, flags);
}

VQResult_enum vqAPIUpdateDevices(VQConnectionProxy* conn) { return VQAPI_DISPATCH(vqAPIUpdateDevices); }

VQResult_enum vqAPIConnectDevice(VQConnectionProxy* conn, const char* deviceSerial, const char* deviceInterface,
                                 const char* interfaceParams) {
  return VQAPI_DISPATCH(vqAPIConnectDevice, deviceSerial, deviceInterface, interfaceParams);
}

VQResult_enum vqAPIDisconnectDevice(VQConnectionProxy* conn, const char* deviceSerial) {
  return VQAPI_DISPATCH(vqAPIDisconnectDevice, deviceSerial);
}

VQResult_enum vqAPIEchoDevice(VQConnectionProxy* conn, const char* deviceSerial) {
  return VQAPI_DISPATCH(vqAPIEchoDevice, deviceSerial);
}

VQResult_enum vqAPISync(VQConnectionProxy* conn) { return VQAPI_DISPATCH(vqAPISync); }
