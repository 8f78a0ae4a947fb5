// The path registry: the handler kind by path and type word, local rules
// (one report per update, one-shot paths, conversions), device paths against
// a scripted data server (one subscription per path, values from the polled
// data by time stamp), and a walk that survives callbacks changing the map.

#include "DataServerProcess.hpp"
#include "LittleEndian.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "SubscriptionHandlers.hpp"
#include "VQAPIException.hpp"

#include <boost/lexical_cast.hpp>

#include <cctype>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

namespace norvex {
namespace test {
namespace {

template <typename T>
std::shared_ptr<vqData<T>> nodeWith(tickType timestamp, const T& sample) {
  auto node = std::make_shared<vqData<T>>(true);
  node->chunks().push_back(std::make_shared<vqDataChunk<T>>());
  node->chunks().back()->timestamp = timestamp;
  node->chunks().back()->samples.push_back(sample);
  return node;
}

// The tags of the tagged gets as event of `path` the scripted server has
// received, once it has `count` of them; fewer if they do not come.
std::vector<std::uint32_t> taggedGets(ConnectionFakeServer& fake, const std::string& path, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::uint32_t> tags;
  for (;;) {
    tags.clear();
    for (const FakeMessage& m : fake.requests(ConnectionFakeServer::GET_AS_EVENT_TAGGED, path)) {
      tags.push_back(ConnectionFakeServer::tagOf(m));
    }
    if (tags.size() >= count || std::chrono::steady_clock::now() >= deadline) return tags;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// An integer field of `path` on a session of a scripted server that leaves
// the tagged requests to the test, its handler made with the value 0.
struct ScriptedField {
  explicit ScriptedField(const std::string& path) : s(fake.port()) {
    fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
    fake.answerTagged(false);
    s.connection.connect();
    field = std::make_shared<Recorder>(&s.context, "int");
    field->addPath(path);
    field->activateSubscriptions();
    s.paths.init(path, std::int64_t(0));
  }
  ConnectionFakeServer fake;
  PageSession s;
  std::shared_ptr<Recorder> field;
};

// Polls the session's tree until the reply to `tag` is in.
bool pollUntilReplied(PageSession& s, std::uint32_t tag) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (s.connection.asyncRequests().tracks(tag) && std::chrono::steady_clock::now() < deadline) {
    s.connection.poll(0.01, 10, s.pollTree, 0, 1);
  }
  return !s.connection.asyncRequests().tracks(tag);
}

// An integer value pushed by the scripted server under the upper-case
// `path`, as the data server pushes the answer to a get.
void pushInteger(ConnectionFakeServer& fake, const std::string& path, CoreInteger value) {
  std::vector<std::uint8_t> bytes;
  le::putU64(bytes, value.timestamp);
  le::putI64(bytes, value.value);
  std::string upper = path;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  fake.stream(upper, VQ_VALUE_TYPE_INTEGER_DATA_TS, 1, bytes);
}

TEST(PathRegistry, HandlerKindByPathAndTypeWord) {
  LogRecorder log;
  PageSession s;
  const struct Case {
    const char* path;
    const char* type;
    const std::type_info& kind;
  } cases[] = {
      {"/local/a", "double", typeid(SubscriptionHandlerLocalDouble)},
      {"/local/b", "bool", typeid(SubscriptionHandlerLocalInt)},
      {"/local/c", "threadSync", typeid(SubscriptionHandlerLocalThreadSync)},
      {"/local/d", "none", typeid(SubscriptionHandlerLocalString)},
      {"/dev1/x", "int", typeid(SubscriptionHandlerNodeInt)},
      {"/dev1/y", "threadSync", typeid(SubscriptionHandlerNodeString)},
      {"/Local/e", "double", typeid(SubscriptionHandlerNodeDouble)},
  };
  for (const Case& c : cases) {
    const SubscriptionHandlerPtr handler = s.paths.addHandler(c.path, c.type);
    ASSERT_TRUE(handler) << c.path;
    const SubscriptionHandlerBase& made = *handler;
    EXPECT_EQ(typeid(made), c.kind) << c.path;
    EXPECT_EQ(s.paths.addHandler(c.path, "string"), handler) << "the class stays";
  }
  EXPECT_FALSE(s.paths.addHandler("/module/tab3/sweep", "int"));
  EXPECT_FALSE(s.paths.addHandler("/module/tab3/sweep/", "int"));
  EXPECT_EQ(log.startingWith(logging::error, ""),
            (std::vector<std::string>{"Illegal module path '/module/tab3/sweep'.",
                                      "Module with module path '/module/tab3/sweep' is not yet registered."}));
}

TEST(PathRegistry, LocalRules) {
  LogRecorder log;
  PageSession s;
  auto pulse = std::make_shared<Recorder>(&s.context, "int");
  pulse->addPath("/local/triggered");
  pulse->activateSubscriptions();
  s.paths.init("/local/triggered", std::int64_t(0));
  s.paths.setAutoReset("/local/triggered");
  s.paths.setAutoReset("/local/nothing");
  s.update();
  pulse->calls.clear();
  // A one-shot path: the value, then its first value again, then nothing.
  s.paths.set("/local/triggered", std::int64_t(1));
  std::vector<std::int64_t> seen;
  pulse->onChange = [&](const std::string& path) { seen.push_back(s.paths.getInt(path)); };
  for (int n = 0; n < 3; ++n) s.update();
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 0}));

