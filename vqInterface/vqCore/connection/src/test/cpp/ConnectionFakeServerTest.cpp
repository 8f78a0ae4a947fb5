// DAQConnection against a scripted data server, for what the real server
// does not send: huge listings, broken clock bases, nodes that never answer,
// asynchronous replies and value types no node kind holds.

#include "ConnectionFakeServer.hpp"
#include "DataServerProcess.hpp"
#include "LogRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace test {
namespace {

template <typename Call>
std::string failureOf(Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

template <typename Call>
std::uint64_t statusOf(Call call) {
  try {
    call();
  } catch (const VQAPIException& e) {
    return e.status();
  }
  return 0;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ConnectionListing, GrowsTheBufferUntilTheListingFits) {
  ConnectionFakeServer fake;
  std::string huge;
  const int lines = 6000;
  for (int i = 0; i < lines; ++i) huge += "/dev1/" + std::string(190, 'n') + "/" + std::to_string(i) + "\n";
  ASSERT_GT(huge.size(), 1000000u);
  fake.setListing("/dev1", huge);
  fake.setListing("/dev2", "/a\n\n/b");
  auto conn = fake.connect();

  std::vector<std::string> paths{"old"};
  conn->listNodes("/dev1", 3, paths);
  ASSERT_EQ(paths.size(), std::size_t(lines));
  EXPECT_EQ(paths.front(), "/dev1/" + std::string(190, 'n') + "/0");
  EXPECT_EQ(paths.back(), "/dev1/" + std::string(190, 'n') + "/5999");
  EXPECT_EQ(fake.requests(ConnectionFakeServer::LIST, "/dev1").size(), 2u) << "1 MB, 10 MB";

  // A server's whole tree (a few devices' nodes) comes in one reply, asked for once.
  std::string tree;
  for (int i = 0; tree.size() < 200000; ++i) tree += "/dev4/demods/" + std::to_string(i) + "/sample\n";
  fake.setListing("/", tree);
  conn->listNodes("/", 7, paths);
  EXPECT_EQ(paths.back(), "/dev4/demods/" + std::to_string(paths.size() - 1) + "/sample");
  EXPECT_EQ(fake.requests(ConnectionFakeServer::LIST, "/").size(), 1u);

  // Adjacent line feeds give an empty piece, an empty listing one empty piece.
  conn->listNodes("/dev2", 0, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a", "", "/b"}));
  conn->listNodes("/dev3", 0, paths);
  EXPECT_EQ(paths, (std::vector<std::string>{""}));
}

TEST(ConnectionTimeBase, ByBasePathCachedOnlyWhenTheClockIsAFrequency) {
  LogRecorder log;
  ConnectionFakeServer fake;
  const struct Clock {
    const char* path;
    double value;
  } clocks[] = {{"/dev1/clockbase", 1.8e9},
                {"/DEV2/clockbase", 1e8},
                {"/vq/clockbase", 1e6},
                {"/SESSION/clockbase", 5e5},
                {"/dev3/clockbase", 0},
                {"/dev4/clockbase", -60e6},
                {"/dev5/clockbase", std::numeric_limits<double>::quiet_NaN()},
                {"/dev6/clockbase", std::numeric_limits<double>::infinity()},
                {"/dev7/clockbase", 1e-320}};
  for (const Clock& c : clocks) fake.setValue(c.path, doubleValue(c.value));
  auto conn = fake.connect();

  const struct Case {
    const char* path;
    const char* clockPath;
    double timeBase;
    bool cached;
  } cases[] = {
      {"/dev1/demods/0/sample", "/dev1/clockbase", 1 / 1.8e9, true},
      {"/DEV2/oscs/0/freq", "/DEV2/clockbase", 1 / 1e8, true},
      {"/vq/devices", "/vq/clockbase", 1e-6, true},
      {"/session/x", "/vq/clockbase", 1e-6, true},  // its own cache entry, the same clock
      {"/SESSION/x", "/SESSION/clockbase", 1 / 5e5, true},
      {"/dev3/x", "/dev3/clockbase", 1 / 210e6, false},
      {"/dev4/x", "/dev4/clockbase", 1 / 210e6, false},
      {"/dev5/x", "/dev5/clockbase", 1 / 210e6, false},
      {"/dev6/x", "/dev6/clockbase", 1 / 210e6, false},
      {"/dev7/x", "/dev7/clockbase", 1 / 210e6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = fake.requests(ConnectionFakeServer::GET, c.clockPath).size();
    log.clear();
    EXPECT_EQ(conn->getTimeBase(c.path), c.timeBase);
    EXPECT_EQ(conn->getTimeBase(c.path), c.timeBase);
    EXPECT_EQ(fake.requests(ConnectionFakeServer::GET, c.clockPath).size(), before + (c.cached ? 1 : 2));
    EXPECT_EQ(log.startingWith(logging::warning, "Clock base").size(), c.cached ? 0u : 2u);
  }

  // A device's own path names its clock too.
  EXPECT_EQ(conn->getTimeBase("/dev1"), 1 / 1.8e9);
  EXPECT_EQ(conn->getTimeBase("/DEV2/"), 1 / 1e8);
  for (const char* path : {"/sweep/start", "/dev/x", "dev1/x", "", "/dev1x/y", "/vqx/a", "//dev1/x"}) {
    SCOPED_TRACE(path);
    const std::string failure = failureOf([&] { conn->getTimeBase(path); });
    EXPECT_EQ(failure.rfind(std::string("Could not extract base path from ") + path + ": ", 0), 0u) << failure;
    try {
      conn->getTimeBase(path);
    } catch (const std::exception& e) {
      EXPECT_EQ(apiResultCode(e), std::uint64_t{VQ_RESULT_NOT_FOUND});
    }
  }
}

TEST(ConnectionGet, LowerCasesDropsStreamsAndGivesUpOnASilentNodeAfterTenSeconds) {
  LogRecorder log;
  ConnectionFakeServer fake;
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  fake.setListing("/DEV1/DEMODS/0", "/DEV1/DEMODS/0/RATE\n/DEV1/DEMODS/0/SILENT\n/DEV1/DEMODS/0/ORDER\n");
  fake.setValue("/dev1/demods/0/rate", doubleValue(1674.1));
  fake.setValue("/dev1/demods/0/order", integerValue(4));
  fake.setStreamDuringGets("/DEV1/DEMODS/1/RATE", doubleValue(1));
  auto conn = fake.connect();

  DAQNodeTree tree;
  const auto start = std::chrono::steady_clock::now();
  conn->get("/DEV1/DEMODS/0", tree, 0xFF);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::seconds(10));
  EXPECT_LT(waited, std::chrono::seconds(100)) << "a hang guard: it gives up once";
  ASSERT_EQ(tree.size(), 2u) << "the stream's values are dropped";
  auto rate = std::dynamic_pointer_cast<vqData<CoreDouble>>(tree["/dev1/demods/0/rate"]);
  auto order = std::dynamic_pointer_cast<vqData<CoreInteger>>(tree["/dev1/demods/0/order"]);
  ASSERT_TRUE(rate && order);
  EXPECT_EQ(rate->latestChunk().samples.at(0).value, 1674.1);
  EXPECT_EQ(rate->latestChunk().samples.at(0).timestamp, 1u) << "stamped with the running timestamp";
  EXPECT_EQ(order->latestChunk().samples.at(0).value, 4);
  EXPECT_EQ(rate->getTimeBase(), 1 / 1.8e9);
  EXPECT_EQ(log.count(logging::warning, "Missing nodes during get command. /dev1/demods/0/silent "), 1u);

  // Recursive, absolute, leaves only, and of the caller's flags only "settings only".
  const auto lists = fake.requests(ConnectionFakeServer::LIST, "/DEV1/DEMODS/0");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].afterPath(), (std::vector<std::uint8_t>{15, 0, 0, 0}));

  // A leaf lists nothing and is read itself; its node replaces the stored one.
  const vqNodePtr old = tree["/dev1/demods/0/rate"];
  conn->get("/dev1/demods/0/rate", tree, 0);
  EXPECT_NE(tree["/dev1/demods/0/rate"], old);
  EXPECT_EQ(tree.size(), 2u);
}

TEST(ConnectionPoll, ReportsAsynchronousRepliesAndForgetsExpiredRequests) {
  LogRecorder log;
  ConnectionFakeServer fake;
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  auto conn = fake.connect();

  // Two requests sent 61 s ago, one now.
  const auto tracker = conn->timeTracker();
  tracker->store(tracker->current() - std::int64_t(61) * 1000000000);
  conn->asyncRequests().track(6, "/dev1/demods/0/sample", 1, tracker);
  conn->asyncRequests().track(6, "/dev1/sigouts/0/on", 2, tracker);
  tracker->update();
  conn->asyncRequests().track(3, "/dev1/oscs/0/freq", 5, tracker);
  ASSERT_EQ(conn->asyncRequests().size(), 3u);

  std::vector<std::uint8_t> replies;
  const struct Reply {
    std::uint16_t command, result;
    std::uint32_t tag;
  } sent[] = {{2, 0, 9}, {4, 0x800E, 5}, {3, 0, 5}};
  for (const Reply& r : sent) {
    le::putU64(replies, 100);
    le::putU64(replies, 200);
    le::putU16(replies, r.command);
    le::putU16(replies, r.result);
    le::putU32(replies, r.tag);
  }
  fake.stream("/DEV1/ASYNC", VQ_VALUE_TYPE_ASYNC_REPLY, 3, replies);
  DAQNodeTree tree;
  conn->poll(0.3, 50, tree, 0, 1);

  EXPECT_EQ(log.startingWith(logging::error, "ASYNC: "),
            (std::vector<std::string>{
                "ASYNC: no request tracking with tag=9, cmd=2",
                "ASYNC: cmd=4 in reply with tag=5 does not match cmd=3 in the request with the same tag",
                "ASYNC: got error=32782 reply for request with tag=5, cmd=4, path=/dev1/oscs/0/freq",
                "ASYNC: no request tracking with tag=5, cmd=3",
                "ASYNC: no reply for tag=2 within timeout=60s, cmd=6, path=/dev1/sigouts/0/on - stop tracking",
            }));
  EXPECT_EQ(conn->asyncRequests().size(), 0u);
  auto node = std::dynamic_pointer_cast<vqData<CoreAsyncReply>>(tree["/dev1/async"]);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->latestChunk().samples.size(), 3u);
}

