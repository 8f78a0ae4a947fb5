#pragma once
// The data body that carries asynchronous replies to the client: value type
// 50, the record count, the path "/SESSION/ASYNCREPLY" and the 24-byte
// records, all little-endian. The session sends it as one data message
// (type 15) with reference 0.

#include "VQAsyncReply.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace norvex {

extern const char* const kAsyncReplyPath;           // "/SESSION/ASYNCREPLY"
constexpr std::size_t kAsyncReplyHeaderBytes = 27;  // value type, count, path length, path
constexpr std::size_t kAsyncReplyRecordBytes = 24;

// Appends the body for replies to body (which the caller has emptied).
// routerTimeStamp reads the router's clock (microseconds since the server
// pseudo-device was created); every record is stamped with it, strictly
// increasing within the body and never before the writing began. The
// records' own timeStamp fields are ignored.
void writeAsyncReplies(const VQAsyncReplyList& replies, std::vector<std::uint8_t>& body,
                       const std::function<std::uint64_t()>& routerTimeStamp);

}  // namespace norvex
