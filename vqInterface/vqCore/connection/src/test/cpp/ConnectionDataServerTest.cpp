// DAQConnection end to end: the real data server with the simulated network
// device, at API levels 1, 4 and 5: subtree reads, set and get, time bases,
// streaming into a node tree without loss, sample loss as an exception, and
// the command log.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

constexpr const char* kSamplePath = "/dev0/demods/0/sample";
constexpr double kClock = 1.8e9;
constexpr double kRate = 2000;

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// Whether `done` holds within a generous bound, asked every 10 ms.
template <typename Done>
bool eventuallyTrue(Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class ConnectionDataServer : public ::testing::TestWithParam<VQAPIVersion_enum> {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s);
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }

  void SetUp() override {
    ASSERT_EQ(setUpFailure_s, "") << server_s->output();
    conn_i = std::make_unique<DAQConnection>("127.0.0.1", server_s->port(), GetParam());
    conn_i->connect();
  }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
  std::unique_ptr<DAQConnection> conn_i;
};

std::unique_ptr<SimDeviceProcess> ConnectionDataServer::device_s;
std::unique_ptr<DataServerProcess> ConnectionDataServer::server_s;
std::string ConnectionDataServer::setUpFailure_s;

TEST_P(ConnectionDataServer, ReadsWritesStreamsAndLogsEachCall) {
  DAQConnection& conn = *conn_i;
  EXPECT_EQ(conn.getConnectionAPILevel(), GetParam());
  const std::string logFile = testing::TempDir() + "conn_e2e_" + std::to_string(::getpid()) + ".m";
  conn.logOn(0xFFFFFFFF, logFile, 1);

  // A subtree written in upper case comes back under lower-case keys. Settings
  // only: the server answers no single get of a streamed node, which would
  // hold the read up for its full 10 s.
  DAQNodeTree tree;
  conn.get("/DEV0/DEMODS/0", tree, 8);
  ASSERT_GT(tree.size(), 3u);
  EXPECT_EQ(tree.count("/dev0/demods/0/rate"), 1u);
  for (const auto& [path, node] : tree) {
    EXPECT_EQ(path, lower(path));
    EXPECT_EQ(path.rfind("/dev0/demods/0/", 0), 0u) << path;
    EXPECT_EQ(node->getTimeBase(), 1 / kClock) << path;
  }

  // The device rounds a frequency to its own resolution; a plain set and a
  // synchronous set both leave the value it took.
  conn.setDouble("/dev0/oscs/0/freq", 100000 + GetParam());
  const double taken = conn.syncSetDouble("/dev0/oscs/0/freq", 200000 + GetParam());
  EXPECT_NEAR(taken, 200000 + GetParam(), 0.01);
  EXPECT_NEAR(conn.getDouble("/dev0/oscs/0/freq"), taken, 0.01);
  try {
    conn.setDouble("/vq/about/revision", 1);
    ADD_FAILURE() << "a read-only node took a value";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(e.status(), VQ_RESULT_READ_ONLY);
    EXPECT_NE(std::string(e.what()).find("/vq/about/revision"), std::string::npos) << e.what();
  }
  EXPECT_EQ(conn.getTimeBase("/dev0/demods/0/sample"), 1 / kClock);
  EXPECT_EQ(conn.getTimeBase("/vq/about/revision"), 1e-6);
  EXPECT_EQ(conn.getTimeBase("/session/x"), 1e-6);

  // One second of the stream, in order and without a gap.
  conn.subscribe(kSamplePath);
  DAQNodeTree streamed;
  conn.poll(1.0, 100, streamed, 0, 1);
  conn.unsubscribe(kSamplePath);
  auto node = std::dynamic_pointer_cast<vqData<vqDemodSample>>(streamed[kSamplePath]);
  ASSERT_TRUE(node);
  const auto& samples = node->latestChunk().samples;
  EXPECT_GT(samples.size(), std::size_t(kRate / 2));
  const tickType interval = tickType(kClock / kRate);
  for (std::size_t i = 1; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i - 1].timestamp + interval, samples[i].timestamp) << i;
  }
  EXPECT_FALSE(node->latestChunk().dataloss || node->latestChunk().blockloss);
  EXPECT_EQ(node->getTimeBase(), 1 / kClock);

  conn.logOff();
  std::ifstream in(logFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::remove(logFile.c_str());
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[0], "function vqHttp(host, port)");
  const std::vector<std::string> calls(lines.begin() + 4, lines.end());
  // The caller's calls only: the time bases the connection looks up (of
  // get's nodes, of getTimeBase) are its own.
  ASSERT_EQ(calls.size(), 7u) << lines.back();
  const char* expected[] = {
      "vqDAQ('setDouble', '/dev0/oscs/0/freq', ",       "vqDAQ('syncSetDouble', '/dev0/oscs/0/freq', ",
      "vqDAQ('getDouble', '/dev0/oscs/0/freq');",       "vqDAQ('setDouble', '/vq/about/revision', ",
      "vqDAQ('subscribe', '/dev0/demods/0/sample');",   "vqDAQ('poll', ",
      "vqDAQ('unsubscribe', '/dev0/demods/0/sample');",
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(calls[i].rfind(expected[i], 0), 0u) << calls[i];
}