// Tagged requests: numbered from 1, logged under their own bits, sent, and
// kept until the reply with the same tag and command arrives.
TEST(ConnectionAsync, TaggedRequestsAreLoggedSentAndKeptUntilTheirReply) {
  LogRecorder log;
  ConnectionFakeServer fake;
  fake.answerTagged(false);
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  auto conn = fake.connect();
  const std::string logFile = testing::TempDir() + "conn_async_" + std::to_string(::getpid()) + ".txt";
  conn->logOn(logcode::getAsEvent, logFile, 2);

  std::string entry;
  EXPECT_TRUE(conn->asyncGetAsEvent("/dev1/oscs/0/freq"));
  conn->getLastLogEntry(entry);
  EXPECT_TRUE(contains(entry, "/dev1/oscs/0/freq")) << entry;
  EXPECT_TRUE(conn->asyncSubscribe("/dev1/demods/0/sample"));
  conn->getLastLogEntry(entry);
  EXPECT_EQ(entry, "") << "the subscribe bit is outside the mask";
  EXPECT_EQ(conn->asyncRequests().size(), 2u);

  ASSERT_TRUE(fake.server().waitReceived(2, std::chrono::seconds(5)));
  const auto tagOf = [&](std::uint16_t type) {
    const std::vector<FakeMessage> sent = fake.requests(type);
    if (sent.size() != 1) return std::uint32_t(0);
    const std::vector<std::uint8_t> rest = sent[0].afterPath();
    if (rest.size() < 4) return std::uint32_t(0);
    return std::uint32_t(rest[0] | rest[1] << 8 | rest[2] << 16 | std::uint32_t(rest[3]) << 24);
  };
  EXPECT_EQ(tagOf(30), 1u) << "get as event";
  EXPECT_EQ(tagOf(28), 2u) << "subscribe";

  std::vector<std::uint8_t> replies;
  const struct Reply {
    std::uint16_t command;
    std::uint32_t tag;
  } sent[] = {{6, 1}, {4, 2}};
  for (const Reply& r : sent) {
    le::putU64(replies, 100);
    le::putU64(replies, 200);
    le::putU16(replies, r.command);
    le::putU16(replies, 0);
    le::putU32(replies, r.tag);
  }
  fake.stream("/DEV1/ASYNC", VQ_VALUE_TYPE_ASYNC_REPLY, 2, replies);
  DAQNodeTree tree;
  conn->poll(0.3, 50, tree, 0, 1);
  EXPECT_EQ(conn->asyncRequests().size(), 0u);
  EXPECT_TRUE(log.startingWith(logging::error, "ASYNC: ").empty());

  // Without a connection: the connection error naming the path, nothing kept.
  conn->disconnect();
  EXPECT_EQ(statusOf([&] { conn->asyncGetAsEvent("/dev1/oscs/0/freq"); }), VQ_RESULT_CONNECTION);
  EXPECT_TRUE(contains(failureOf([&] { conn->asyncSubscribe("/dev1/x"); }), "/dev1/x"));
  EXPECT_EQ(conn->asyncRequests().size(), 0u);
  std::remove(logFile.c_str());
}

