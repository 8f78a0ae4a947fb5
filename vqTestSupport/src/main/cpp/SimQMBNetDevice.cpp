/*
 * Puts a simulated device core on real sockets: a TCP connection for commands, UDP for data
 * packages and, when a discovery port is given, UDP for discovery queries. One io thread runs
 * every handler, so the core and the peer state need no lock, and outside callers read only
 * atomics or values fixed before that thread starts. Received bytes and a millisecond timer both
 * drive the core, and after each of them flushOut() carries its output to the current peer.
 * Destruction closes the sockets on that same thread and then joins it.
 */
#include "SimQMBDevice.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <pthread.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace norvex {
namespace test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

class SimQMBNetDevice::Impl {
public:
  static constexpr std::size_t kMaxQueuedBytes = 64u << 20;

  Impl(SimQMBDeviceCore& core, const Endpoints& endpoints)
      : core_i(core),
        singleHost_i(endpoints.singleHost),
        acceptor_i(io_i),
        data_i(io_i),
        discovery_i(io_i),
        tick_i(io_i) {
    // The sockets are opened as IPv4, so the address has to be an IPv4 one or the bind throws.
    const auto address = asio::ip::make_address(endpoints.address);
    acceptor_i.open(tcp::v4());
    acceptor_i.set_option(tcp::acceptor::reuse_address(true));
    acceptor_i.bind(tcp::endpoint(address, endpoints.tcpPort));
    acceptor_i.listen();
    // Read back after the bind, because port 0 lets the system pick a free one.
    tcpPort_i = acceptor_i.local_endpoint().port();
    data_i.open(udp::v4());
    data_i.bind(udp::endpoint(address, 0));  // the device's own address as the source
    // sendDatagrams() passes no flags to sendmmsg, so this setting is what keeps a full buffer
    // from blocking the io thread.
    data_i.non_blocking(true);
    data_i.set_option(asio::socket_base::send_buffer_size(4 << 20));
    if (endpoints.discoveryPort != 0) openDiscovery(address, endpoints);
    // The first accept and tick are queued before the thread starts, since run() returns at once
    // when it has no work.
    accept();
    tick();
    thread_i = std::thread([this] { io_i.run(); });
  }

  ~Impl() {
    // Posted because the sockets belong to the io thread; stop() then makes run() return, and the
    // join keeps the members alive until it has.
    asio::post(io_i, [this] {
      boost::system::error_code ignored;
      acceptor_i.close(ignored);
      if (peer_i) peer_i->close(ignored);
      data_i.close(ignored);
      discovery_i.close(ignored);
      tick_i.cancel(ignored);
      io_i.stop();
    });
    thread_i.join();
  }

