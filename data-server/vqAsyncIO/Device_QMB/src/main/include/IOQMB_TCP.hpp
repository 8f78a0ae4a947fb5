#pragma once
// The transport of a second-family device on the network: a TCP connection
// to the device's port 8010 (commands both ways and the device's TCP stream)
// and a UDP socket on a local data port that the device streams to. The
// constructor connects and announces the data port; the device worker then
// polls from its own thread, and writes and flushes come from the worker and
// from session threads (the caller keeps writes and flushes apart). No thread
// of its own: all socket completions run inside poll and flush, and both run
// the TCP connection's event loop only under one lock, so one thread at a
// time runs it.

#include "IODeviceBase.hpp"
#include "StateEngineRD_QMB.hpp"
#include "TransferTypesQMB.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace norvex {

class DeviceID;
class DeviceID_TCP;
struct ConnectionMark;
struct UdpPort;
namespace impl {
class Interface_TCPIP;
}

// Stream time-outs and wait deadlines of a network transport; tests shorten them.
struct TimingQMB {
  std::chrono::microseconds tcpTimeout = TCPQMB::kTimeout;
  std::chrono::microseconds udpTimeout = UDPQMB::kTimeout;
  TransferDeadlines writeDeadlines;
};

class IOQMB_TCP : public IODeviceBase {
public:
  using Timing = TimingQMB;

  // The identifier must be alive and a DeviceID_TCP. Connection failures
  // throw VQIOException with the failed operation ("connect: ...").
  explicit IOQMB_TCP(const std::weak_ptr<DeviceID>& device, const Timing& timing = Timing());
  ~IOQMB_TCP() override;

  // TCP records to tcpRecords, UDP records to udpRecords. Never waits.
  // VQIOConnectionResetException "TCP receive timeout" / "UDP receive timeout"
  // after a silent stream, and the receive errors of the buffers.
  void poll(std::vector<Seq_t>& tcpRecords, std::vector<Seq_t>& udpRecords) override;
  void write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes, std::uint16_t id) override;
  // Sends the gathered blocks as one package; blocks only while the previous
  // package is still on the wire. After a failed flush every later one fails.
  void flush() override;
  IOStatistics getStatistics(IOProtoType_enum protocol) override;
  void keepAlive(bool, std::uint64_t) override {}
  std::uint32_t getSerial() override { return serial_i; }
  // The command socket and the data socket.
  std::vector<int> readinessHandles() const override;

  void syncPackageCount();
  // Some TCP read buffer is free.
  bool isReadIdle();
  std::uint32_t udpPort() const;

private:
  // Ports of the pool tried before the connection fails.
  static constexpr std::size_t kDataPortTries = 16;

  void openDataPort(const DeviceID_TCP& device);
  void pollStreams(std::vector<Seq_t>& tcpRecords, std::vector<Seq_t>& udpRecords);
  // The TCP side of poll; skipped for this step while a flush runs the loop.
  void pollTcp(std::vector<Seq_t>& records, std::int64_t nowNs);

  std::unique_ptr<impl::Interface_TCPIP> interface_i;
  std::uint32_t serial_i = 0;
  std::shared_ptr<UdpPort> udpPort_i;
  // Held from the connect until the transport ends; closed when the
  // connection fails. Empty without a port pool.
  std::shared_ptr<ConnectionMark> connected_i;
  StateEngineRD_QMB engineTcp_i;
  StateEngineRD_QMB engineUdp_i;
  std::optional<std::uint64_t> lastTcp_i;
  std::optional<std::uint64_t> lastUdp_i;
  std::uint16_t lastTcpCount_i = 0;
  std::uint16_t lastUdpCount_i = 0;
  std::uint64_t packageCount_i = 0;
  bool broken_i = false;
  // Held by whoever runs the TCP connection's event loop or starts a
  // transfer on it: the completion records are plain fields.
  std::mutex loopMutex_i;
};

}  // namespace norvex
