#pragma once
// The answer to a tagged client request (asynchronous subscribe, unsubscribe
// and get as poll event). Records are collected in a VQAsyncReplyList and
// sent to the client in one data message (see AsyncReplyBody.hpp).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvex {

// Chosen by the client; 0 is not a valid tag for a get as poll event.
using VQAsyncTag = std::uint32_t;

enum AsyncCommand_enum : std::uint16_t {
  ASYNC_COMMAND_SUBSCRIBE = 4,
  ASYNC_COMMAND_UNSUBSCRIBE = 5,
  ASYNC_COMMAND_GET_AS_EVENT = 6,
};

enum AsyncResult_enum : std::uint16_t {
  ASYNC_RESULT_SUCCESS = 0,
  ASYNC_RESULT_FAILURE = 0x800E,
};

// 24 bytes in memory and on the wire (little-endian there).
struct VQAsyncReply {
  std::uint64_t timeStamp = 0;        // stamped by the writer when sent, whatever it holds here
  std::uint64_t sampleTimeStamp = 0;  // 0 for immediate replies; device time for node replies
  std::uint16_t command = 0;          // AsyncCommand_enum
  std::uint16_t resultCode = 0;       // AsyncResult_enum
  std::uint32_t tag = 0;
};

static_assert(sizeof(VQAsyncReply) == 24, "VQAsyncReply is a 24-byte record");
static_assert(offsetof(VQAsyncReply, sampleTimeStamp) == 8, "VQAsyncReply layout");
static_assert(offsetof(VQAsyncReply, command) == 16, "VQAsyncReply layout");
static_assert(offsetof(VQAsyncReply, resultCode) == 18, "VQAsyncReply layout");
static_assert(offsetof(VQAsyncReply, tag) == 20, "VQAsyncReply layout");

using VQAsyncReplyList = std::vector<VQAsyncReply>;

}  // namespace norvex