// A get reads the events that come meanwhile and keeps only its own values:
// a reply to a tagged request among them still ends that request, which
// would otherwise wait until it expires (a page's set held until its
// answer, for a minute).
TEST(ConnectionAsync, AReplyThatArrivesDuringAGetEndsItsRequest) {
  LogRecorder log;
  ConnectionFakeServer fake;
  fake.answerTagged(false);
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  fake.setValue("/dev1/oscs/0/freq", doubleValue(5.0));
  auto conn = fake.connect();
  ASSERT_TRUE(conn->asyncGetAsEvent("/dev1/sigouts/0/on"));
  ASSERT_TRUE(fake.server().waitReceived(1, std::chrono::seconds(5)));
  const std::vector<FakeMessage> sent = fake.requests(ConnectionFakeServer::GET_AS_EVENT_TAGGED);
  ASSERT_EQ(sent.size(), 1u);
  fake.replyTo(ConnectionFakeServer::tagOf(sent[0]), ConnectionFakeServer::REPLY_GET_AS_EVENT);
  DAQNodeTree tree;
  conn->get("/dev1/oscs/0/freq", tree, 0);
  EXPECT_EQ(tree.count("/dev1/oscs/0/freq"), 1u);
  EXPECT_EQ(conn->asyncRequests().size(), 0u);
  EXPECT_TRUE(log.startingWith(logging::error, "ASYNC: ").empty());
}

