#pragma once
// The binary client protocol a session speaks after "proto bin": framed
// requests (12-byte header, path, arguments) in, replies and type-15 data out.

#include "BinMsgType.hpp"
#include "SessionActions.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

namespace binmsg {
constexpr std::uint32_t kHeaderSize = kBinMsgHeaderSize;
constexpr std::uint32_t kBufferSize = 1048576;
enum ListFlags : std::uint32_t { LIST_RECURSIVE = 1, LIST_ABSOLUTE = 2, LIST_LEAVES_ONLY = 4, LIST_SETTINGS_ONLY = 8 };
}  // namespace binmsg

class IFaceDataBinary final : public IFaceDataBase {
public:
  explicit IFaceDataBinary(SessionActionsInterface* sessionActions)
      : IFaceDataBase(sessionActions), receive_i(binmsg::kBufferSize), list_i(binmsg::kBufferSize) {}

  int state_i = 0;  // 0 collecting a header, 1 a body
  std::vector<std::uint8_t> receive_i;
  std::uint32_t fill_i = 0;
  std::vector<std::uint8_t> list_i;
  // Bytes still to pass over of a message too large for the receive buffer.
  std::uint32_t skip_i = 0;
};

int InitBinaryInterface(IFaceDataBinary& iface);
int DestroyBinaryInterface(IFaceDataBinary& iface);
int InputBinaryMessage(const std::uint8_t* data, int length, IFaceDataBinary& iface);
int ProcessBinaryMessage(const std::uint8_t* body, int bodyLength, std::uint16_t type, std::uint16_t reference,
                         IFaceDataBinary& iface);
// The whole path: a cut one could name another node.
int DecodeBinaryPath(std::string& path, const std::uint8_t* field, std::uint32_t* length);
int OutputBinaryMessage(IFaceDataBinary& iface, const std::uint8_t* body, std::uint32_t bodyLength, std::uint16_t type,
                        std::uint16_t reference);

std::int32_t ConvertBinaryValue(const std::string* path, const std::uint16_t* valueType, std::uint16_t reference,
                                std::uint16_t recordType, std::uint8_t* out, std::uint32_t* outLength,
                                const std::uint8_t* payload, std::uint32_t payloadLength);
std::int32_t ConvertBinaryBurst(const std::string* path, const std::uint16_t* valueType, std::uint16_t bufferedType,
                                std::uint8_t* out, std::uint32_t* outLength, const std::uint8_t* data,
                                std::uint32_t dataLength);

// Size of one buffered record of a stream type; 0 for byte arrays and unknown types.
std::uint32_t burstRecordSize(std::uint16_t bufferedType);
// The longest prefix of `data` (at most `limit` bytes) that holds whole
// records of the stream type (whole chunks for byte arrays).
std::uint32_t wholeRecordsPrefix(std::uint16_t bufferedType, const std::uint8_t* data, std::uint32_t length,
                                 std::uint32_t limit);

}  // namespace norvex
