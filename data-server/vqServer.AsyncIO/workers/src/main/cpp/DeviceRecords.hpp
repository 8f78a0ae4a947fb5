#pragma once
// Where a device's stream records land: the addresses of the demodulator and
// PID controller streams, the server-side block their samples go to, and the
// walk that hands a record spanning consecutive nodes from one to the next.
// Shared by the worker's own tree and the session buffers it feeds.

#include "GlobalState.hpp"
#include "Seq_t.hpp"
#include "SessionDataImpl.hpp"

#include <cstdint>

namespace norvex {
namespace impl {

constexpr std::uint32_t kDemodStream = 0xC000;
// The server-side nodes (demodulator samples, PID stream values, statistics).
constexpr std::uint32_t kServerSide = 0xF0000000;

// The stream records of PID controller n arrive at 0xA800 + 0x100 * n (bits
// 0 and 1 are flags).
bool isPidStreamAddress(std::uint32_t address);
inline bool isPidStream(const Seq_t& record) { return isPidStreamAddress(record.address_i); }

// Appends the record to the node at its address and hands what that node
// leaves to the nodes at the following addresses.
void walkAppend(const SessionDataImpl::NodeMap& nodes, Seq_t record, GlobalState& global, TimeStampGatingState& gates,
                bool clearFirst);

}  // namespace impl
}  // namespace norvex
