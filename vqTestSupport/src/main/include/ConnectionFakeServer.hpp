#pragma once
// A DAQConnection to a scripted data server that answers listings, gets and
// subscriptions from tables the test fills, and sends nothing for a node it
// has no value for.

#include "BinMsgType.hpp"
#include "DAQConnection.hpp"
#include "FakeSessionServer.hpp"
#include "LittleEndian.hpp"
#include "ScriptedServer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct FakeValue {
  std::uint16_t valueType = 0;
  std::vector<std::uint8_t> bytes;
};

inline FakeValue doubleValue(double value) {
  FakeValue v{VQ_VALUE_TYPE_DOUBLE_DATA, {}};
  le::putF64(v.bytes, value);
  return v;
}

inline FakeValue integerValue(std::int64_t value) {
  FakeValue v{VQ_VALUE_TYPE_INTEGER_DATA, {}};
  le::putI64(v.bytes, value);
  return v;
}

inline FakeValue byteValue(const std::string& text) {
  FakeValue v{VQ_VALUE_TYPE_BYTE_ARRAY, {}};
  le::putU32(v.bytes, static_cast<std::uint32_t>(text.size()));
  v.bytes.insert(v.bytes.end(), text.begin(), text.end());
  return v;
}

inline std::vector<std::uint8_t> demodRecords(std::uint64_t firstTimeStamp, std::uint64_t step, int count) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    le::putU64(bytes, firstTimeStamp + std::uint64_t(i) * step);
    for (int k = 0; k < 4; ++k) le::putF64(bytes, i);
    le::putU32(bytes, 0);
    le::putU32(bytes, 0);
    le::putF64(bytes, 0);
    le::putF64(bytes, 0);
  }
  return bytes;
}

class ConnectionFakeServer {
public:
  // The requests it answers, by their names in the binary protocol.
  enum Request : std::uint16_t {
    LIST = BINMSGTYPE_LISTNODES,
    GET = BINMSGTYPE_GET,
    GET_AS_EVENT = BINMSGTYPE_GET_AS_EVENT,
    GET_AS_EVENT_TAGGED = BINMSGTYPE_ASYNC_GET_AS_EVENT,
    SUBSCRIBE_TAGGED = BINMSGTYPE_ASYNC_SUBSCRIBE,
    UNSUBSCRIBE_TAGGED = BINMSGTYPE_ASYNC_UNSUBSCRIBE,
    SET_INT = BINMSGTYPE_SET_INT,
    SET_DOUBLE = BINMSGTYPE_SET_DOUBLE,
    SET_BYTES = BINMSGTYPE_SET_BYTES,
    SUBSCRIBE = BINMSGTYPE_SUBSCRIBE,
    UNSUBSCRIBE = BINMSGTYPE_UNSUBSCRIBE,
    SYNC = BINMSGTYPE_SYNC
  };

  // `port` 0: a free one.
  explicit ConnectionFakeServer(std::uint16_t port = 0) : server_i(onPort(port)) {
    // The server's own clock, which the replies to tagged requests (below
    // /session) are timed by.
    setValue("/vq/clockbase", doubleValue(60e6));
    server_i.setScript([this](FakeSessionServer& server, const FakeMessage& request) { answer(server, request); });
  }

  // A connection at API level 5, connected.
  std::unique_ptr<DAQConnection> connect() {
    auto conn = std::make_unique<DAQConnection>("127.0.0.1", port(), VQ_API_VERSION_5);
    conn->connect();
    return conn;
  }