// A watched get is answered by the value its node took last before the
// reply, as its exact text; a value of the node after the reply (another
// client's change in the same push, or later) overtakes the answer, and the
// answer says so instead of passing that value off as its own.
TEST(ConnectionAsync, AWatchedGetNamesTheValueThatAnsweredItAndWhetherAnotherCameAfter) {
  ConnectionFakeServer fake;
  fake.answerTagged(false);
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  auto conn = fake.connect();
  const struct Case {
    const char* path = nullptr;
    FakeValue answer;
    const char* text = nullptr;
    // Another client's value after the reply, or none.
    FakeValue later;
  } cases[] = {
      {"/dev1/oscs/0/freq", doubleValue(2.5), "2.5", FakeValue()},
      {"/dev1/oscs/0/freq", doubleValue(0.1), "0.10000000000000001", doubleValue(7.0)},
      {"/dev1/scopes/0/trigpredelay", integerValue(9223372036854775807LL), "9223372036854775807", FakeValue()},
      {"/dev1/scopes/0/trigpredelay", integerValue(-2147483648LL), "-2147483648", integerValue(7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.text);
    const std::uint32_t tag = conn->watchedGetAsEvent(c.path);
    ASSERT_NE(tag, 0u);
    std::string upper = c.path;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    fake.stream(upper, c.answer.valueType, 1, c.answer.bytes);
    fake.replyTo(tag, ConnectionFakeServer::REPLY_GET_AS_EVENT);
    const bool overtaken = !c.later.bytes.empty();
    if (overtaken) fake.stream(upper, c.later.valueType, 1, c.later.bytes);
    DAQNodeTree tree;
    for (int k = 0; k < 50 && !conn->awaitedAnswers().empty(); ++k) conn->poll(0.1, 50, tree, 0, 1);
    // The later value may come with the next poll.
    conn->poll(0.2, 50, tree, 0, 1);
    const DAQConnection::WatchedReply reply = conn->takeAnswer(tag);
    EXPECT_EQ(reply.state, WatchedAnswer_enum::value);
    EXPECT_EQ(reply.value, c.text);
    EXPECT_EQ(reply.overtaken, overtaken);
    EXPECT_EQ(conn->takeAnswer(tag).state, WatchedAnswer_enum::none) << "told once";
  }
}

// A line composed by another writer goes to the log like the connection's
// own: after the header, not while suspended, whatever the mask.
TEST(ConnectionLog, TakesLinesComposedElsewhere) {
  ConnectionFakeServer fake;
  auto conn = fake.connect();
  const std::string logFile = testing::TempDir() + "conn_lines_" + std::to_string(::getpid()) + ".m";
  conn->logOn(logcode::sync, logFile, 1);
  conn->suspendApiLogging();
  conn->logLine("h.set('sweep/start', 1000);");
  std::string entry;
  conn->getLastLogEntry(entry);
  EXPECT_EQ(entry, "");
  conn->resumeApiLogging();
  conn->logLine("h.set('sweep/start', 1000);");
  conn->getLastLogEntry(entry);
  EXPECT_EQ(entry, "h.set('sweep/start', 1000);");
  conn->logOff();

  std::ifstream in(logFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u) << "the header comes first";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "h.set('sweep/start', 1000);"), 1);
  EXPECT_EQ(lines.back(), "h.set('sweep/start', 1000);");
  std::remove(logFile.c_str());
}