  // A set of the value held still reports; setIfChanged does not.
  seen.clear();
  s.paths.set("/local/triggered", std::int64_t(0));
  s.update();
  s.paths.setIfChanged("/local/triggered", std::int64_t(0));
  s.update();
  EXPECT_EQ(seen.size(), 1u);

  // Text that is no integer: a warning, the old value reported again.
  s.paths.set("/local/triggered", std::string("12x"));
  s.update();
  EXPECT_EQ(seen.back(), 0);
  EXPECT_EQ(log.startingWith(logging::warning, "Ignored invalid integer"),
            std::vector<std::string>{"Ignored invalid integer input on path /local/triggered"});

  auto d = std::make_shared<Recorder>(&s.context, "double");
  d->addPath("/local/d");
  d->activateSubscriptions();
  s.paths.init("/local/d", 2.5);
  s.paths.init("/local/d", 9.0);
  EXPECT_EQ(s.paths.getDouble("/local/d"), 2.5) << "a local path takes its first initial value";
  s.paths.findHandler("/local/d")->setInt(5, true);
  EXPECT_EQ(s.paths.getDouble("/local/d"), 5.0) << "an integer init overwrites a double";
  EXPECT_THROW(s.paths.set("/local/d", std::string("abc")), boost::bad_lexical_cast);
  EXPECT_EQ(s.paths.getString("/local/d"), "5");
  s.paths.set("/local/d", 0.1);
  EXPECT_EQ(s.paths.getString("/local/d"), "0.10000000000000001");

