// The network transport against a simulated device on its own loopback
// address: connecting, the port announcement, register traffic, the data
// stream and its statistics.

#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "MonotonicClock.hpp"
#include "NetDeviceFixture.hpp"
#include "VQException.hpp"

#include <boost/asio/ip/udp.hpp>

#include <set>

namespace norvex {
namespace test {
namespace {

std::vector<std::uint8_t> word(std::uint32_t v) {
  std::vector<std::uint8_t> out;
  le::putU32(out, v);
  return out;
}

TEST_F(NetDeviceTest, ConnectAnnouncesThePoolsPortAndReadsTheSelfDescription) {
  startDevice();
  auto io = connect();
  EXPECT_EQ(io->udpPort(), pool_i->acquire()->port_i - 1);  // the pool's first port is the transport's

  std::vector<std::uint8_t> none;
  io->write(0, 800, none, 0);
  io->flush();
  Polled polled;
  std::vector<std::uint8_t> description;
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) {
    description.clear();
    for (const auto& r : p.tcp) {
      if (r.address == 0x1) description.insert(description.end(), r.data.begin(), r.data.end());
    }
    return description.size() >= 3200;
  }));
  EXPECT_EQ(device_i->core().announcedUdpPort(), io->udpPort());
  EXPECT_EQ(description, device_i->core().selfDescription());
  std::uint16_t lastFlags = 0;
  for (const auto& r : polled.tcp) {
    if (r.address == 0x1) lastFlags = r.flags;
  }
  EXPECT_EQ(lastFlags & Seq_t::kFlagEndMarker, Seq_t::kFlagEndMarker);
}

TEST_F(NetDeviceTest, APortOfThePoolHeldElsewhereIsSkipped) {
  const std::uint32_t first = pool_i->acquire()->port_i;  // free again at once
  boost::asio::io_context io;
  // Another program holding the pool's first port.
  boost::asio::ip::udp::socket holder(io,
                                      boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), std::uint16_t(first)));
  test::LogRecorder logs;
  startDevice();
  auto transport = connect();
  EXPECT_NE(transport->udpPort(), first);
  // The device takes the announcement in its own time.
  for (int i = 0; i < 200 && device_i->core().announcedUdpPort() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(device_i->core().announcedUdpPort(), transport->udpPort());
  EXPECT_EQ(logs.startingWith(logging::warning, "UDP port " + std::to_string(first) + " is in use").size(), 1u);
  EXPECT_EQ(logs.startingWith(logging::status, "Receiving the data stream of device ").size(), 1u);
  transport.reset();
  // The port found taken is free in the pool again, and still taken.
  EXPECT_EQ(pool_i->acquire()->port_i, first);
}

TEST_F(NetDeviceTest, WritesReachTheRegisterFileAndReferencedOnesAreEchoed) {
  startDevice();
  auto io = connect();
  for (std::uint32_t i = 0; i < 9; ++i) {  // more than one package's seven blocks
    auto data = word(100 + i);
    io->write(0x2000 + 4 * i, 0, data, std::uint16_t(i == 8 ? 0x77 : 0));
  }
  io->flush();
  Polled polled;
  ASSERT_TRUE(pollUntil(*io, polled, [](const Polled& p) {
    for (const auto& r : p.tcp) {
      if (r.address == (0x2020 | 0x1) && r.id == 0x77) return true;
    }
    return false;
  }));
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(device_i->core().registerWord(0x2000 + 4 * i), 100 + i);

  std::vector<std::uint8_t> none;
  io->write(0x2000, 9, none, 0x1234);
  io->flush();
  ASSERT_TRUE(pollUntil(*io, polled, [](const Polled& p) {
    for (const auto& r : p.tcp) {
      if (r.address == (0x2000 | 0x1) && r.id == 0x1234) return r.data.size() == 36 && le::getU32(&r.data[32]) == 108;
    }
    return false;
  }));
}