// A single poll: a node of its own, its time base from the path as the
// server wrote it, and values without timestamps stamped from the demodulator
// samples seen before.
TEST(ConnectionPoll, PollEventReturnsOneNodePerEvent) {
  ConnectionFakeServer fake;
  fake.setValue("/DEV1/clockbase", doubleValue(1.8e9));
  auto conn = fake.connect();
  fake.stream("/DEV1/DEMODS/0/SAMPLE", VQ_VALUE_TYPE_DEMOD_SAMPLE, 5, demodRecords(1000, 16, 5));
  auto demod = std::dynamic_pointer_cast<vqData<vqDemodSample>>(conn->pollEvent(2000));
  ASSERT_TRUE(demod);
  EXPECT_EQ(demod->size(), 1u);
  EXPECT_EQ(demod->latestChunk().samples.size(), 5u);
  EXPECT_EQ(demod->getTimeBase(), 1 / 1.8e9);
  EXPECT_EQ(fake.requests(ConnectionFakeServer::GET, "/DEV1/clockbase").size(), 1u);

  fake.stream("/DEV1/OSCS/0/FREQ", VQ_VALUE_TYPE_DOUBLE_DATA, 1, doubleValue(3.5).bytes);
  auto value = std::dynamic_pointer_cast<vqData<CoreDouble>>(conn->pollEvent(2000));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->latestChunk().samples.at(0).value, 3.5);
  EXPECT_EQ(value->latestChunk().samples.at(0).timestamp, 1000u + 4 * 16);

  EXPECT_TRUE(std::dynamic_pointer_cast<vqNodeNone>(conn->pollEvent(0)));
}

TEST(ConnectionPoll, RefusesAValueTypeNoNodeKindHolds) {
  ConnectionFakeServer fake;
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  auto conn = fake.connect();
  const std::vector<std::uint8_t> value(8, 1);
  fake.stream("/dev1/odd", 9, 1, value);
  DAQNodeTree tree;
  EXPECT_EQ(failureOf([&] { conn->poll(2, 100, tree, 0, 1); }), "Unknown event type.");
  EXPECT_TRUE(tree.empty()) << "no empty entry stays behind";
  fake.stream("/dev1/odd", 9, 1, value);
  EXPECT_EQ(failureOf([&] { conn->pollEvent(2000); }), "Unknown event type.");
  EXPECT_TRUE(std::dynamic_pointer_cast<vqNodeNone>(conn->pollEvent(0))) << "nothing more came";
}