  void setListing(const std::string& path, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_i);
    listings_i[path] = text;
  }
  void setValue(const std::string& path, const FakeValue& value) {
    std::lock_guard<std::mutex> lock(mutex_i);
    values_i[path] = value;
  }
  // The next `count` gets of `path` are refused as the data server refuses a
  // node it has not got (a device it has not listed yet), whatever its value.
  void refuseGets(const std::string& path, std::size_t count) {
    std::lock_guard<std::mutex> lock(mutex_i);
    refusedGets_i[path] = count;
  }
  // Sent with every answer to a get as event, as a subscribed stream would.
  void setStreamDuringGets(const std::string& path, const FakeValue& value) {
    std::lock_guard<std::mutex> lock(mutex_i);
    stream_i = {path, value};
  }
  // Tagged requests are answered as the data server answers them: a get
  // with the node's value and then its reply (a failed one for a node
  // without a value), a subscription with its reply at once. Off, they
  // get no answer, and the test sends what it wants (replyTo).
  void answerTagged(bool on) {
    std::lock_guard<std::mutex> lock(mutex_i);
    answerTagged_i = on;
  }
  // The reply to the tagged request `tag`, as the data server pushes it;
  // `sampleTimeStamp`: the stamp of the sample that answered it.
  void replyTo(std::uint32_t tag, std::uint16_t command, std::uint16_t result = 0,
               std::uint64_t sampleTimeStamp = 200) {
    server().send(15, 0, asyncReply(tag, command, result, sampleTimeStamp));
  }
  // The tag a tagged request carries after its path.
  static std::uint32_t tagOf(const FakeMessage& request) {
    const std::vector<std::uint8_t> rest = request.afterPath();
    if (rest.size() < 4) return 0;
    return rest[0] | rest[1] << 8 | rest[2] << 16 | std::uint32_t(rest[3]) << 24;
  }
  // The words of the replies' commands, as the data server writes them.
  enum TaggedCommand : std::uint16_t { REPLY_SUBSCRIBE = 4, REPLY_UNSUBSCRIBE = 5, REPLY_GET_AS_EVENT = 6 };
  static constexpr std::uint16_t REPLY_FAILURE = 0x800E;

  // One streamed event, as a subscription delivers it.
  void stream(const std::string& path, std::uint16_t valueType, std::uint32_t count,
              const std::vector<std::uint8_t>& bytes) {
    server().send(15, 0, FakeSessionServer::dataBody(valueType, count, path, bytes));
  }

  // Requests of a type (for one path, or all when the path is empty).
  std::vector<FakeMessage> requests(std::uint16_t type, const std::string& path = std::string()) {
    std::vector<FakeMessage> found;
    for (const FakeMessage& m : server().received()) {
      if (m.type == type && (path.empty() || m.path() == path)) found.push_back(m);
    }
    return found;
  }

  FakeSessionServer& server() { return server_i.server(); }
  std::uint16_t port() const { return server_i.port(); }