  std::uint16_t tcpPort() const { return tcpPort_i; }
  // Reads the io thread's own CPU clock from any calling thread: 2 s and 500000000 ns give 2.5. A
  // failing clock call gives 0.0.
  double threadCpuSeconds() {
    clockid_t clock{};
    timespec now{};
    if (pthread_getcpuclockid(thread_i.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0.0;
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
  }
  std::uint16_t discoveryPort() const { return discoveryPort_i; }

  std::atomic<std::size_t> connections_i{0};
  std::atomic<bool> present_i{false};
  std::atomic<std::size_t> queries_i{0};

private:
  void openDiscovery(const asio::ip::address& address, const Endpoints& endpoints) {
    discovery_i.open(udp::v4());
    discovery_i.set_option(udp::socket::reuse_address(true));
    if (endpoints.multicastGroup.empty()) {
      discovery_i.bind(udp::endpoint(address, endpoints.discoveryPort));
    } else {
      const auto group = asio::ip::make_address_v4(endpoints.multicastGroup);
      // Bound to the group address, the socket receives what is sent to the group and not unicast
      // traffic to the same port.
      discovery_i.bind(udp::endpoint(group, endpoints.discoveryPort));
      discovery_i.set_option(asio::ip::multicast::join_group(group, address.to_v4()));
    }
    discoveryPort_i = discovery_i.local_endpoint().port();
    receiveQuery();
  }

  void receiveQuery() {
    discovery_i.async_receive_from(asio::buffer(query_i), querySender_i,
                                   [this](const boost::system::error_code& error, std::size_t bytes) {
                                     if (error) return;
                                     if (bytes == 32 && query_i[0] == 0x47 && query_i[1] == 0x5A) answer();
                                     receiveQuery();
                                   });
  }

  // Replies with a 32-byte header followed by the feature list, so a 100-byte list makes 132
  // bytes. querySender_i still names the asker, because the next receive is started only after
  // this returns.
  void answer() {
    ++queries_i;
    std::vector<std::uint8_t> reply(32, 0);
    reply[0] = 0x47;
    reply[1] = 0x5A;
    const auto list = core_i.discoveryFeatureList();
    reply.insert(reply.end(), list.begin(), list.end());
    // Answer from the device's address, as a device on the wire would.
    boost::system::error_code ignored;
    data_i.send_to(asio::buffer(reply), querySender_i, 0, ignored);
  }

  void accept() {
    acceptor_i.async_accept([this](const boost::system::error_code& error, tcp::socket socket) {
      if (error) return;
      // A peer that has hung up (a host that only looked whether the device
      // is there) gives way at once, even before its end has been read.
      if (peer_i && peerClosed()) dropPeer();
      // Some devices take every connect as their new host and drop the one before.
      if (peer_i && singleHost_i) dropPeer();
      boost::system::error_code ignored;
      if (peer_i) {
        // One host at a time, as the device serves one.
        socket.close(ignored);
      } else {
        socket.set_option(tcp::no_delay(true), ignored);
        // Kept because data packages go to the host's TCP address, on the port the core announces.
        peerAddress_i = socket.remote_endpoint(ignored).address();
        peer_i.emplace(std::move(socket));
        peerTalked_i = false;
        ++peerGeneration_i;
        read();
      }
      accept();
    });
  }

  // Peeks without waiting, so pending bytes stay for read(). A result of 0 is an orderly close;
  // EAGAIN only means that the peer is silent.
  bool peerClosed() {
    std::uint8_t byte = 0;
    const ssize_t n = ::recv(peer_i->native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // The handler compares the generation it was started with. The first peer reads under 1;
  // dropping it makes 2 and the next accept 3, so its late handler leaves without touching the new
  // peer.
  void read() {
    peer_i->async_read_some(asio::buffer(readBuffer_i), [this, generation = peerGeneration_i](
                                                            const boost::system::error_code& error, std::size_t n) {
      if (generation != peerGeneration_i) return;  // a peer dropped meanwhile
      if (error) {
        dropPeer();
        return;
      }
      if (!peerTalked_i) {
        // A host is one that talks to the device, not any connect.
        peerTalked_i = true;
        ++connections_i;
        present_i = true;
      }
      core_i.consumeHostBytes(readBuffer_i.data(), n);
      flushOut();
      read();
    });
  }

  // Leaves inFlight_i alone, since an unfinished write may still refer to it. The core is reset
  // only if this peer had sent something, so a mere connect does not disturb it.
  void dropPeer() {
    if (!peer_i) return;
    boost::system::error_code ignored;
    peer_i->close(ignored);
    peer_i.reset();
    ++peerGeneration_i;
    queued_i.clear();
    present_i = false;
    if (peerTalked_i) core_i.resetHost();
    peerTalked_i = false;
  }

  void tick() {
    tick_i.expires_after(std::chrono::milliseconds(1));
    tick_i.async_wait([this](const boost::system::error_code& error) {
      if (error) return;
      core_i.advance();
      flushOut();
      tick();
    });
  }

  // Takes the core's output even without a peer, in which case it is discarded.
  void flushOut() {
    std::vector<std::uint8_t> bytes = core_i.takeCommandBytes();
    auto packages = core_i.takeDataPackages();
    if (peer_i) {
      // A chunk is queued whole or not at all, so the command stream is never cut inside one.
      // Bytes in flight do not count towards the limit.
      if (queued_i.size() + bytes.size() <= kMaxQueuedBytes)
        queued_i.insert(queued_i.end(), bytes.begin(), bytes.end());
      writeQueued();
      const std::uint32_t port = core_i.announcedUdpPort();
      if (port != 0) sendDatagrams(packages, udp::endpoint(peerAddress_i, std::uint16_t(port)));
    }
    // Must follow the send, as the message headers point into these packages.
    core_i.recyclePackages(std::move(packages));
  }

  // Many datagrams per call: at full rate the device sends tens of thousands
  // a second. A full send buffer drops a datagram, as on a wire.
  void sendDatagrams(const std::vector<std::vector<std::uint8_t>>& packages, const udp::endpoint& host) {
    constexpr std::size_t kBatch = 64;
    std::array<mmsghdr, kBatch> messages{};
    std::array<iovec, kBatch> parts{};
    std::size_t next = 0;
    while (next < packages.size()) {
      const std::size_t count = std::min(kBatch, packages.size() - next);
      for (std::size_t i = 0; i < count; ++i) {
        const auto& package = packages[next + i];
        parts[i] = iovec{const_cast<std::uint8_t*>(package.data()), package.size()};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_name = const_cast<sockaddr*>(host.data());
        messages[i].msg_hdr.msg_namelen = socklen_t(host.size());
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
      }
      const int sent = ::sendmmsg(data_i.native_handle(), messages.data(), unsigned(count), 0);
      // The first datagram that could not go is dropped; the rest are tried again.
      next += sent > 0 ? std::size_t(sent) : 1;
      if (sent > 0 && std::size_t(sent) < count) ++next;
    }
  }

  // Keeps one write running at a time, so that chunks cannot interleave. The swap leaves queued_i
  // free to grow while the buffer being written stays put.
  void writeQueued() {
    if (writing_i || queued_i.empty() || !peer_i) return;
    writing_i = true;
    inFlight_i.swap(queued_i);
    asio::async_write(*peer_i, asio::buffer(inFlight_i),
                      [this, generation = peerGeneration_i](const boost::system::error_code& error, std::size_t) {
                        // Cleared before the generation check, or a dropped peer's write would
                        // block all later ones. The next flushOut() then starts the new peer's
                        // bytes.
                        writing_i = false;
                        inFlight_i.clear();
                        if (generation != peerGeneration_i) return;
                        if (error) {
                          dropPeer();
                          return;
                        }
                        writeQueued();
                      });
  }

  SimQMBDeviceCore& core_i;
  const bool singleHost_i;
  // Declared ahead of the sockets and the timer so that it outlives them.
  asio::io_context io_i;
  tcp::acceptor acceptor_i;
  std::optional<tcp::socket> peer_i;
  // Counts peers, so that the handlers of a dropped one leave the next alone.
  std::uint64_t peerGeneration_i = 0;
  bool peerTalked_i = false;
  asio::ip::address peerAddress_i;
  udp::socket data_i;
  udp::socket discovery_i;
  std::uint16_t discoveryPort_i = 0;
  std::uint16_t tcpPort_i = 0;
  udp::endpoint querySender_i;
  // Larger than a query, so a longer datagram shows its real length and is not taken for one of 32
  // bytes.
  std::array<std::uint8_t, 1024> query_i{};
  asio::steady_timer tick_i;
  std::array<std::uint8_t, 65536> readBuffer_i{};
  std::vector<std::uint8_t> queued_i;
  std::vector<std::uint8_t> inFlight_i;
  bool writing_i = false;
  std::thread thread_i;
};

// The Impl keeps a reference to the core, so core_i has to be initialised first and outlive it.
SimQMBNetDevice::SimQMBNetDevice(const SimQMBConfig& config, const Endpoints& endpoints)
    : core_i(std::make_unique<SimQMBDeviceCore>(config)), impl_i(std::make_unique<Impl>(*core_i, endpoints)) {}

SimQMBNetDevice::~SimQMBNetDevice() = default;

std::uint16_t SimQMBNetDevice::tcpPort() const { return impl_i->tcpPort(); }
std::uint16_t SimQMBNetDevice::discoveryPort() const { return impl_i->discoveryPort(); }
std::size_t SimQMBNetDevice::connections() const { return impl_i->connections_i; }
bool SimQMBNetDevice::hostPresent() const { return impl_i->present_i; }
std::size_t SimQMBNetDevice::discoveryQueries() const { return impl_i->queries_i; }
double SimQMBNetDevice::ioThreadCpuSeconds() const { return impl_i->threadCpuSeconds(); }

}  // namespace test
}  // namespace norvex