TEST(ConnectionPoll, RefusesBadArgumentsBeforePolling) {
  ConnectionFakeServer fake;
  auto open = fake.connect();
  DAQConnection closed("127.0.0.1", fake.port(), VQ_API_VERSION_5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    DAQConnection* conn;
    double duration;
    std::int64_t timeout;
    std::size_t chunks;
    const char* message;
  } cases[] = {
      {open.get(), 0, 10, 1, "Recording time must be positive."},
      {open.get(), -1, 10, 1, "Recording time must be positive."},
      {open.get(), nan, 10, 1, "Recording time must be positive."},
      {open.get(), 60, -1, 1, "Poll time-out -1 ms lies outside 0 to 2147483647 ms."},
      {open.get(), 60, 2147483648LL, 1, "Poll time-out 2147483648 ms lies outside 0 to 2147483647 ms."},
      {open.get(), 60, 10, 0, "A node without a chunk cannot take data: poll needs at least one chunk."},
      {&closed, 0, 10, 1, "VQAPIException with status code: 32780. "},
  };
  for (const Case& c : cases) {
    DAQNodeTree tree;
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = failureOf([&] { c.conn->poll(c.duration, c.timeout, tree, 0, c.chunks); });
    EXPECT_EQ(failure.substr(0, std::string(c.message).size()), c.message);
    // A poll would have run its 60 s; the bound is far from that and from 0.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "nothing was polled";
  }
  EXPECT_EQ(failureOf([&] { open->pollEvent(-5); }), "Poll time-out -5 ms lies outside 0 to 2147483647 ms.");

  // Below one microsecond nothing is polled, and the call returns normally.
  DAQNodeTree tree;
  open->poll(1e-7, 1000, tree, 0, 1);
  EXPECT_TRUE(tree.empty());
}

