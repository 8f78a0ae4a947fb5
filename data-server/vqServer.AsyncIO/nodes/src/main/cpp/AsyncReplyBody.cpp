#include "AsyncReplyBody.hpp"

#include "LittleEndian.hpp"
#include "VQValueType.hpp"

#include <algorithm>
#include <cstring>

namespace norvex {

const char* const kAsyncReplyPath = "/SESSION/ASYNCREPLY";

void writeAsyncReplies(const VQAsyncReplyList& replies, std::vector<std::uint8_t>& body,
                       const std::function<std::uint64_t()>& routerTimeStamp) {
  const std::size_t pathLength = std::strlen(kAsyncReplyPath);
  body.reserve(body.size() + kAsyncReplyHeaderBytes + kAsyncReplyRecordBytes * replies.size());
  le::putU16(body, VQ_VALUE_TYPE_ASYNC_REPLY);
  le::putU32(body, static_cast<std::uint32_t>(replies.size()));
  le::putU16(body, static_cast<std::uint16_t>(pathLength));
  body.insert(body.end(), kAsyncReplyPath, kAsyncReplyPath + pathLength);

  // Stamps strictly increase within one body, so the client sees the replies
  // in order even when several are written within one clock tick.
  std::uint64_t earliest = routerTimeStamp();
  for (const VQAsyncReply& reply : replies) {
    const std::uint64_t stamp = std::max(routerTimeStamp(), earliest);
    le::putU64(body, stamp);
    le::putU64(body, reply.sampleTimeStamp);
    le::putU16(body, reply.command);
    le::putU16(body, reply.resultCode);
    le::putU32(body, reply.tag);
    earliest = stamp + 1;
  }
}

}  // namespace norvex