private:
  static FakeSessionServer::Options onPort(std::uint16_t port) {
    FakeSessionServer::Options options;
    options.port = port;
    return options;
  }

  static std::vector<std::uint8_t> asyncReply(std::uint32_t tag, std::uint16_t command, std::uint16_t result,
                                              std::uint64_t sampleTimeStamp = 200) {
    std::vector<std::uint8_t> record;
    le::putU64(record, 100);
    le::putU64(record, sampleTimeStamp);
    le::putU16(record, command);
    le::putU16(record, result);
    le::putU32(record, tag);
    return FakeSessionServer::dataBody(VQ_VALUE_TYPE_ASYNC_REPLY, 1, "/SESSION/ASYNCREPLY", record);
  }

  static std::string upperCase(std::string path) {
    for (char& ch : path) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return path;
  }

  void answerTaggedRequest(FakeSessionServer& server, const FakeMessage& request) {
    const std::uint32_t tag = tagOf(request);
    if (request.type != BINMSGTYPE_ASYNC_GET_AS_EVENT) {
      const bool subscribe = request.type == BINMSGTYPE_ASYNC_SUBSCRIBE;
      server.send(15, 0, asyncReply(tag, subscribe ? REPLY_SUBSCRIBE : REPLY_UNSUBSCRIBE, 0));
      return;
    }
    const auto found = values_i.find(request.path());
    if (found == values_i.end()) {
      server.send(15, 0, asyncReply(tag, REPLY_GET_AS_EVENT, REPLY_FAILURE));
      return;
    }
    if (!stream_i.first.empty()) {
      server.send(BINMSGTYPE_DATA, 0,
                  FakeSessionServer::dataBody(stream_i.second.valueType, 1, stream_i.first, stream_i.second.bytes));
    }
    server.send(
        BINMSGTYPE_DATA, 0,
        FakeSessionServer::dataBody(found->second.valueType, 1, upperCase(request.path()), found->second.bytes));
    server.send(15, 0, asyncReply(tag, REPLY_GET_AS_EVENT, 0));
  }

  void answer(FakeSessionServer& server, const FakeMessage& request) {
    std::lock_guard<std::mutex> lock(mutex_i);
    const std::string path = request.path();
    switch (request.type) {
      case LIST: {
        const std::string& text = listings_i[path];
        server.send(BINMSGTYPE_LISTNODES_REPLY, request.reference, std::vector<std::uint8_t>(text.begin(), text.end()));
        break;
      }
      case GET: {
        const auto found = values_i.find(path);
        const auto refused = refusedGets_i.find(path);
        const bool refuse = refused != refusedGets_i.end() && refused->second > 0;
        if (refuse) --refused->second;
        if (found == values_i.end() || refuse) {
          server.send(BINMSGTYPE_ERROR, request.reference, FakeSessionServer::errorBody(VQ_RESULT_NOT_FOUND));
          break;
        }
        server.send(BINMSGTYPE_GET_REPLY, request.reference, FakeSessionServer::countBody(1));
        server.send(BINMSGTYPE_DATA, request.reference,
                    FakeSessionServer::dataBody(found->second.valueType, 1, path, found->second.bytes));
        break;
      }
      case GET_AS_EVENT: {
        server.send(BINMSGTYPE_GET_REPLY, request.reference, FakeSessionServer::countBody(1));
        if (!stream_i.first.empty()) {
          server.send(BINMSGTYPE_DATA, 0,
                      FakeSessionServer::dataBody(stream_i.second.valueType, 1, stream_i.first, stream_i.second.bytes));
        }
        // A node without a value answers the request but never sends it.
        const auto found = values_i.find(path);
        if (found != values_i.end()) {
          // The server writes paths in upper case.
          std::string upper = path;
          for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
          server.send(BINMSGTYPE_DATA, 0,
                      FakeSessionServer::dataBody(found->second.valueType, 1, upper, found->second.bytes));
        }
        break;
      }
      case SET_BYTES: {
        // Confirms with the number of bytes taken, as the data server does.
        const std::size_t value = request.afterPath().size();
        // The node holds it now: a later get answers with it.
        values_i[path] = FakeValue{VQ_VALUE_TYPE_BYTE_ARRAY, request.afterPath()};
        std::vector<std::uint8_t> taken;
        le::putI64(taken, static_cast<std::int64_t>(value >= 4 ? value - 4 : 0));
        server.send(BINMSGTYPE_SET_REPLY, request.reference, FakeSessionServer::countBody(1));
        server.send(BINMSGTYPE_DATA, request.reference,
                    FakeSessionServer::dataBody(VQ_VALUE_TYPE_INTEGER_DATA, 1, path, taken));
        break;
      }
      case SET_INT:
      case SET_DOUBLE: {
        // Echoes the value taken, as the data server does.
        const std::uint16_t type = request.type == SET_INT ? VQ_VALUE_TYPE_INTEGER_DATA : VQ_VALUE_TYPE_DOUBLE_DATA;
        values_i[path] = FakeValue{type, request.afterPath()};
        server.send(BINMSGTYPE_SET_REPLY, request.reference, FakeSessionServer::countBody(1));
        server.send(BINMSGTYPE_DATA, request.reference,
                    FakeSessionServer::dataBody(type, 1, path, request.afterPath()));
        break;
      }
      case GET_AS_EVENT_TAGGED:
      case SUBSCRIBE_TAGGED:
      case UNSUBSCRIBE_TAGGED:
        if (answerTagged_i) answerTaggedRequest(server, request);
        break;
      case SUBSCRIBE: server.send(BINMSGTYPE_SUBSCRIBE_REPLY, request.reference, {}); break;
      case UNSUBSCRIBE: server.send(BINMSGTYPE_UNSUBSCRIBE_REPLY, request.reference, {}); break;
      case SYNC: server.send(BINMSGTYPE_SYNC_REPLY, request.reference, {}); break;
      default: break;
    }
  }

  std::mutex mutex_i;
  std::map<std::string, std::string> listings_i;
  std::map<std::string, FakeValue> values_i;
  std::map<std::string, std::size_t> refusedGets_i;
  std::pair<std::string, FakeValue> stream_i;
  bool answerTagged_i = true;
  ScriptedServer server_i;  // last: its thread calls answer at once
};

}  // namespace test
}  // namespace norvex