// Values without timestamps take the running timestamp, which the
// demodulator samples drive.
TEST(ConnectionPoll, StampsValuesWithoutTimestamps) {
  struct Event {
    const char* path;
    std::uint16_t valueType;
    std::vector<std::uint8_t> bytes;
  };
  auto d = [](double v) { return doubleValue(v).bytes; };
  std::vector<std::uint8_t> timedDouble;
  le::putU64(timedDouble, 7777);
  le::putF64(timedDouble, 2.5);
  const std::uint64_t lastDemod = 1000 + 4 * 16;
  // A scope shot of API level 1: a 24-byte head without a timestamp, then
  // its 16-bit samples.
  std::vector<std::uint8_t> shot;
  le::putF64(shot, 1e-6);
  for (std::uint32_t word : {0u, 0u, 0u, 4u}) le::putU32(shot, word);
  for (int i = 0; i < 4; ++i) le::putU16(shot, std::uint16_t(i));
  const struct Case {
    const char* what;
    std::vector<Event> events;
    const char* node;  // whose sample stamps are checked
    std::vector<std::uint64_t> stamps;
    bool inversion;
  } cases[] = {
      {"a repeated value gets the next stamp",
       {{"/dev1/a", 1, d(1)}, {"/dev1/a", 1, d(2)}, {"/dev1/a", 1, d(3)}},
       "/dev1/a",
       {1, 2, 3},
       false},
      {"a value after demodulator samples takes their last timestamp",
       {{"/dev1/a", 1, d(1)}, {"/dev1/s", 3, demodRecords(1000, 16, 5)}, {"/dev1/a", 1, d(2)}},
       "/dev1/a",
       {1, lastDemod},
       false},
      {"other timestamped values leave the running timestamp alone",
       {{"/dev1/t", 32, timedDouble}, {"/dev1/a", 1, d(1)}},
       "/dev1/a",
       {1},
       false},
      {"a node ahead of the running timestamp is stamped all the same",
       {{"/dev1/late", 1, d(1)}},
       "/dev1/late",
       {1},
       true},
      // Its append sets the node's timestamp to 0: the stamp before it counts.
      {"a repeated scope shot without timestamp gets the next stamp",
       {{"/dev1/scopes/0/wave", 4, shot}, {"/dev1/scopes/0/wave", 4, shot}, {"/dev1/scopes/0/wave", 4, shot}},
       "/dev1/scopes/0/wave",
       {1, 2, 3},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogRecorder log;
    ConnectionFakeServer fake;
    fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
    auto conn = fake.connect();
    DAQNodeTree tree;
    // A node the caller brought, already stamped later than anything polled.
    auto late = std::make_shared<vqData<CoreDouble>>(false);
    late->resize(1);
    late->setNodeLastTimeStamp(500);
    tree["/dev1/late"] = late;
    for (const Event& e : c.events) {
      // One event per poll call: the running timestamp moves between them.
      fake.stream(e.path, e.valueType, e.valueType == 3 ? 5 : 1, e.bytes);
      conn->poll(0.15, 20, tree, 0, 1);
    }
    std::vector<std::uint64_t> stamps;
    if (auto shots = std::dynamic_pointer_cast<vqData<vqScopeWave>>(tree[c.node])) {
      for (const vqScopeWave& s : shots->latestChunk().samples) stamps.push_back(s.timestamp);
    } else {
      auto node = std::dynamic_pointer_cast<vqData<CoreDouble>>(tree[c.node]);
      ASSERT_TRUE(node);
      for (const CoreDouble& s : node->latestChunk().samples) stamps.push_back(s.timestamp);
    }
    EXPECT_EQ(stamps, c.stamps);
    EXPECT_EQ(log.count(logging::status, std::string("Timestamp inversion on path ") + c.node), c.inversion ? 1u : 0u);
    EXPECT_EQ(late->getTimeBase(), kDefaultTimeBase) << "a node the tree held keeps its settings";
  }
}

TEST(ConnectionValues, ByteValuesAreNeverCut) {
  ConnectionFakeServer fake;
  fake.setValue("/dev1/big", byteValue(std::string(70000, 'x')));
  fake.setValue("/dev1/small", byteValue("abc"));
  auto conn = fake.connect();

  std::vector<std::uint8_t> bytes{'>'};
  conn->getByte("/dev1/small", bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ">abc") << "appended";
  EXPECT_EQ(statusOf([&] { conn->getByte("/dev1/big", bytes); }), VQ_RESULT_LENGTH);
  EXPECT_TRUE(contains(failureOf([&] { conn->getByte("/dev1/big", bytes); }), "/dev1/big"));
  EXPECT_EQ(bytes.size(), 4u);

  const std::vector<std::uint8_t> large(65537, 'y');
  EXPECT_EQ(statusOf([&] { conn->setByte("/dev1/big", large.data(), large.size()); }), VQ_RESULT_LENGTH);
  EXPECT_TRUE(contains(failureOf([&] { conn->setByte("/dev1/big", large.data(), large.size()); }), "/dev1/big"));
  EXPECT_TRUE(fake.requests(9).empty()) << "nothing was sent";
}

TEST(ConnectionLife, ConnectsOnceAndStartsOverAfterDisconnect) {
  ConnectionFakeServer fake;
  DAQConnection conn("127.0.0.1", fake.port(), VQ_API_VERSION_5);
  conn.disconnect();  // never connected: nothing to release
  EXPECT_FALSE(conn.isConnected());
  conn.connect();
  conn.connect();
  EXPECT_TRUE(conn.isConnected());
  EXPECT_EQ(conn.getConnectionAPILevel(), VQ_API_VERSION_5);
  conn.disconnect();
  EXPECT_FALSE(conn.isConnected());
  EXPECT_EQ(statusOf([&] { conn.getDouble("/dev1/x"); }), VQ_RESULT_CONNECTION);
  conn.connect();
  ASSERT_TRUE(fake.server().waitConnected(std::chrono::seconds(5)));
  EXPECT_EQ(fake.server().clientLines().size(), 2u) << "one connection per connect that was needed";

  // Nobody listens: the connect fails, and the next one tries again.
  DAQConnection refused("127.0.0.1", freeLoopbackPort(), VQ_API_VERSION_5);
  EXPECT_NE(statusOf([&] { refused.connect(); }), 0u);
  EXPECT_NE(statusOf([&] { refused.connect(); }), 0u);
  EXPECT_FALSE(refused.isConnected());

  // A port the C API's 16 bits cannot carry is refused, not wrapped.
  DAQConnection wide("127.0.0.1", 65536 + fake.port(), VQ_API_VERSION_5);
  EXPECT_TRUE(contains(failureOf([&] { wide.connect(); }), "and port " + std::to_string(65536 + fake.port())));
  EXPECT_FALSE(wide.isConnected());
}

// After the server dropped it, a connection comes back with what it had
// subscribed and not unsubscribed, each single path asked for its value
// again; a disconnect forgets the subscriptions.
TEST(ConnectionLife, AReconnectionSubscribesAgainWhatWasSubscribed) {
  ConnectionFakeServer fake;
  auto conn = fake.connect();
  conn->subscribe("/dev1/status/*");
  EXPECT_TRUE(conn->asyncSubscribe("/dev1/oscs/0/freq"));
  conn->subscribe("/dev1/gone");
  conn->unsubscribe("/dev1/gone");
  ASSERT_TRUE(fake.server().waitReceived(4, std::chrono::seconds(5)));
  const auto pathsSince = [&](std::size_t first, std::uint16_t type) {
    std::vector<std::string> paths;
    const std::vector<FakeMessage> all = fake.server().received();
    for (std::size_t i = first; i < all.size(); ++i) {
      if (all[i].type == type) paths.push_back(all[i].path());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
  };

  std::size_t mark = fake.server().received().size();
  conn->reconnect();
  EXPECT_TRUE(conn->isConnected());
  conn->resubscribe();
  // Answered: what the reconnection sent has arrived by then.
  conn->subscribe("/dev1/marker");
  const std::vector<std::string> expected = {"/dev1/oscs/0/freq", "/dev1/status/*"};
  EXPECT_EQ(pathsSince(mark, 28), expected) << "subscribed again, tagged";
  EXPECT_EQ(pathsSince(mark, 30), std::vector<std::string>{"/dev1/oscs/0/freq"}) << "asked for its value";
  EXPECT_EQ(fake.server().clientLines().size(), 2u) << "on a new connection";

  // A disconnect forgets the subscriptions.
  conn->disconnect();
  conn->connect();
  mark = fake.server().received().size();
  conn->reconnect();
  conn->resubscribe();
  conn->subscribe("/dev1/marker");
  EXPECT_EQ(pathsSince(mark, 28), std::vector<std::string>());
  EXPECT_EQ(pathsSince(mark, 11), std::vector<std::string>{"/dev1/marker"});

  // Nobody listens: the reconnection fails and leaves the connection closed.
  DAQConnection refused("127.0.0.1", freeLoopbackPort(), VQ_API_VERSION_5);
  EXPECT_NE(statusOf([&] { refused.reconnect(); }), 0u);
  EXPECT_FALSE(refused.isConnected());
}

// A view opened while the data server is away subscribes its paths on a
// connection that cannot tell the server: the reconnection that succeeds
// subscribes them with the rest, and leaves out one given up meanwhile.
TEST(ConnectionLife, WhatIsSubscribedWhileTheServerIsAwayIsSubscribedWhenItReturns) {
  // A port of its own, which the data server started again binds too.
  const std::uint16_t port = freeLoopbackPort();
  auto first = std::make_unique<ConnectionFakeServer>(port);
  auto conn = first->connect();
  EXPECT_TRUE(conn->asyncSubscribe("/dev1/oscs/0/freq"));
  conn->subscribe("/dev1/status/*");
  ASSERT_TRUE(first->server().waitReceived(2, std::chrono::seconds(5)));
  first.reset();
  EXPECT_NE(statusOf([&] { conn->reconnect(); }), 0u) << "nobody listens";
  ASSERT_FALSE(conn->isConnected());

  EXPECT_NE(statusOf([&] { conn->asyncSubscribe("/dev1/demods/0/sample"); }), 0u) << "the server is not told";
  EXPECT_NE(statusOf([&] { conn->subscribe("/dev1/demods/1/sample"); }), 0u);
  EXPECT_NE(statusOf([&] { conn->unsubscribe("/dev1/status/*"); }), 0u);

  ConnectionFakeServer second(port);
  conn->reconnect();
  conn->resubscribe();
  // Answered: what the reconnection sent has arrived by then.
  conn->subscribe("/dev1/marker");
  std::vector<std::string> paths;
  for (const FakeMessage& message : second.server().received()) {
    if (message.type == ConnectionFakeServer::SUBSCRIBE_TAGGED) paths.push_back(message.path());
  }
  std::sort(paths.begin(), paths.end());
  const std::vector<std::string> expected = {"/dev1/demods/0/sample", "/dev1/demods/1/sample", "/dev1/oscs/0/freq"};
  EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace test
}  // namespace norvex
