#pragma once
// The TCP side of one session: the connection, the two batches of the writer
// (one filling while the other is written) and the read-buffer pool.

#include "GatherBufferSessionRaw.hpp"
#include "HandleTCPIP.hpp"
#include "ScatterBufferReleasing.hpp"
#include "TCPIPSessionRaw.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class Interface_sessionRaw {
public:
  using Batch = GatherBufferSessionRaw<TCPIPSessionRaw>;
  using ReadPool = ScatterBufferReleasing<TCPIPSessionRaw>;

  static constexpr std::uint64_t kBatchByteLimit = 0x20000;
  // The connecting side's send buffer; its receive buffer is the kernel's.
  static constexpr int kSendBufferSize = 0x100000;
  // A text line longer than this (line feed included) is refused.
  static constexpr std::size_t kMaxLineLength = 512;
  static constexpr std::chrono::milliseconds kLineTimeout{10000};

  // A new, unconnected connection: openDevice connects it.
  Interface_sessionRaw();
  // A connection the acceptor opened.
  explicit Interface_sessionRaw(std::shared_ptr<HandleTCPIP> accepted);
  // Shuts the connection down and closes it before the buffers go away.
  ~Interface_sessionRaw();
  Interface_sessionRaw(const Interface_sessionRaw&) = delete;
  Interface_sessionRaw& operator=(const Interface_sessionRaw&) = delete;

  // Connects (blocking) and sets the socket options; failures are thrown as
  // VQSocketException.
  void openDevice(const boost::asio::ip::tcp::endpoint& endpoint);
  // Binds both batches and the read pool to the connection.
  void enableDevice();
  // Sets the send buffer size and logs the socket options.
  void log();

  // Blocking read of one text line, returned without its line feed. Bytes the
  // same read brought in after the line feed are dropped. A line longer than
  // kMaxLineLength throws VQIOException, no line within timeout throws
  // VQIOTimeoutException, a socket failure boost::system::system_error.
  std::string readLineSync(std::chrono::milliseconds timeout = kLineTimeout);

  Batch& fillingBatch() noexcept { return *filling_i; }
  const Batch& fillingBatch() const noexcept { return *filling_i; }
  Batch& inFlightBatch() noexcept { return *inFlight_i; }
  void swapBatches() noexcept { std::swap(filling_i, inFlight_i); }

  ReadPool& readPool() noexcept { return readPool_i; }
  HandleTCPIP& handle() noexcept { return *handle_i; }

private:
  std::shared_ptr<HandleTCPIP> handle_i;
  Batch batchA_i{kBatchByteLimit};
  Batch batchB_i{kBatchByteLimit};
  Batch* filling_i = &batchA_i;
  Batch* inFlight_i = &batchB_i;
  ReadPool readPool_i;
};

}  // namespace norvex