TEST_F(NetDeviceTest, DemodulatorRecordsArriveInOrderAndCounterGapsCountAsLoss) {
  SimQMBConfig config;
  config.demodRate = 20000;
  startDevice(config);
  auto io = connect();
  Polled polled;
  auto records = [](const Polled& p) {
    std::size_t n = 0;
    for (const auto& r : p.udp) n += r.address == 0xC000;
    return n;
  };
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) { return records(p) >= 2000; }));
  EXPECT_EQ(io->getStatistics(IO_PROTO_UDP).packetsLost, 0u);

  device_i->core().skipDataCounts(5);
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) { return records(p) >= 4000; }));
  EXPECT_EQ(io->getStatistics(IO_PROTO_UDP).packetsLost, 5u);

  // The device numbers its records in the DIO word: none is missing or out of order.
  std::uint32_t expected = le::getU32(&polled.udp.front().data[16]);
  std::uint64_t lastStamp = 0;
  for (const auto& r : polled.udp) {
    if (r.address != 0xC000) continue;
    ASSERT_EQ(le::getU32(&r.data[16]), expected++);
    EXPECT_GT(le::getU64(&r.data[0]), lastStamp);
    lastStamp = le::getU64(&r.data[0]);
  }
  const IOStatistics udp = io->getStatistics(IO_PROTO_UDP);
  EXPECT_GT(udp.bytesReceived, 4000u * 228);
  EXPECT_GT(io->getStatistics(IO_PROTO_TCP).packetsReceived, 0u);
  EXPECT_THROW(io->getStatistics(static_cast<IOProtoType_enum>(0)), VQIOException);
}

// Stream time-outs short enough to find a silence within a test.
TimingQMB shortTimeouts() {
  TimingQMB timing;
  timing.tcpTimeout = std::chrono::milliseconds(300);
  timing.udpTimeout = std::chrono::milliseconds(500);
  return timing;
}

bool bothStreams(const Polled& p) { return !p.udp.empty() && !p.tcp.empty(); }

// Polls until the connection is given up: its reason, or "no time-out" after 5 s.
std::string timeOutReason(IODeviceBase& io, Polled& polled) {
  try {
    pollUntil(
        io, polled, [](const Polled&) { return false; }, std::chrono::seconds(5));
  } catch (const VQIOConnectionResetException& e) {
    return e.what();
  }
  return "no time-out";
}

TEST_F(NetDeviceTest, SilentStreamsEndTheConnection) {
  startDevice();
  auto io = connect(shortTimeouts());
  Polled polled;
  ASSERT_TRUE(pollUntil(*io, polled, bothStreams));
  device_i->core().setSilent(true);
  EXPECT_EQ(timeOutReason(*io, polled), "TCP receive timeout");
}

// A server stopped (the worker not stepping) for longer than the time-outs
// has not heard the device's silence: its first step after the stop must not
// give the connection up before it could read what waits, whether the device
// sent through the stop (a write's completion that waits in the connection's
// loop then takes the step's look at the stream) or was silent. The
// connection carries the device's data on, and a device that stays silent is
// still found silent, one time-out of the worker's running time later.
TEST_F(NetDeviceTest, AStopOfTheServerIsNotTakenForASilentDevice) {
  struct Row {
    const char* stop;
    bool silent;
  };
  for (const Row& row : {Row{"the device sending, a write just sent", false}, Row{"the device silent", true}}) {
    SCOPED_TRACE(row.stop);
    startDevice();
    auto io = connect(shortTimeouts());
    Polled polled;
    ASSERT_TRUE(pollUntil(*io, polled, bothStreams));

    auto data = word(7);
    io->write(0x2000, 0, data, 0);
    io->flush();
    device_i->core().setSilent(row.silent);
    std::this_thread::sleep_for(std::chrono::nanoseconds(StepGaps::kGapNs) + std::chrono::milliseconds(200));
    std::vector<Seq_t> tcp, udp;
    try {
      io->poll(tcp, udp);
    } catch (const VQIOConnectionResetException& e) {
      ADD_FAILURE() << "the stop was counted as the device's silence: " << e.what();
      continue;
    }

    device_i->core().setSilent(false);
    polled = Polled();
    ASSERT_TRUE(pollUntil(*io, polled, bothStreams)) << "the device's data after the stop";

    device_i->core().setSilent(true);
    EXPECT_EQ(timeOutReason(*io, polled), "TCP receive timeout") << "a device silent after the stop";
  }
}

