// A demodulator stream its connection switched off and on again, against the
// real data server and the simulated lock-in, which leaves a switched-off
// demodulator out of its records: the pause is no loss, while samples the
// device drops are, also right after such a restart or after a set that did
// not stop the stream.

#include "ConnectionDevice.hpp"
#include "DAQConnection.hpp"
#include "DataServerProcess.hpp"
#include "EventBuilder.hpp"
#include "LogRecorder.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {
namespace {

constexpr const char* kSample = "/dev0/demods/0/sample";
constexpr tickType kTicks = 900000;  // 2000 Sa/s on a 1.8 GHz clock

class ConnectionStreamRestart : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    setUpFailure_s = startDeviceAndServer(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, device_s, server_s, "2000",
                                          {"--model", "1", "--enable", "1", "--gate-demods", "1"});
  }
  static void TearDownTestSuite() {
    server_s.reset();
    device_s.reset();
  }
  void SetUp() override { ASSERT_EQ(setUpFailure_s, "") << server_s->output(); }

  static std::unique_ptr<SimDeviceProcess> device_s;
  static std::unique_ptr<DataServerProcess> server_s;
  static std::string setUpFailure_s;
};

std::unique_ptr<SimDeviceProcess> ConnectionStreamRestart::device_s;
std::unique_ptr<DataServerProcess> ConnectionStreamRestart::server_s;
std::string ConnectionStreamRestart::setUpFailure_s;

