#include "IOQMB_TCP.hpp"

#include "DeviceID_TCP.hpp"
#include "Interface_TCPIP.hpp"
#include "MonotonicClock.hpp"
#include "PortMap.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace norvex {

namespace {

std::shared_ptr<UdpPort> acquireUdpPort(const DeviceID_TCP& device) {
  if (auto pool = device.portMap()) return pool->acquire();
  VQLOG(warning) << "Used fixed UDP port assignment for port " << impl::Interface_TCPIP::kFixedUdpPort << ".";
  return std::make_shared<UdpPort>(impl::Interface_TCPIP::kFixedUdpPort);
}

std::shared_ptr<DeviceID_TCP> lockDevice(const std::weak_ptr<DeviceID>& device) {
  auto tcp = std::dynamic_pointer_cast<DeviceID_TCP>(device.lock());
  if (!tcp) VQ_THROW(VQInternalException("IOQMB_TCP needs a live DeviceID_TCP."));
  return tcp;
}

}  // namespace

IOQMB_TCP::IOQMB_TCP(const std::weak_ptr<DeviceID>& device, const Timing& timing)
    : interface_i(
          std::make_unique<impl::Interface_TCPIP>(timing.tcpTimeout, timing.udpTimeout, timing.writeDeadlines)) {
  const auto id = lockDevice(device);
  // Only the device may feed its data stream.
  interface_i->udpHandle_i->setPeerAddress(id->address());
  openDataPort(*id);
  // The open connection shows the device list that the device is there; the
  // mark comes first, so that no look of the list meets the connect.
  if (auto pool = id->portMap()) connected_i = pool->markConnected(id->address(), id->port());
  interface_i->connectTcp(boost::asio::ip::tcp::endpoint(id->address(), std::uint16_t(id->port())));
  interface_i->start();
  serial_i = id->getSerial();
  interface_i->ringTcp_i.touch();
  interface_i->ringUdp_i.touch();
}

IOQMB_TCP::~IOQMB_TCP() = default;

// Another program (or a second server) may hold a port of the pool: the
// reservations of the ports found taken are kept until a port binds, so the
// pool hands out the next one each time.
void IOQMB_TCP::openDataPort(const DeviceID_TCP& device) {
  std::vector<std::shared_ptr<UdpPort>> taken;
  for (;;) {
    udpPort_i = acquireUdpPort(device);
    const auto port = std::uint16_t(udpPort_i->port_i);
    if (interface_i->openUdp(boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), port))) break;
    VQLOG(warning) << "UDP port " << port << " is in use by another program.";
    if (!device.portMap() || taken.size() + 1 >= kDataPortTries) {
      VQ_THROW(VQIOException("bind: no free UDP data port, the last one tried was " + std::to_string(port) + "."));
    }
    taken.push_back(std::move(udpPort_i));
  }
  VQLOG(status) << "Receiving the data stream of device " << device.address() << " on UDP port " << udpPort_i->port_i
                << ".";
}

void IOQMB_TCP::poll(std::vector<Seq_t>& tcpRecords, std::vector<Seq_t>& udpRecords) {
  try {
    pollStreams(tcpRecords, udpRecords);
  } catch (...) {
    // A lost connection is no proof that the device is there.
    if (connected_i) connected_i->close();
    throw;
  }
}

void IOQMB_TCP::pollStreams(std::vector<Seq_t>& tcpRecords, std::vector<Seq_t>& udpRecords) {
  auto& ringUdp = interface_i->ringUdp_i;
  const auto now = std::int64_t(monotonicNs());
  pollTcp(tcpRecords, now);
  engineUdp_i.setOtherStream(lastTcp_i, lastTcpCount_i);
  if (ringUdp.anyFree()) ringUdp.startReads();
  ringUdp.process(engineUdp_i, udpRecords, now);
  if (ringUdp.timedOut()) VQ_THROW(VQIOConnectionResetException("UDP receive timeout"));
  lastUdp_i = engineUdp_i.packageHeader().timeStamp_i;
  lastUdpCount_i = engineUdp_i.packageHeader().count_i;
}

// A session thread that flushes a write runs the same event loop (and may
// complete receives of the ring there); rather than wait for that write, the
// worker takes the TCP stream at its next step.
void IOQMB_TCP::pollTcp(std::vector<Seq_t>& records, std::int64_t nowNs) {
  std::unique_lock<std::mutex> loop(loopMutex_i, std::try_to_lock);
  if (!loop.owns_lock()) return;
  auto& ringTcp = interface_i->ringTcp_i;
  if (ringTcp.anyFree()) ringTcp.startReads();
  // While the UDP stream lags behind, the TCP stream waits for it. A device
  // that dies right after a TCP package never sends the UDP stream past it:
  // the receives are still collected, so that its closed connection ends the
  // transport now rather than at the UDP time-out.
  const bool udpBehind = lastTcp_i && lastUdp_i && std::int64_t(*lastUdp_i - *lastTcp_i) < 0;
  if (udpBehind) {
    ringTcp.collectOnly(nowNs);
    return;
  }
  engineTcp_i.setOtherStream(lastUdp_i, lastUdpCount_i);
  ringTcp.process(engineTcp_i, records, nowNs);
  if (ringTcp.timedOut()) VQ_THROW(VQIOConnectionResetException("TCP receive timeout"));
  lastTcp_i = engineTcp_i.packageHeader().timeStamp_i;
  lastTcpCount_i = engineTcp_i.packageHeader().count_i;
}

void IOQMB_TCP::write(std::uint32_t address, std::uint32_t length, std::vector<std::uint8_t>& bytes, std::uint16_t id) {
  if (interface_i->gatherCurrent_i->full()) flush();
  interface_i->gatherCurrent_i->transfer(address, length, bytes, id);
}

void IOQMB_TCP::flush() {
  if (broken_i) VQ_THROW(VQIOConnectionResetException("The connection to the device was given up."));
  auto& current = interface_i->gatherCurrent_i;
  auto& sent = interface_i->gatherSent_i;
  if (current->empty()) return;
  std::lock_guard<std::mutex> loop(loopMutex_i);
  try {
    sent->completeAndClear();
    std::swap(current, sent);
    sent->send(std::uint16_t(packageCount_i & 0xFFFF));
  } catch (...) {
    // The unfinished write still owns its bytes: nothing may reuse them.
    broken_i = true;
    if (connected_i) connected_i->close();
    throw;
  }
  ++packageCount_i;
}

IOStatistics IOQMB_TCP::getStatistics(IOProtoType_enum protocol) {
  switch (protocol) {
    case IO_PROTO_TCP: return engineTcp_i.getStatistics(IO_PROTO_TCP);
    case IO_PROTO_UDP: return engineUdp_i.getStatistics(IO_PROTO_UDP);
  }
  VQ_THROW(VQIOException("Illegal protocol for statistics."));
}

void IOQMB_TCP::syncPackageCount() { VQLOG(debug) << "Synchronized package count again."; }

std::vector<int> IOQMB_TCP::readinessHandles() const {
  return {interface_i->tcpHandle_i->socket().native_handle(), interface_i->udpHandle_i->socket().native_handle()};
}

bool IOQMB_TCP::isReadIdle() {
  std::lock_guard<std::mutex> loop(loopMutex_i);
  return interface_i->ringTcp_i.anyFree();
}

std::uint32_t IOQMB_TCP::udpPort() const { return interface_i->udpPortNumber_i; }

}  // namespace norvex