// A device that sends junk, malformed packages or a clock that steps back
// loses those packages only; the stream goes on.
TEST_F(NetDeviceTest, FaultyPackagesAreDroppedAndTheStreamGoesOn) {
  SimQMBConfig config;
  config.statusInterval = std::chrono::milliseconds(5);
  startDevice(config);
  auto io = connect();
  Polled polled;
  auto statuses = [](const Polled& p) {
    std::size_t n = 0;
    for (const auto& r : p.tcp) n += r.address == SimQMBDeviceCore::kStatusAddress;
    return n;
  };
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) { return statuses(p) >= 2; }));
  LogRecorder logs;
  device_i->core().junkBeforeNextPackage(41);
  device_i->core().sendMalformed(MALFORMED_ZERO_LENGTH);
  device_i->core().sendMalformed(MALFORMED_HUGE_LENGTH);
  const std::size_t before = statuses(polled);
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) { return statuses(p) >= before + 3; }));
  EXPECT_EQ(logs.startingWith(logging::error, "Illegal package length of 0 bytes").size(), 1u);
  EXPECT_EQ(logs.startingWith(logging::error, "Illegal package length of 262148 bytes").size(), 1u);

  device_i->core().stepTimeBack(18000000);  // 10 ms of the device clock
  const std::size_t later = statuses(polled);
  ASSERT_TRUE(pollUntil(*io, polled, [&](const Polled& p) { return statuses(p) >= later + 3; }));
  EXPECT_FALSE(logs.startingWith(logging::error, "Found package timestamp within fragment assembly limit.").empty());
}

// Anybody may send to the data port; only the device's datagrams are decoded.
TEST_F(NetDeviceTest, DataPortTakesDatagramsFromTheDeviceOnly) {
  SimQMBConfig config;
  config.demodRate = 0;
  startDevice(config);
  auto io = connect();
  Polled polled;
  pollUntil(
      *io, polled, [](const Polled&) { return false; }, std::chrono::milliseconds(50));

  // Stamped far ahead of the device clock, so it is not taken for a stale fragment.
  std::vector<std::uint8_t> package = {0x47, 0x5A, 0, 0};
  for (std::uint32_t w : {4u | 0x01000000u, 0u, 0x40000000u, 0x00000005u, 0u, 1u, 0x6000u, 42u}) le::putU32(package, w);
  boost::asio::io_context ctx;
  auto sendFrom = [&](const std::string& from) {
    boost::asio::ip::udp::socket s(ctx, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address(from), 0));
    s.send_to(boost::asio::buffer(package),
              boost::asio::ip::udp::endpoint(boost::asio::ip::make_address(address_i), std::uint16_t(io->udpPort())));
  };
  LogRecorder logs;
  sendFrom(address_i == "127.0.0.1" ? "127.0.0.3" : "127.0.0.1");
  auto got = [](const Polled& p) {
    for (const auto& r : p.udp) {
      if (r.address == 0x6000) return true;
    }
    return false;
  };
  EXPECT_FALSE(pollUntil(*io, polled, got, std::chrono::milliseconds(200)));
  EXPECT_EQ(logs.startingWith(logging::warning, "Dropped a datagram from ").size(), 1u);
  sendFrom(address_i);
  EXPECT_TRUE(pollUntil(*io, polled, got));
}

TEST(PortMap, HandsOutTheLowestFreePortAndNeverTheSameTwice) {
  PortMap pool(9000);
  auto first = pool.acquire();
  auto second = pool.acquire();
  EXPECT_EQ(first->port_i, 9000u);
  EXPECT_EQ(second->port_i, 9001u);
  first.reset();
  EXPECT_EQ(pool.acquire()->port_i, 9000u);

  // Transports of several devices take ports from their worker threads at once.
  std::vector<std::shared_ptr<UdpPort>> taken(8);
  std::vector<std::thread> threads;
  for (auto& slot : taken) threads.emplace_back([&pool, &slot] { slot = pool.acquire(); });
  for (auto& t : threads) t.join();
  std::set<std::uint32_t> ports;
  for (const auto& p : taken) ports.insert(p->port_i);
  EXPECT_EQ(ports.size(), taken.size());
  EXPECT_EQ(ports.count(9001), 0u);  // still held by second
}

TEST(NetTransport, ConnectFailureNamesTheOperationAndReleasesThePort) {
  auto pool = std::make_shared<PortMap>(freeUdpPort());
  // Nobody listens on this port of this address.
  auto id = std::make_shared<DeviceID_TCP>(boost::asio::ip::make_address(someLoopbackAddress()), 1, pool);
  try {
    IOQMB_TCP io(id);
    FAIL() << "connected";
  } catch (const VQIOException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("connect: ", 0), 0u) << e.what();
  }
  auto port = pool->acquire();
  EXPECT_EQ(port.use_count(), 2);  // the failed transport's reservation is free again
}

}  // namespace
}  // namespace test
}  // namespace norvex