TEST_F(ConnectionStreamRestart, APauseItsOwnSetMadeIsNoLossADropIs) {
  struct Case {
    const char* name;
    std::function<void(DAQConnection&)> fault;
    bool pause;  // the stamps show the stream stopped
    tickType lost;
    bool unsubscribed = false;  // subscribed again after the fault's poll
    // Made after the fault's poll, once nothing of the stream is on its way.
    std::function<void(DAQConnection&)> thenWhileStill = nullptr;
    bool unsubscribedFirst = false;  // unsubscribed before it was ever subscribed
  };
  const auto poll = [](DAQConnection& c, DAQNodeTree& tree, double seconds) {
    c.poll(seconds, 100, tree, pollflag::fillHoles, 1);
  };
  const Case cases[] = {
      {"off and on", [&](DAQConnection& c) { c.setInt("/dev0/demods/0/enable", 0); }, true, 0},
      // This device goes on at its default rate: the stop that never came
      // excuses no loss.
      {"rate 0, which the device ignores", [&](DAQConnection& c) { c.setDouble("/dev0/demods/0/rate", 0); }, false, 0},
      {"dropped", [&](DAQConnection&) { EXPECT_EQ(device_s->command("drop 5"), "OK"); }, false, 5},
      // Nothing was on its way: no pause to take for a restart.
      {"dropped, unsubscribed before it was subscribed",
       [&](DAQConnection&) { EXPECT_EQ(device_s->command("drop 5"), "OK"); }, false, 5, false, nullptr, true},
      // What was on its way comes after the unsubscribe; subscribed again,
      // the stream begins anew at once.
      {"unsubscribed and subscribed again", [&](DAQConnection& c) { c.unsubscribe(kSample); }, true, 0, true},
      // A pattern ends the stream as its own path does.
      {"unsubscribed by a pattern and subscribed again", [&](DAQConnection& c) { c.unsubscribe("*"); }, true, 0, true},
      // Not polled for seconds before the unsubscribe: all the server sent
      // meanwhile comes after it, however long it runs, before the new start.
      {"unsubscribed after seconds without a poll, subscribed again",
       [&](DAQConnection& c) {
         std::this_thread::sleep_for(std::chrono::seconds(3));
         c.unsubscribe(kSample);
       },
       true, 0, true},
      // Off, then set off again and unsubscribed while nothing of it comes:
      // both marks wait for the stream subscribed again, whose begun-anew
      // first event uses up both, and a drop soon after is a loss.
      {"switched off, unsubscribed while off, subscribed again",
       [&](DAQConnection& c) { c.setInt("/dev0/demods/0/enable", 0); }, true, 0, true,
       [&](DAQConnection& c) {
         c.setInt("/dev0/demods/0/enable", 0);
         c.unsubscribe(kSample);
       }},
      // Connected again, the device begins its streams anew after what was
      // on its way: the connection keeps no list of the user's (it watches
      // for no stops).
      {"device disconnected and connected again", [&](DAQConnection& c) { c.disconnectDevice("dev0"); }, true, 0, false,
       [&](DAQConnection& c) { connectListedDevice(c, "dev0"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    conn.connect();
    conn.syncSetDouble("/dev0/demods/0/rate", 2000);
    conn.syncSetInt("/dev0/demods/0/enable", 1);
    if (c.unsubscribedFirst) conn.unsubscribe(kSample);
    conn.subscribe(kSample);
    DAQNodeTree tree;
    poll(conn, tree, 0.3);
    c.fault(conn);
    poll(conn, tree, 0.5);
    if (c.thenWhileStill) c.thenWhileStill(conn);
    if (c.unsubscribed) conn.subscribe(kSample);
    conn.syncSetDouble("/dev0/demods/0/rate", 2000);
    conn.syncSetInt("/dev0/demods/0/enable", 1);
    poll(conn, tree, 0.5);
    // Right after the restart, a drop is a loss again.
    EXPECT_EQ(device_s->command("drop 3"), "OK");
    poll(conn, tree, 0.5);
    conn.unsubscribe(kSample);
    ASSERT_EQ(tree.count(kSample), 1u);
    const auto& chunk = *dynamic_cast<const vqData<vqDemodSample>&>(*tree.at(kSample)).chunks().back();
    tickType longest = 0;
    for (std::size_t i = 1; i < chunk.samples.size(); ++i) {
      longest = std::max(longest, chunk.samples[i].timestamp - chunk.samples[i - 1].timestamp);
    }
    EXPECT_EQ(longest > 100 * kTicks, c.pause) << "longest step " << longest;
    EXPECT_EQ(chunk.lost_i, c.lost + 3);
    EXPECT_TRUE(chunk.dataloss);
  }
}

// A connection that watches for stops, as the client objects' and the web
// server sessions' do, whose stream another client switches off and on: the
// pause is no loss however the stream was subscribed (the page subscribes
// with tagged requests), also when the user subscribed the enable itself and
// gave it up again, while a drop afterwards still is.
TEST_F(ConnectionStreamRestart, AnotherClientsStopIsNoLossToAConnectionThatWatches) {
  struct Case {
    const char* name;
    bool tagged;       // subscribed with a tagged request
    bool enableGiven;  // the enable subscribed and unsubscribed by the user
  };
  const Case cases[] = {
      {"subscribed", false, false},
      {"subscribed with a tagged request", true, false},
      {"its enable subscribed and given up by the user", true, true},
  };
  constexpr const char* kEnable = "/dev0/demods/0/enable";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DAQConnection other("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    other.connect();
    other.syncSetDouble("/dev0/demods/0/rate", 2000);
    other.syncSetInt(kEnable, 1);
    DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    conn.watchStreamStops();
    conn.connect();
    if (c.tagged) {
      ASSERT_TRUE(conn.asyncSubscribe(kSample));
    } else {
      conn.subscribe(kSample);
    }
    if (c.enableGiven) {
      conn.subscribe(kEnable);
      conn.unsubscribe(kEnable);
    }
    DAQNodeTree tree;
    conn.poll(0.3, 100, tree, pollflag::fillHoles, 1);
    other.syncSetInt(kEnable, 0);
    conn.poll(0.3, 100, tree, pollflag::fillHoles, 1);
    other.syncSetInt(kEnable, 1);
    conn.poll(0.5, 100, tree, pollflag::fillHoles, 1);
    EXPECT_EQ(device_s->command("drop 3"), "OK");
    conn.poll(0.5, 100, tree, pollflag::fillHoles, 1);
    conn.unsubscribe(kSample);
    ASSERT_EQ(tree.count(kSample), 1u);
    EXPECT_EQ(tree.count(kEnable), 0u) << "an event only the watch asked for reached the tree";
    const auto& chunk = *dynamic_cast<const vqData<vqDemodSample>&>(*tree.at(kSample)).chunks().back();
    tickType longest = 0;
    for (std::size_t i = 1; i < chunk.samples.size(); ++i) {
      longest = std::max(longest, chunk.samples[i].timestamp - chunk.samples[i - 1].timestamp);
    }
    EXPECT_GT(longest, 100 * kTicks) << "the stamps show no pause";
    EXPECT_EQ(chunk.lost_i, 3u);
  }
}

// A connection that watches knows a stream another client switched off, a
// controller's error stream as a demodulator's, also when a sync of its own
// dropped the switch's event with all else that came before its reply, and
// when the stream was subscribed again after an unsubscribe of a pattern,
// which ended the subscriptions of the settings it watches with it.
TEST_F(ConnectionStreamRestart, AWatchingConnectionKnowsAStreamAnotherClientSwitchedOff) {
  struct Case {
    const char* stream;
    const char* enable;
    bool sync;                      // the connection syncs after the switch
    const char* endedBy = nullptr;  // unsubscribed with this pattern and subscribed again first
  };
  const Case cases[] = {
      {kSample, "/dev0/demods/0/enable", false},
      {kSample, "/dev0/demods/0/enable", true},
      {"/dev0/pids/0/stream/error", "/dev0/pids/0/enable", false},
      {"/dev0/pids/0/stream/error", "/dev0/pids/0/enable", true},
      {kSample, "/dev0/demods/0/enable", false, "*"},
      {kSample, "/dev0/demods/0/enable", false, "/dev0/demods/*"},
      {"/dev0/pids/0/stream/error", "/dev0/pids/0/enable", false, "*"},
      // Ends the enable alone: the stream, still subscribed, watches it again.
      {kSample, "/dev0/demods/0/enable", false, "/dev0/demods/0/e*"},
  };
  VQEvent* event = vqAPIAllocateEventEx();
  // Polls until the watch tells `off`, or a generous bound.
  const auto pollUntil = [&](DAQConnection& conn, const char* stream, bool off) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (conn.streamSwitchedOff(stream) != off && std::chrono::steady_clock::now() < until) {
      conn.pollData(event, 50);
    }
    return conn.streamSwitchedOff(stream) == off;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stream) + (c.sync ? ", synced" : "") +
                 (c.endedBy != nullptr ? std::string(", subscribed again after an unsubscribe of ") + c.endedBy : ""));
    DAQConnection other("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    other.connect();
    other.syncSetInt(c.enable, 1);
    DAQConnection conn("127.0.0.1", server_s->port(), VQ_API_VERSION_5);
    conn.watchStreamStops();
    conn.connect();
    conn.subscribe(c.stream);
    if (c.endedBy != nullptr) {
      conn.unsubscribe(c.endedBy);
      conn.subscribe(c.stream);
    }
    other.syncSetInt(c.enable, 0);
    if (c.sync) conn.sync();
    EXPECT_TRUE(pollUntil(conn, c.stream, true)) << "switched off";
    other.syncSetInt(c.enable, 1);
    if (c.sync) conn.sync();
    EXPECT_TRUE(pollUntil(conn, c.stream, false)) << "on again";
    conn.unsubscribe(c.stream);
  }
  vqAPIDeallocateEventEx(event);
}

// A device that went away and came back counts from its start again: the
// first event of each of its nodes after that steps back without being an
// illegal timestamp; a step back after it, or of another device, still is
// one. The connection's mark and the node's append, as every poll's
// collect takes them.
TEST(ConnectionClockRestart, OnlyTheFirstStepBackOfEachNodeOfADeviceThatWentAwayIsNoIllegalStamp) {
  struct Case {
    const char* name;
    const char* away;  // the device told gone before the event at `at`
    std::size_t at;
    std::vector<tickType> stamps;  // one event each
    std::size_t illegal;
    bool twice = false;  // gone again before the last event
  };
  const Case cases[] = {
      {"back after it went away", "DEV0", 1, {1000, 10}, 0},
      {"back, and back once more within the new run", "dev0", 1, {1000, 10, 5}, 1},
      {"gone and back twice", "dev0", 1, {1000, 10, 5}, 0, true},
      {"on past its old clock first, then back", "dev0", 1, {1000, 2000, 10}, 1},
      {"another device went away", "dev1", 1, {1000, 10}, 1},
      {"the device never went away", "", 0, {1000, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/dev0/demods/0/sample", "/dev0/oscs/0/freq"}) {
      SCOPED_TRACE(path);
      const bool stream = std::string(path).find("sample") != std::string::npos;
      DAQConnection conn("127.0.0.1", 1, VQ_API_VERSION_5);
      LogRecorder log;
      EventBuilder events;
      std::shared_ptr<vqNode> node;
      if (stream) {
        auto demod = makeNode<vqDemodSample>();
        demod->fillHoles(true);
        node = demod;
      } else {
        node = makeNode<CoreDouble>();
      }
      for (std::size_t i = 0; i < c.stamps.size(); ++i) {
        if (i == c.at && *c.away != 0) conn.deviceWentAway(c.away);
        if (c.twice && i + 1 == c.stamps.size()) conn.deviceWentAway(c.away);
        const VQEvent& event = stream ? events.demod({c.stamps[i]}, path)
                                      : events.records(VQ_VALUE_TYPE_DOUBLE_DATA_TS,
                                                       std::vector<VQTimedDouble>{{c.stamps[i], 1.0}}, path);
        conn.markRestartedStream(path, *node);
        node->appendData(event);
      }
      EXPECT_EQ(log.startingWith(logging::warning, "Illegal timestamp").size(), c.illegal);
      EXPECT_EQ(node->getLatestTimeStamp(), c.stamps.back());
      if (stream) {
        EXPECT_FALSE(std::static_pointer_cast<vqData<vqDemodSample>>(node)->chunks().back()->dataloss);
      }
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace norvex
