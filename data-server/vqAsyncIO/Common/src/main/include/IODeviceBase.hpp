#pragma once
// The transport of one connected device as the device worker sees it.

#include "Seq_t.hpp"

#include <cstdint>
#include <vector>

namespace norvex {

enum IOProtoType_enum : std::uint32_t {
  IO_PROTO_TCP = 1,  // command stream
  IO_PROTO_UDP = 2,  // data stream
};

struct IOStatistics {
  std::uint64_t bytesReceived = 0;
  std::uint64_t packetsReceived = 0;
  std::uint64_t packetsLost = 0;
  std::uint32_t pending = 0;
  std::uint32_t processing = 0;
};

class IODeviceBase {
public:
  virtual ~IODeviceBase() = default;

  // Appends the records decoded since the last call: the command stream's to
  // `commands`, the data stream's to `data`. The records' bytes stay valid
  // until the next call. A silent stream throws VQIOConnectionResetException.
  virtual void poll(std::vector<Seq_t>& commands, std::vector<Seq_t>& data) = 0;

  // Queues one block. length 0: write `bytes` (a multiple of 4) to `address`.
  // length > 0 with empty `bytes`: read request of `length` 32-bit words,
  // answered by a command record at address | 1 carrying `flags` as reference.
  virtual void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes,
                     std::uint16_t flags) = 0;
  virtual void flush() = 0;

  // Throws VQIOException "Illegal protocol for statistics." for other values.
  virtual IOStatistics getStatistics(IOProtoType_enum protocol) = 0;
  virtual void keepAlive(bool alive, std::uint64_t timeStamp) = 0;
  virtual std::uint32_t getSerial() = 0;

  // Descriptors that become readable when the next poll may find records, so
  // that an idle worker can wait on them instead of polling again at once.
  // None by default: the worker then keeps polling.
  virtual std::vector<int> readinessHandles() const { return {}; }
};

}  // namespace norvex
