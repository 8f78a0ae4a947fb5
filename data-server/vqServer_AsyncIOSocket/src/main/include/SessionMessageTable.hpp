#pragma once
// The pieces of the client protocol's message table that do not need a live
// session: the message types, the result codes of error replies, the reply
// bodies the session composes itself, and the rules about who may change the
// server's network configuration.

#include "BinMsgType.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// Result codes carried by error replies (type 16).
enum SessionResult_enum : std::uint16_t {
  SESSION_RESULT_FAILURE = 0x800E,
  SESSION_RESULT_LENGTH = 0x8010,
  SESSION_RESULT_READ_ONLY = 0x8013,
};

// Value types of the set confirmation.
constexpr std::uint16_t kSetConfirmDouble = 1;
constexpr std::uint16_t kSetConfirmInteger = 2;

// Little-endian appenders for reply bodies.
void appendU16(std::vector<std::uint8_t>& body, std::uint16_t value);
void appendU32(std::vector<std::uint8_t>& body, std::uint32_t value);
void appendU64(std::vector<std::uint8_t>& body, std::uint64_t value);

// The data body that confirms a set: value type, count 1, the path as
// received and the 64-bit integer `value` (1, or the byte count of a byte set).
void appendSetConfirmation(std::vector<std::uint8_t>& body, std::uint16_t valueType, const std::string& path,
                           std::int64_t value);

// True when a set of `path` (a wildcard pattern too) could reach the nodes
// that rebind or move the session acceptor. Those are refused to sessions
// that do not come from this machine.
bool touchesListenerConfig(const std::string& path);

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback. Unparsable text is not.
bool isLoopbackAddress(const std::string& address);

// True when one comma-separated item of list equals item, letters compared
// without regard to case.
bool listContainsNoCase(const std::string& list, const std::string& item);

}  // namespace norvex
