/*
 * Gives the session backend a flat set of free functions that report through result codes, so
 * callers need neither its classes nor its exceptions. Control passes from an entry point through
 * the wrapper to the connection's state, and from there to the server. Results return through the
 * caller's pointers, while the return value carries the outcome. Streamed data take a separate
 * path: they wait in the connection's receive queue until a poll turns them into events.
 */
#pragma once
// Entry points of the session backend "vqAPI_AsyncSocket". Each runs one
// ConnectionState operation through vqExceptionWrapper, the one place where
// the backend's exceptions become result codes.

#include "vqAPI.h"

#include <cstdint>
#include <functional>

namespace norvex {
namespace vqAPI_AsyncSocket {

// A forward declaration is enough, because Operation takes the state by reference; callers of this
// header stay independent of its definition.
class ConnectionState;

using Operation = std::function<void(ConnectionState&)>;

// An operation returns nothing, so it hands out values through captured pointers and signals
// failure by throwing.
VQResult_enum vqExceptionWrapper(VQConnectionProxy* conn, const Operation& operation);

// Needs no connection, so it can be asked before one is set up; with a plain number as its return,
// it has no result code to report a failure.
std::uint32_t vqAPIGetConnSize();
const char* vqAPIGetName();
VQResult_enum vqAPIInit(VQConnectionProxy* conn);
VQResult_enum vqAPIDestroy(VQConnectionProxy* conn);

VQResult_enum vqAPIConnect(VQConnectionProxy* conn, const char* host, std::uint16_t port);
VQResult_enum vqAPIConnectEx(VQConnectionProxy* conn, const char* host, std::uint16_t port, VQAPIVersion_enum level);
VQResult_enum vqAPIDisconnect(VQConnectionProxy* conn);
VQResult_enum vqAPIGetConnectionAPILevel(VQConnectionProxy* conn, VQAPIVersion_enum* level);

VQResult_enum vqAPIGetValueD(VQConnectionProxy* conn, const char* path, double* value);
VQResult_enum vqAPIGetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value);
VQResult_enum vqAPIGetDemodSample(VQConnectionProxy* conn, const char* path, VQDemodSample* sample);
VQResult_enum vqAPIGetDIOSample(VQConnectionProxy* conn, const char* path, VQDIOSample* sample);
VQResult_enum vqAPIGetAuxInSample(VQConnectionProxy* conn, const char* path, VQAuxInSample* sample);
VQResult_enum vqAPIGetValueB(VQConnectionProxy* conn, const char* path, unsigned char* buffer, std::uint32_t* length,
                             std::uint32_t bufferSize);
VQResult_enum vqAPISetValueD(VQConnectionProxy* conn, const char* path, double value);
VQResult_enum vqAPISetValueI(VQConnectionProxy* conn, const char* path, std::int64_t value);
VQResult_enum vqAPISetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                             std::uint32_t length);
// Takes the value by pointer, unlike vqAPISetValueD, so the caller's variable can be written as
// well as read.
VQResult_enum vqAPISyncSetValueD(VQConnectionProxy* conn, const char* path, double* value);
VQResult_enum vqAPISyncSetValueI(VQConnectionProxy* conn, const char* path, std::int64_t* value);
VQResult_enum vqAPISyncSetValueB(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                 std::uint32_t* length, std::uint32_t bufferSize);
VQResult_enum vqAPIAsyncSetDoubleData(VQConnectionProxy* conn, const char* path, double value);
VQResult_enum vqAPIAsyncSetIntegerData(VQConnectionProxy* conn, const char* path, std::int64_t value);
VQResult_enum vqAPIAsyncSetByteArray(VQConnectionProxy* conn, const char* path, const unsigned char* bytes,
                                     std::uint32_t length);
VQResult_enum vqAPISubscribe(VQConnectionProxy* conn, const char* path);
VQResult_enum vqAPIUnSubscribe(VQConnectionProxy* conn, const char* path);
VQResult_enum vqAPIAsyncSubscribe(VQConnectionProxy* conn, const char* path, std::uint32_t tag);
VQResult_enum vqAPIAsyncUnSubscribe(VQConnectionProxy* conn, const char* path, std::uint32_t tag);
VQResult_enum vqAPIGetValueAsPollData(VQConnectionProxy* conn, const char* path);
VQResult_enum vqAPIAsyncGetValueAsPollData(VQConnectionProxy* conn, const char* path, std::uint32_t tag);
// The event needs its value data area directly behind the head, as in EventBlock; a bare VQEvent
// is too small. The time-out is unsigned: -1 becomes 4294967295 ms, about 49.7 days, not a wait
// without limit.
VQResult_enum vqAPIPollDataEx(VQConnectionProxy* conn, VQEvent* event, std::uint32_t timeoutMs);
VQResult_enum vqAPIListNodes(VQConnectionProxy* conn, const char* path, char* buffer, int bufferSize, int flags);
VQResult_enum vqAPIUpdateDevices(VQConnectionProxy* conn);
VQResult_enum vqAPIConnectDevice(VQConnectionProxy* conn, const char* serial, const char* deviceInterface,
                                 const char* parameters);
VQResult_enum vqAPIDisconnectDevice(VQConnectionProxy* conn, const char* serial);
VQResult_enum vqAPIEchoDevice(VQConnectionProxy* conn, const char* serial);
// Streamed data that arrived before the sync's reply are dropped, so poll first for any events
// still wanted.
VQResult_enum vqAPISync(VQConnectionProxy* conn);

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
