#pragma once
// Request and reply helpers shared by the first-generation operations.

#include "BinMsgType.hpp"
#include "ConnectionRecord.hpp"
#include "Server1Transport.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {
namespace vqAPI_vqServer1 {

constexpr int kReplyTimeoutMs = 5000;
constexpr int kUpdateTimeoutMs = 10000;
constexpr std::size_t kMaxPath = 256;

// One received value as a reply reader keeps it.
struct TypeValue {
  std::uint32_t valueType = 0;
  std::string path;
  std::vector<std::uint8_t> value;
};

// The record's connection state, or null when the record is not this
// backend's.
vqConnStruct* stateOf(VQConnectionProxy* conn) noexcept;
// As stateOf, and the connection must be open; result 0x800C otherwise.
VQResult_enum openState(VQConnectionProxy* conn, vqConnStruct*& state) noexcept;

// A body that begins with the path; 0x8010 for a null path or one longer than 256 bytes.
VQResult_enum pathBody(const char* path, std::vector<std::uint8_t>& body);

// The result of an error reply in temporaryBuffer_i.
VQResult_enum errorReplyResult(const vqConnStruct& conn) noexcept;

// Waits for a reply of type replyType announcing N data messages, then for
// the N messages; stores up to capacity values of type a or b (any type when
// both are 0) whose count is 1.
VQResult_enum waitParams(vqConnStruct& conn, std::uint16_t replyType, std::uint16_t reference,
                         std::vector<TypeValue>& results, std::size_t capacity, std::uint32_t a, std::uint32_t b);

// Waits for the reply with reference and checks its type: 0, the error
// reply's code, or 0x800E for any other type.
VQResult_enum waitAcknowledge(vqConnStruct& conn, std::uint16_t reference, std::uint16_t replyType, int timeoutMs);

}  // namespace vqAPI_vqServer1
}  // namespace norvex
