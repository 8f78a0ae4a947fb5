// The session backend's parts joined for one connection.

#include "ConnectionState.hpp"

namespace norvex {
namespace vqAPI_AsyncSocket {

ConnectionState::ConnectionState()
    : channel_i(), requests_i(channel_i), poll_i(channel_i), sync_i(channel_i, requests_i, poll_i) {}

// The parts go in reverse order: the poll's records before the channel's
// received messages they point into.
ConnectionState::~ConnectionState() = default;

}  // namespace vqAPI_AsyncSocket
}  // namespace norvex
