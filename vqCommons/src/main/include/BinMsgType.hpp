#pragma once
// The message types of the binary client protocol and its message header, in
// one place for the data server, the older server, the C API and the test
// peers. The older server answers only a subset (olderServerAnswers).

#include <cstddef>
#include <cstdint>

namespace norvex {

enum BinMsgType_enum : std::uint16_t {
  BINMSGTYPE_HELLO = 1,
  BINMSGTYPE_LISTNODES = 2,
  BINMSGTYPE_LISTNODES_REPLY = 3,
  BINMSGTYPE_GET = 4,
  BINMSGTYPE_GET_AS_EVENT = 5,
  BINMSGTYPE_GET_REPLY = 6,
  BINMSGTYPE_SET_INT = 7,
  BINMSGTYPE_SET_DOUBLE = 8,
  BINMSGTYPE_SET_BYTES = 9,
  BINMSGTYPE_SET_REPLY = 10,
  BINMSGTYPE_SUBSCRIBE = 11,
  BINMSGTYPE_SUBSCRIBE_REPLY = 12,
  BINMSGTYPE_UNSUBSCRIBE = 13,
  BINMSGTYPE_UNSUBSCRIBE_REPLY = 14,
  BINMSGTYPE_DATA = 15,
  BINMSGTYPE_ERROR = 16,
  BINMSGTYPE_UPDATE_DEVICES = 17,
  BINMSGTYPE_UPDATE_DEVICES_REPLY = 18,
  BINMSGTYPE_SYNC_SET_INT = 19,
  BINMSGTYPE_SYNC_SET_DOUBLE = 20,
  BINMSGTYPE_SYNC_SET_BYTES = 21,
  BINMSGTYPE_DEVICE_CONNECT = 22,
  BINMSGTYPE_DEVICE_CONNECT_REPLY = 23,
  BINMSGTYPE_DEVICE_DISCONNECT = 24,
  BINMSGTYPE_DEVICE_DISCONNECT_REPLY = 25,
  BINMSGTYPE_SYNC = 26,
  BINMSGTYPE_SYNC_REPLY = 27,
  BINMSGTYPE_ASYNC_SUBSCRIBE = 28,
  BINMSGTYPE_ASYNC_UNSUBSCRIBE = 29,
  BINMSGTYPE_ASYNC_GET_AS_EVENT = 30,
};

// Every message in both directions starts with these bytes, the
// DataBinaryMessageHeader: u16 type, u16 reserved, u32 total length (header
// included), u16 reference, u16 reserved.
constexpr std::size_t kBinMsgHeaderSize = 12;

// The requests the older server acts on; it ignores every other type without
// a reply (device connect and disconnect, the tagged requests, replies sent
// to it).
constexpr bool olderServerAnswers(std::uint16_t type) {
  switch (type) {
    case BINMSGTYPE_LISTNODES:
    case BINMSGTYPE_GET:
    case BINMSGTYPE_GET_AS_EVENT:
    case BINMSGTYPE_SET_INT:
    case BINMSGTYPE_SET_DOUBLE:
    case BINMSGTYPE_SET_BYTES:
    case BINMSGTYPE_SUBSCRIBE:
    case BINMSGTYPE_UNSUBSCRIBE:
    case BINMSGTYPE_UPDATE_DEVICES:
    case BINMSGTYPE_SYNC_SET_INT:
    case BINMSGTYPE_SYNC_SET_DOUBLE:
    case BINMSGTYPE_SYNC_SET_BYTES:
    case BINMSGTYPE_SYNC: return true;
    default: return false;
  }
}

}  // namespace norvex