// A synchronous set returns the value the device took, read back, not the
// value asked for: the device rounds a frequency to its own resolution.
TEST_P(ConnectionDataServer, SynchronousSetsReturnWhatTheDeviceHolds) {
  DAQConnection& conn = *conn_i;
  const double asked = 200000.123456789;
  const double frequency = conn.syncSetDouble("/dev0/oscs/1/freq", asked);
  EXPECT_NE(frequency, asked);
  EXPECT_NEAR(frequency, asked, 0.01);
  EXPECT_EQ(frequency, conn.getDouble("/dev0/oscs/1/freq"));
  // Values the device limits (a time constant below its least, an order
  // above 8) come back as the node then holds them.
  const double tc = conn.syncSetDouble("/dev0/demods/1/timeconstant", 1e-12);
  EXPECT_EQ(tc, conn.getDouble("/dev0/demods/1/timeconstant"));
  const std::int64_t order = conn.syncSetInt("/dev0/demods/1/order", 12);
  EXPECT_EQ(order, conn.getInt("/dev0/demods/1/order"));
  EXPECT_EQ(conn.syncSetInt("/dev0/demods/1/order", 3), 3);
}

// Another server while connected is refused and the open connection keeps
// working; a connection made for no server reaches the one named at connect.
TEST_P(ConnectionDataServer, ConnectToHostAndPortOnlyWhenDisconnected) {
  try {
    conn_i->connect("127.0.0.2", server_s->port() + 1);
    ADD_FAILURE() << "switched servers while connected";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(0x8000u, e.status());
    EXPECT_EQ("Host and port can only be changed if socket is disconnected.", std::string(e.what()));
  }
  EXPECT_TRUE(conn_i->isConnected());
  EXPECT_NO_THROW(conn_i->getDouble("/dev0/oscs/0/freq"));

  DAQConnection later("127.0.0.2", 0, GetParam());
  later.connect("127.0.0.1", server_s->port());
  EXPECT_TRUE(later.isConnected());
  EXPECT_EQ(conn_i->getDouble("/dev0/oscs/0/freq"), later.getDouble("/dev0/oscs/0/freq"));
  later.disconnect();
  EXPECT_FALSE(later.isConnected());
  later.connect("127.0.0.1", server_s->port());
  EXPECT_TRUE(later.isConnected());
}

