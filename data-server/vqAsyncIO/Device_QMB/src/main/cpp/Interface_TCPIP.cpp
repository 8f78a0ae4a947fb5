#include "Interface_TCPIP.hpp"

#include "LittleEndian.hpp"
#include "PackageHeaderQMB.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/asio/write.hpp>

#include <sys/socket.h>

#include <string>
#include <vector>

namespace norvex {
namespace impl {

namespace {
// Socket failures while connecting name the operation that failed.
[[noreturn]] void fail(const char* operation, const boost::system::error_code& error) {
  VQ_THROW(VQIOException(std::string(operation) + ": " + error.message()));
}
}  // namespace

Interface_TCPIP::Interface_TCPIP(std::chrono::microseconds tcpTimeout, std::chrono::microseconds udpTimeout,
                                 const TransferDeadlines& writeDeadlines)
    : tcpHandle_i(std::make_shared<HandleTCPIP>()),
      udpHandle_i(std::make_shared<HandleUDP>()),
      gatherCurrent_i(std::make_unique<GatherBufferQMB<TCPQMB>>()),
      gatherSent_i(std::make_unique<GatherBufferQMB<TCPQMB>>()),
      ringTcp_i(tcpTimeout),
      ringUdp_i(udpTimeout) {
  gatherCurrent_i->writeBuffer().setDeadlines(writeDeadlines);
  gatherSent_i->writeBuffer().setDeadlines(writeDeadlines);
}

Interface_TCPIP::~Interface_TCPIP() {
  tcpHandle_i->cancelDeadline();
  if (tcpHandle_i->socket().is_open()) tcpHandle_i->shutdownAndClose();
  udpHandle_i->close();
  // Run the aborted completions now rather than one by one in each buffer.
  try {
    while (tcpHandle_i->updateEvent() > 0) {
    }
    while (udpHandle_i->updateEvent() > 0) {
    }
  } catch (const std::exception& e) {
    VQLOG(error) << "Collecting aborted transfers failed: " << e.what();
  }
}

namespace {
// About 70 ms of the fastest demodulator stream (2 M records of 228 bytes a
// second): room for the worker to be late without losing datagrams.
constexpr int kUdpReceiveBuffer = 32 * 1024 * 1024;
}  // namespace

bool Interface_TCPIP::openUdp(const boost::asio::ip::udp::endpoint& endpoint) {
  udpPortNumber_i = endpoint.port();
  boost::system::error_code error;
  udpHandle_i->socket().open(endpoint.protocol(), error);
  if (error) fail("open", error);
  // The default receive buffer (about 200 KiB) overflows within a millisecond
  // at full demodulator rates whenever the worker is late. A privileged
  // server may go past net.core.rmem_max; otherwise the kernel caps the
  // request there, and the server keeps going with what it granted. The
  // kernel charges only for datagrams waiting, so a drained socket costs
  // nothing.
  const int fd = udpHandle_i->socket().native_handle();
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kUdpReceiveBuffer, sizeof kUdpReceiveBuffer) != 0) {
    udpHandle_i->socket().set_option(boost::asio::socket_base::receive_buffer_size(kUdpReceiveBuffer), error);
  }
  boost::asio::socket_base::receive_buffer_size granted;
  udpHandle_i->socket().get_option(granted, error);
  VQLOG(debug) << "UDP receive buffer (SOL_SOCKET/SO_RCVBUF): " << granted.value();
  error.clear();
  udpHandle_i->socket().bind(endpoint, error);
  if (error == boost::asio::error::address_in_use) {
    udpHandle_i->close();
    return false;
  }
  if (error) fail("bind", error);
  return true;
}

void Interface_TCPIP::connectTcp(const boost::asio::ip::tcp::endpoint& endpoint) {
  auto& socket = tcpHandle_i->socket();
  boost::system::error_code error;
  if (!socket.is_open()) {
    socket.open(endpoint.protocol(), error);
    if (error) fail("open", error);
  }
  socket.connect(endpoint, error);
  if (error) fail("connect", error);
  socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
  if (error) fail("set_option", error);
  socket.set_option(boost::asio::socket_base::reuse_address(true), error);
  if (error) fail("set_option", error);
}

void Interface_TCPIP::start() {
  gatherCurrent_i->writeBuffer().assign(tcpHandle_i);
  gatherSent_i->writeBuffer().assign(tcpHandle_i);
  ringTcp_i.assign(tcpHandle_i);
  ringUdp_i.assign(udpHandle_i);
  sendUdpPortInfo(udpPortNumber_i);
}

void Interface_TCPIP::sendUdpPortInfo(std::uint32_t port) {
  VQLOG(debug) << "Sending UDP port info " << port << " over tcp.";
  std::vector<std::uint8_t> package;
  for (std::uint32_t word : {qmb::kSyncWord, 4u, 0u, 0u, 0u, 0u, 1u, 0x1004u | qmb::kAddressHost, port}) {
    le::putU32(package, word);
  }
  boost::system::error_code error;
  boost::asio::write(tcpHandle_i->socket(), boost::asio::buffer(package), error);
  if (error) fail("send", error);
}

}  // namespace impl
}  // namespace norvex