  // NaN and infinities through setIfChanged: a NaN held moves, a NaN or an
  // infinity offered does not.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.paths.set("/local/d", nan);
  s.paths.setIfChanged("/local/d", 3.0);
  EXPECT_EQ(s.paths.getDouble("/local/d"), 3.0);
  s.paths.setIfChanged("/local/d", nan);
  s.paths.setIfChanged("/local/d", std::numeric_limits<double>::infinity());
  EXPECT_EQ(s.paths.getDouble("/local/d"), 3.0);
  s.paths.set("/local/d", nan);
  s.paths.setIfChanged("/local/d", nan);
  EXPECT_TRUE(std::isnan(s.paths.getDouble("/local/d")));
  EXPECT_EQ(s.paths.getString("/local/d"), "nan");
}

// Sets of a local path between two updates report once, with the last
// value; a one-shot path that holds NaN, as its first value did, never
// counts as back at rest and reports at every update.
TEST(PathRegistry, ALocalPathReportsOncePerUpdate) {
  PageSession s;
  auto recorder = std::make_shared<Recorder>(&s.context, "double");
  recorder->addPath("/local/twice");
  recorder->addPath("/local/nan");
  recorder->activateSubscriptions();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.paths.init("/local/twice", 0.0);
  s.paths.init("/local/nan", nan);
  s.paths.setAutoReset("/local/nan");
  s.update();
  std::map<std::string, std::vector<std::string>> seen;
  recorder->onChange = [&](const std::string& path) { seen[path].push_back(s.paths.getString(path)); };

  s.paths.set("/local/twice", 1.0);
  s.paths.set("/local/twice", 2.0);
  for (int n = 0; n < 3; ++n) s.update();
  EXPECT_EQ(seen["/local/twice"], std::vector<std::string>{"2"});
  EXPECT_EQ(seen["/local/nan"], (std::vector<std::string>{"nan", "nan", "nan"}));
}

TEST(PathRegistry, DevicePathsFollowThePolledData) {
  LogRecorder log;
  ConnectionFakeServer fake;
  fake.setValue("/dev1/clockbase", doubleValue(1.8e9));
  PageSession s(fake.port());
  s.connection.connect();
  auto first = std::make_shared<Recorder>(&s.context, "double");
  auto second = std::make_shared<Recorder>(&s.context, "double");
  for (const auto& r : {first, second}) {
    r->addPath("/dev1/oscs/0/freq");
    r->activateSubscriptions();
    s.paths.init("/dev1/oscs/0/freq", 1.0);
  }
  ASSERT_TRUE(fake.server().waitReceived(3, std::chrono::seconds(5)));
  EXPECT_EQ(fake.requests(28).size(), 1u) << "one subscription for both";
  s.update();
  EXPECT_EQ(first->calls.size() + second->calls.size(), 2u) << "the second init marks the handler";

  // A device value arrives with a newer time stamp only.
  s.pollTree["/dev1/oscs/0/freq"] = nodeWith(5, CoreDouble{5, 999.5});
  s.update();
  EXPECT_EQ(first->calls.size(), 2u);
  EXPECT_EQ(s.paths.getDouble("/dev1/oscs/0/freq"), 999.5);
  s.update();
  EXPECT_EQ(first->calls.size(), 2u) << "no newer time stamp";

  // A set stores at once, goes to the device and calls nobody until the
  // device's answer arrives; the subscribers then see the device's value.
  auto name = std::make_shared<Recorder>(&s.context, "string");
  name->addPath("/dev1/system/name");
  name->activateSubscriptions();
  s.paths.set("/dev1/system/name", std::string("typed"));
  EXPECT_EQ(s.paths.getString("/dev1/system/name"), "typed");
  s.update();
  EXPECT_TRUE(name->calls.empty());
  ASSERT_TRUE(fake.server().waitReceived(6, std::chrono::seconds(5)));
  EXPECT_EQ(fake.requests(ConnectionFakeServer::SET_BYTES, "/dev1/system/name").size(), 1u);
  ASSERT_EQ(s.takeAnswers(), std::vector<std::string>{});
  s.pollTree["/dev1/system/name"] = nodeWith(9, std::string("stored"));
  s.update();
  EXPECT_EQ(name->calls.size(), 1u);
  EXPECT_EQ(s.paths.getString("/dev1/system/name"), "stored");

  // Integer data on a double path; DIO bits on an integer path.
  s.pollTree["/dev1/oscs/0/freq"] = nodeWith(6, CoreInteger{6, 7});
  s.update();
  EXPECT_EQ(s.paths.getDouble("/dev1/oscs/0/freq"), 7.0);
  EXPECT_EQ(log.startingWith(logging::warning, "Data type mismatch").size(), 1u);
  auto dio = std::make_shared<Recorder>(&s.context, "int");
  dio->addPath("/dev1/dios/0/input");
  dio->activateSubscriptions();
  vqDioSample bits;
  bits.timestamp = 3;
  bits.bits = 0xFFFFFFF0u;
  s.pollTree["/dev1/dios/0/input"] = nodeWith(3, bits);
  s.update();
  EXPECT_EQ(s.paths.getInt("/dev1/dios/0/input"), 0xFFFFFFF0ll);

  // A node without chunks counts as no entry.
  auto mixed = std::make_shared<Recorder>(&s.context, "double");
  mixed->addPath("/DEV1/OSCS/1/FREQ");
  mixed->activateSubscriptions();
  s.pollTree["/DEV1/OSCS/1/FREQ"] = std::make_shared<vqData<CoreDouble>>(true);
  s.update();
  EXPECT_TRUE(mixed->calls.empty());

  // The path is unsubscribed when its last subscriber is gone and an update
  // has passed.
  first.reset();
  second.reset();
  s.update();
  EXPECT_TRUE(s.paths.findHandler("/dev1/oscs/0/freq")) << "noticed now";
  s.update();
  EXPECT_FALSE(s.paths.findHandler("/dev1/oscs/0/freq"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (fake.requests(ConnectionFakeServer::UNSUBSCRIBE, "/dev1/oscs/0/freq").empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(fake.requests(ConnectionFakeServer::UNSUBSCRIBE, "/dev1/oscs/0/freq").size(), 1u);

  // Without a connection the handler is made all the same.
  s.connection.disconnect();
  auto offline = std::make_shared<Recorder>(&s.context, "double");
  offline->addPath("/dev1/sigouts/0/on");
  offline->activateSubscriptions();
  EXPECT_TRUE(s.paths.findHandler("/dev1/sigouts/0/on"));
  EXPECT_FALSE(log.startingWith(logging::debug, "Ignored error during subscribing of node").empty());
  s.paths.set("/dev1/sigouts/0/on", 1.0);
  EXPECT_EQ(log.startingWith(logging::warning, "Ignored error during setDouble of node"),
            std::vector<std::string>{"Ignored error during setDouble of node /dev1/sigouts/0/on"});
}

// A node that never changes (the clock base, a read-only property) comes
// stamped 0: its value reaches the subscribers at the first update that
// finds it, and only once.
// A view opened while the data server is away subscribes when it returns;
// one that ended meanwhile does not.
TEST(PathRegistry, AHandlerMadeWhileTheDataServerIsAwaySubscribesWhenItReturns) {
  const std::uint16_t port = freeLoopbackPort();
  auto first = std::make_unique<ConnectionFakeServer>(port);
  PageSession s(port);
  s.connection.connect();
  first.reset();
  EXPECT_NE(failureOf([&] { s.connection.reconnect(); }), "no failure") << "nobody listens";

  auto opened = std::make_shared<Recorder>(&s.context, "double");
  opened->addPath("/dev1/demods/0/rate");
  opened->activateSubscriptions();
  auto closed = std::make_shared<Recorder>(&s.context, "double");
  closed->addPath("/dev1/demods/1/rate");
  closed->activateSubscriptions();
  closed->deactivateSubscriptions();

  ConnectionFakeServer second(port);
  s.connection.reconnect();
  s.connection.resubscribe();
  s.connection.subscribe("/dev1/marker");  // answered: what went before has arrived
  std::vector<std::string> paths;
  for (const FakeMessage& message : second.requests(ConnectionFakeServer::SUBSCRIBE_TAGGED)) {
    paths.push_back(message.path());
  }
  EXPECT_EQ(paths, std::vector<std::string>{"/dev1/demods/0/rate"});
}

TEST(PathRegistry, AValueStampedZeroReachesItsSubscribersOnce) {
  ConnectionFakeServer fake;
  PageSession s(fake.port());
  s.connection.connect();
  auto clock = std::make_shared<Recorder>(&s.context, "double");
  auto type = std::make_shared<Recorder>(&s.context, "string");
  const std::pair<std::shared_ptr<Recorder>, const char*> fields[] = {{clock, "/dev1/clockbase"},
                                                                      {type, "/dev1/features/devtype"}};
  for (const auto& [field, path] : fields) {
    field->addPath(path);
    field->activateSubscriptions();
  }
  s.paths.init("/dev1/clockbase", 0.0);
  s.paths.init("/dev1/features/devtype", std::string());
  s.update();
  EXPECT_TRUE(clock->calls.empty() && type->calls.empty()) << "nothing polled yet";

  s.pollTree["/dev1/clockbase"] = nodeWith(0, CoreDouble{0, 1.8e9});
  s.pollTree["/dev1/features/devtype"] = nodeWith(0, std::string("QMBLI"));
  s.update();
  EXPECT_EQ(clock->calls.size(), 1u);
  EXPECT_EQ(type->calls.size(), 1u);
  EXPECT_EQ(s.paths.getDouble("/dev1/clockbase"), 1.8e9);
  EXPECT_EQ(s.paths.getString("/dev1/features/devtype"), "QMBLI");
  s.update();
  s.pollTree["/dev1/clockbase"] = nodeWith(0, CoreDouble{0, 1.8e9});
  s.update();
  EXPECT_EQ(clock->calls.size(), 1u) << "the same stamp again is no news";
  EXPECT_EQ(type->calls.size(), 1u);
}

// A value asked before the page's own set (the subscription's first get)
// can come after the set: the set value stands until the answer to the get
// that follows the set is in, and that answer is shown then, whatever its
// stamp; a reply that brought no value leaves the set value, which a mark
// (another page object's init) does not read back over either. A scope's
// Run sent as its view appears was undone so.
TEST(PathRegistry, AnAnswerAskedBeforeASetLeavesTheSetValue) {
  const std::string path = "/dev1/scopes/0/enable";
  const struct {
    const char* what;
    bool answered;
    CoreInteger answer;
    std::uint16_t result;
    std::int64_t shown;
  } cases[] = {
      {"taken", true, {200, 1}, 0, 1},
      {"refused by the device: the old value at its old stamp", true, {100, 0}, 0, 0},
      {"the get refused: no value", false, {}, ConnectionFakeServer::REPLY_FAILURE, 1},
      {"a reply after no value of its own", false, {}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedField scripted(path);
    ConnectionFakeServer& fake = scripted.fake;
    PageSession& s = scripted.s;
    const std::shared_ptr<Recorder>& field = scripted.field;
    s.update();
    field->calls.clear();

    s.paths.set(path, std::int64_t(1));
    // The subscription's get, the first init's and the set's.
    std::vector<std::uint32_t> gets = taggedGets(fake, path, 3);
    ASSERT_EQ(gets.size(), 3u);
    const std::uint32_t setsGet = gets.back();
    gets.pop_back();

    // The earlier gets' answers: the scope as it was before the set.
    for (const std::uint32_t tag : gets) {
      pushInteger(fake, path, CoreInteger{100, 0});
      fake.replyTo(tag, ConnectionFakeServer::REPLY_GET_AS_EVENT);
      ASSERT_TRUE(pollUntilReplied(s, tag));
    }
    s.update();
    EXPECT_EQ(s.paths.getInt(path), 1);
    EXPECT_TRUE(field->calls.empty());

    // The answer to the set's get: its value, then the tagged reply, which
    // names the stamp of that value.
    if (c.answered) pushInteger(fake, path, c.answer);
    fake.replyTo(setsGet, ConnectionFakeServer::REPLY_GET_AS_EVENT, c.result, c.answered ? c.answer.timestamp : 200);
    ASSERT_TRUE(pollUntilReplied(s, setsGet));
    s.update();
    EXPECT_EQ(s.paths.getInt(path), c.shown);
    EXPECT_EQ(field->calls, std::vector<std::string>{path});

    auto later = std::make_shared<Recorder>(&s.context, "int");
    later->addPath(path);
    later->activateSubscriptions();
    s.paths.init(path, std::int64_t(0));
    s.update();
    EXPECT_EQ(s.paths.getInt(path), c.shown) << "after another page object's init";
    EXPECT_EQ(later->calls, std::vector<std::string>{path});
  }
}

// The data server pushes a node's samples before the replies they answer:
// two sets answered in one push bring their values (or one value that
// answers both), a change another client made after them, and then the two
// replies. The earlier reply comes after the later set's value, which still
// answers that set: the newest value is shown, not the value set last.
TEST(PathRegistry, TwoSetsAnsweredInOnePushShowTheNewestValue) {
  const std::string path = "/dev1/demods/0/order";
  const struct {
    const char* what;
    std::vector<CoreInteger> pushed;
    tickType firstAnswer;
  } cases[] = {
      {"a value for each set", {{150, 2}, {160, 3}, {170, 5}}, 150},
      {"one value answers both", {{160, 3}, {170, 5}}, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedField scripted(path);
    ConnectionFakeServer& fake = scripted.fake;
    PageSession& s = scripted.s;
    const std::shared_ptr<Recorder>& field = scripted.field;
    // The subscription's get and the init's, answered before anything is set.
    for (const std::uint32_t tag : taggedGets(fake, path, 2)) {
      pushInteger(fake, path, CoreInteger{100, 1});
      fake.replyTo(tag, ConnectionFakeServer::REPLY_GET_AS_EVENT, 0, 100);
      ASSERT_TRUE(pollUntilReplied(s, tag));
    }
    s.update();
    ASSERT_EQ(s.paths.getInt(path), 1);

    s.paths.set(path, std::int64_t(2));
    s.paths.set(path, std::int64_t(3));
    const std::vector<std::uint32_t> gets = taggedGets(fake, path, 4);
    ASSERT_EQ(gets.size(), 4u);
    s.update();
    field->calls.clear();
    for (const CoreInteger& value : c.pushed) pushInteger(fake, path, value);
    fake.replyTo(gets[2], ConnectionFakeServer::REPLY_GET_AS_EVENT, 0, c.firstAnswer);
    fake.replyTo(gets[3], ConnectionFakeServer::REPLY_GET_AS_EVENT, 0, 160);
    ASSERT_TRUE(pollUntilReplied(s, gets[3]));
    s.update();
    EXPECT_EQ(s.paths.getInt(path), 5);
    EXPECT_EQ(field->calls, std::vector<std::string>{path});
  }
}

// A subscriber that ends without detaching: its entries go at the first walk
// that passes them after it ended, and a handler left empty at the walk
// after that, whenever it ends: between updates, in a callback before or
// behind its paths, or before a walk that a failing subscriber breaks off.
TEST(PathRegistry, ASubscriberThatEndsWithoutDetachingLeavesItsPaths) {
  enum class Ends { betweenUpdates, beforeItsPaths, behindItsPaths, beforeAFailingWalk };
  const struct Case {
    const char* name;
    Ends ends;
    int dropped;  // the update after which its entry is gone from a shared path
    int erased;   // the update after which the handler of its own path is gone
  } cases[] = {
      {"between updates", Ends::betweenUpdates, 1, 2},
      {"in a callback before its paths", Ends::beforeItsPaths, 1, 2},
      {"in a callback behind its paths", Ends::behindItsPaths, 2, 3},
      {"before a walk that fails", Ends::beforeAFailingWalk, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSession s;
    auto ending = std::make_shared<Recorder>(&s.context);
    auto staying = std::make_shared<Recorder>(&s.context);
    auto before = std::make_shared<Recorder>(&s.context);
    auto behind = std::make_shared<Recorder>(&s.context);
    ending->addPaths({"/local/m", "/local/q"});
    staying->addPath("/local/m");
    before->addPath("/local/a");
    behind->addPath("/local/z");
    for (const auto& r : {ending, staying, before, behind}) r->activateSubscriptions();
    s.update();
    const std::weak_ptr<Recorder> watched = ending;
    const auto end = [&ending](const std::string&) { ending.reset(); };
    bool fail = true;
    switch (c.ends) {
      case Ends::betweenUpdates: ending.reset(); break;
      case Ends::beforeItsPaths:
        before->onChange = end;
        s.paths.set("/local/a", std::string("1"));
        break;
      case Ends::behindItsPaths:
        behind->onChange = end;
        s.paths.set("/local/z", std::string("1"));
        break;
      case Ends::beforeAFailingWalk:
        ending.reset();
        before->onChange = [&fail](const std::string&) {
          if (!fail) return;
          fail = false;
          throw std::out_of_range("no such unit");
        };
        s.paths.set("/local/a", std::string("1"));
        break;
    }
    int dropped = 0;
    int erased = 0;
    for (int n = 1; n <= 4; ++n) {
      try {
        s.update();
      } catch (const std::out_of_range&) {
        EXPECT_EQ(c.ends, Ends::beforeAFailingWalk);
      }
      if (dropped == 0 && s.paths.findHandler("/local/m")->subscribers().size() == 1) dropped = n;
      if (erased == 0 && !s.paths.findHandler("/local/q")) erased = n;
    }
    EXPECT_TRUE(watched.expired());
    if (c.ends == Ends::beforeAFailingWalk) {
      EXPECT_FALSE(fail) << "the walk failed once";
    }
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(erased, c.erased);
    EXPECT_TRUE(s.paths.isSubscribed("/local/m"));
  }
}

// Callbacks that add handlers and detach subscribers (erasing entries) while
// the registry walks its handlers.
TEST(PathRegistry, UpdateSurvivesCallbacksChangingTheRegistry) {
  PageSession s;
  std::vector<std::shared_ptr<Recorder>> added;
  auto b = std::make_shared<Recorder>(&s.context);
  auto c = std::make_shared<Recorder>(&s.context);
  auto d = std::make_shared<Recorder>(&s.context);
  for (const auto& [r, path] :
       {std::make_pair(b, "/local/b"), std::make_pair(c, "/local/c"), std::make_pair(d, "/local/d")}) {
    r->addPath(path);
    r->activateSubscriptions();
  }
  b->onChange = [&](const std::string&) {
    c->deactivateSubscriptions();  // erases the next entry
    b->deactivateSubscriptions();  // and the current one
    for (const char* path : {"/local/a", "/local/bb", "/local/z"}) {
      added.push_back(std::make_shared<Recorder>(&s.context));
      added.back()->addPath(path);
      added.back()->activateSubscriptions();
    }
  };
  s.update();
  EXPECT_EQ(b->calls.size(), 1u);
  EXPECT_TRUE(c->calls.empty());
  EXPECT_EQ(d->calls.size(), 1u);
  EXPECT_EQ(added[1]->calls.size(), 1u) << "behind the current path: this walk";
  EXPECT_EQ(added[2]->calls.size(), 1u);
  EXPECT_TRUE(added[0]->calls.empty()) << "before it: the next walk";
  s.update();
  EXPECT_EQ(added[0]->calls.size(), 1u);
  EXPECT_FALSE(s.paths.findHandler("/local/b"));
}

// A subscriber that fails on a change: the others of the path still hear of
// it, and the failure still reaches the update's caller.
TEST(PathRegistry, AFailingSubscriberLeavesTheOthersNotified) {
  PageSession s;
  auto before = std::make_shared<Recorder>(&s.context);
  auto failing = std::make_shared<Recorder>(&s.context);
  auto after = std::make_shared<Recorder>(&s.context);
  for (const auto& r : {before, failing, after}) {
    r->addPath("/local/shared");
    r->activateSubscriptions();
  }
  s.update();
  for (const auto& r : {before, failing, after}) r->calls.clear();
  failing->onChange = [](const std::string&) { throw std::out_of_range("no such unit"); };
  s.paths.set("/local/shared", std::int64_t(7));
  EXPECT_THROW(s.update(), std::out_of_range);
  EXPECT_EQ(before->calls.size(), 1u);
  EXPECT_EQ(failing->calls.size(), 1u);
  EXPECT_EQ(after->calls.size(), 1u);
}

}  // namespace
}  // namespace test
}  // namespace norvex
