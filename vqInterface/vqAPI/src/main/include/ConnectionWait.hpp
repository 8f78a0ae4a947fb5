#pragma once
// Waiting for a connection's streamed data apart from its poll, for a thread
// that must not hold its lock while the server is quiet: it waits here
// without the lock, then takes the lock and polls what came without waiting.
// Not part of the C interface; the client core links these objects directly.
// A connection record is still used by one thread at a time: the waker is
// the only call another thread may make during the wait, beside the closer.

#include "vqAPI.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace norvex {
namespace vqAPI {

// Sets `ready` when the next poll of `conn` finds something (streamed data
// taken in by an earlier call, bytes on the socket, the end of the
// connection) or the waker was called; clears it after `timeout` without any.
// The first-generation backend has no wait of its own: `ready` at once, and
// its poll waits as before.
VQResult_enum waitForPollData(VQConnectionProxy* conn, std::chrono::nanoseconds timeout, bool& ready);

// The next event of what the polls of `conn` have read already (none: its
// value type VQ_VALUE_TYPE_NONE), without reading the socket: for a thread
// that takes a whole step's data after one read and reads again after its
// next wait. The first-generation backend polls without waiting.
VQResult_enum pollTakenData(VQConnectionProxy* conn, VQEvent* event);

// A call that ends the current or the next wait of `conn` early; any thread
// may call it, also after the connection has gone. Does nothing for a record
// without a wait of its own.
std::function<void()> pollWaker(VQConnectionProxy* conn);

// A call that shuts the current connection of `conn` down: whatever the
// owner waits for (a reply, data) ends at once as a lost connection. Any
// thread may call it, also after the connection has gone; the record is
// still the owner's to destroy. Does nothing for a record without a wait of
// its own.
std::function<void()> connectionCloser(VQConnectionProxy* conn);

// A check whether the server has ended the current connection of `conn`
// (closed or reset it), without reading from it: an end no call has met yet
// shows. Any thread may call it, also after the connection has gone (false
// then). A record without a wait of its own answers false.
std::function<bool()> connectionEndedCheck(VQConnectionProxy* conn);

// The same question on the record's own thread, also where the server's
// close waits behind data the polls left unread: that data is read first
// (into the record's queue, where the next poll finds it) for at most 0.25 s;
// nothing is sent. False for a record without a wait of its own.
bool connectionEndedReadingAhead(VQConnectionProxy* conn);

// A number node read in its own type: `integer` tells whether the node holds
// an integer (then `i` is its value and `d` the same as a double) or a double
// (then `d` is its value). The first-generation backend tells no type: it
// reads the double and reports it as such.
VQResult_enum getNumber(VQConnectionProxy* conn, const char* path, double& d, std::int64_t& i, bool& integer);

// With `hold`, the requests of `conn` that await no reply (tagged
// subscriptions and gets as events, plain sets) are queued and go out in one
// write: with the next request that awaits its reply, or when the hold is
// released (which sends what is queued). The first-generation backend sends
// each at once.
VQResult_enum holdUnansweredWrites(VQConnectionProxy* conn, bool hold);

}  // namespace vqAPI
}  // namespace norvex