// The C API would read such a path only up to the NUL: another node, silently.
TEST_P(ConnectionDataServer, GetRefusesAPathHoldingANul) {
  DAQNodeTree tree;
  const std::string path = std::string("/dev0/demods/0/rate") + '\0' + "/x";
  try {
    conn_i->get(path, tree, 8);
    ADD_FAILURE() << "read " << tree.size() << " nodes";
  } catch (const VQAPIException& e) {
    EXPECT_NE(std::string(e.what()).find("/dev0/demods/0/rate\\0/x"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(tree.empty());
}

TEST_P(ConnectionDataServer, DroppedRecordsThrowSampleLossNamingThePath) {
  DAQConnection& conn = *conn_i;
  conn.subscribe(kSamplePath);
  DAQNodeTree tree;
  const std::uint64_t flags = pollflag::fillHoles | pollflag::throwOnSampleLoss;
  conn.poll(0.3, 100, tree, flags, 1);
  ASSERT_EQ(tree.count(kSamplePath), 1u);
  device_s->command("drop 5");
  try {
    conn.poll(2.0, 100, tree, flags, 1);
    ADD_FAILURE() << "the loss went unnoticed";
  } catch (const VQAPISampleLoss& e) {
    EXPECT_NE(lower(e.what()).find(kSamplePath), std::string::npos) << e.what();
  }
  conn.unsubscribe(kSamplePath);
}

// The owner that shares the connection between threads is told of every
// call that reaches the server, and of none of the waits for data, which
// another thread may end.
TEST_P(ConnectionDataServer, TellsItsOwnerOfEveryCallButTheWaitForData) {
  DAQConnection& conn = *conn_i;
  std::size_t calls = 0;
  conn.setBeforeUse([&calls] { ++calls; });
  EXPECT_FALSE(conn.waitForData(std::chrono::milliseconds(10)));
  const std::function<void()> wake = conn.waker();
  wake();
  EXPECT_TRUE(conn.waitForData(std::chrono::seconds(60)));
  EXPECT_EQ(calls, 0u) << "a wait or its waker counted as a call";
  conn.getDouble("/dev0/demods/0/rate");
  EXPECT_EQ(calls, 1u);
  DAQNodeTree tree;
  conn.pollArrived(0.1, tree, 0, 1);
  EXPECT_GE(calls, 2u) << "the poll reads the server";
  const std::size_t beforeSet = calls;
  conn.asyncGetAsEvent("/dev0/demods/0/rate");
  EXPECT_GT(calls, beforeSet);
  conn.setBeforeUse(nullptr);
}

// While sets are refused none reaches the device, by whichever call; reads
// go on, and sets come back when the refusal ends; a limit refuses only the
// nodes it does not take.
TEST_P(ConnectionDataServer, RefusedSetsLeaveTheDeviceAsItIs) {
  DAQConnection& conn = *conn_i;
  const std::string freq = "/dev0/oscs/0/freq";
  const std::string order = "/dev0/demods/0/order";
  const double before = conn.syncSetDouble(freq, 123000 + GetParam());
  const std::int64_t orderBefore = conn.syncSetInt(order, 2);
  conn.refuseSets(true);
  const std::uint8_t bytes[] = {'a'};
  const std::function<void()> sets[] = {
      [&] { conn.setDouble(freq, 1000); },      [&] { conn.syncSetDouble(freq, 2000); },
      [&] { conn.asyncSetDouble(freq, 3000); }, [&] { conn.setInt(order, 6); },
      [&] { conn.syncSetInt(order, 5); },       [&] { conn.setByte("/dev0/features/devtype", bytes, 1); },
  };
  for (std::size_t i = 0; i < std::size(sets); ++i) {
    try {
      sets[i]();
      ADD_FAILURE() << "set " << i << " was not refused";
    } catch (const VQAPIException& e) {
      EXPECT_EQ(e.status(), VQ_RESULT_READ_ONLY) << i;
    }
  }
  EXPECT_NEAR(conn.getDouble(freq), before, 0.01);
  EXPECT_EQ(conn.getInt(order), orderBefore);
  conn.refuseSets(false);
  EXPECT_EQ(conn.syncSetInt(order, 3), 3);
  // A limit lets through the nodes it takes and refuses the others.
  conn.limitSets([&](const std::string& path) { return path == freq; });
  EXPECT_NEAR(conn.syncSetDouble(freq, 4000), 4000, 0.01);
  try {
    conn.syncSetInt(order, 4);
    ADD_FAILURE() << "a set outside the limit was not refused";
  } catch (const VQAPIException& e) {
    EXPECT_EQ(e.status(), VQ_RESULT_READ_ONLY);
  }
  EXPECT_EQ(conn.getInt(order), 3);
  conn.limitSets(nullptr);
}

// A thread that must not hold its lock while the server is quiet waits
// apart from the poll, then takes what came without waiting.
TEST_P(ConnectionDataServer, WaitsApartFromThePollAndTakesWhatCameWithoutWaiting) {
  DAQConnection& conn = *conn_i;
  constexpr auto kLong = std::chrono::seconds(60);
  DAQNodeTree tree;
  EXPECT_EQ(conn.pollArrived(1.0, tree, 0, 1), 0u) << "nothing is subscribed";
  EXPECT_FALSE(conn.waitForData(std::chrono::milliseconds(30))) << "a quiet server";

  // The waker ends the wait under way or the next one, whichever it meets;
  // either way the long wait ends early, and only that one.
  const std::function<void()> wake = conn.waker();
  std::thread other(wake);
  EXPECT_TRUE(conn.waitForData(kLong));
  other.join();
  EXPECT_FALSE(conn.waitForData(std::chrono::milliseconds(30)));

  // Data that another call's reply wait took in counts as arrived, though the
  // socket is quiet again: the unsubscription's reply comes after every
  // sample sent before it.
  conn.subscribe(kSamplePath);
  ASSERT_TRUE(conn.waitForData(kLong));
  conn.unsubscribe(kSamplePath);
  EXPECT_TRUE(conn.waitForData(kLong)) << "samples taken in by the unsubscription wait";
  std::size_t taken = 0;
  for (std::size_t n; (n = conn.pollArrived(1.0, tree, 0, 1)) > 0;) taken += n;
  EXPECT_GT(taken, 0u);
  ASSERT_EQ(tree.count(kSamplePath), 1u);
  const auto& samples = std::dynamic_pointer_cast<vqData<vqDemodSample>>(tree[kSamplePath])->latestChunk().samples;
  EXPECT_FALSE(samples.empty());
  EXPECT_FALSE(conn.waitForData(std::chrono::milliseconds(30))) << "everything was taken";
}

// Tagged requests made in a batch reach the data server together: none
// while the batch lasts, all at its end, or with a request that awaits its
// reply, which takes the ones held before it along.
TEST_P(ConnectionDataServer, ABatchSendsItsTaggedRequestsTogether) {
  DAQConnection& conn = *conn_i;
  constexpr auto kLong = std::chrono::seconds(60);
  constexpr const char* kFreq = "/dev0/oscs/0/freq";
  constexpr const char* kRatePath = "/dev0/demods/0/rate";
  DAQNodeTree tree;
  const auto arrived = [&](const char* path) {
    for (std::size_t n; (n = conn.pollArrived(1.0, tree, 0, 1)) > 0;) {
    }
    return tree.count(path) == 1;
  };
  {
    const ConnectionBatch batch(conn);
    if (!conn.asyncGetAsEvent(kFreq)) GTEST_SKIP() << "the connection takes no tagged requests at this level";
    EXPECT_FALSE(conn.waitForData(std::chrono::milliseconds(300))) << "held while the batch lasts";
    EXPECT_FALSE(arrived(kFreq));
  }
  ASSERT_TRUE(conn.waitForData(kLong)) << "sent at the batch's end";
  EXPECT_TRUE(eventuallyTrue([&] { return arrived(kFreq); }));

  {
    const ConnectionBatch batch(conn);
    ASSERT_TRUE(conn.asyncGetAsEvent(kRatePath));
    // Its reply comes after the value of the request held before it.
    conn.getDouble(kFreq);
    EXPECT_TRUE(eventuallyTrue([&] { return arrived(kRatePath); })) << "sent with the request that awaits a reply";
  }
}

// A reader wanted elsewhere stops after the event in hand; what it left is
// there for its next read.
TEST_P(ConnectionDataServer, TakingWhatArrivedStopsWhenToldAndLeavesTheRest) {
  DAQConnection& conn = *conn_i;
  constexpr const char* kFreq = "/dev0/oscs/0/freq";
  constexpr const char* kRatePath = "/dev0/demods/0/rate";
  if (!conn.asyncGetAsEvent(kFreq)) GTEST_SKIP() << "the connection takes no tagged requests at this level";
  ASSERT_TRUE(conn.asyncGetAsEvent(kRatePath));
  // Its reply comes after both values, which its wait takes in.
  conn.getDouble(kFreq);
  ASSERT_TRUE(conn.waitForData(std::chrono::seconds(60)));
  DAQNodeTree tree;
  int asked = 0;
  const auto stop = [&asked] {
    ++asked;
    return false;
  };
  EXPECT_EQ(conn.pollArrived(1.0, tree, 0, 1, stop), 1u);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(eventuallyTrue([&] {
    for (std::size_t n; (n = conn.pollArrived(1.0, tree, 0, 1)) > 0;) {
    }
    return tree.count(kFreq) + tree.count(kRatePath) == 2;
  })) << "what was left came with the next read";
}

INSTANTIATE_TEST_SUITE_P(Levels, ConnectionDataServer,
                         ::testing::Values(VQ_API_VERSION_1, VQ_API_VERSION_4, VQ_API_VERSION_5),
                         [](const ::testing::TestParamInfo<VQAPIVersion_enum>& info) {
                           return "Level" + std::to_string(int(info.param));
                         });

}  // namespace
}  // namespace test
}  // namespace norvex
