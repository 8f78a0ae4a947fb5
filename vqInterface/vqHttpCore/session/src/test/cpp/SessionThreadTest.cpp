// A whole session against the real data server: set-up commands, the
// initial page with the access token, polls, a session that outlives its
// data server going away, and requests that do not wait behind the
// session thread's wait for a quiet server (polls that need nothing of the
// server do not even end that wait).

#include "DataServerProcess.hpp"
#include "ExceptionCarrier.hpp"
#include "HTMLObjectBase.hpp"
#include "HTMLObjectRoot.hpp"
#include "HTTPSessionImpl.hpp"
#include "LogRecorder.hpp"
#include "PollReply.hpp"
#include "SessionContext.hpp"
#include "SessionFolder.hpp"
#include "SessionLogs.hpp"
#include "Subscriber.hpp"
#include "VQException.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace {

namespace fs = boost::filesystem;

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A session's thread outlives the session object; the registry stops it
// before it lets go. A test does the same at its end, however it ends,
// before the carrier and the log the thread reports to are gone.
struct StopsAtEnd {
  std::shared_ptr<WebSession> session;
  ~StopsAtEnd() {
    session->stop();
    EXPECT_TRUE(waitFor([this] { return session->stopped(); }, std::chrono::seconds(120)));
  }
};

TEST(SessionThread, ServesItsPageAndWaitsForADataServerThatGoes) {
  const test::SessionFolder folder(
      "session_thread", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p id=\"t\">$sessionId$</p></body></html>");
  test::DataServerProcess server(VQ_DATASERVER_PATH);
  const WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", server.port(), (folder.path / "html").string(),
                                  (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, "");
  exception::ExceptionCarrier carrier;
  test::LogRecorder log;
  auto session = std::make_shared<WebSession>(carrier, props, "3");
  const StopsAtEnd stop{session};
  ASSERT_TRUE(session->implementation().connection().isConnected());
  EXPECT_EQ(session->implementation().sessionFolder().substr(session->implementation().sessionFolder().size() - 3),
            "_03");

  session->start();
  session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token3");
  std::stringstream page;
  session->init(page);
  EXPECT_NE(page.str().find("<p id=\"t\">token3</p>"), std::string::npos) << page.str();
  BinaryResponse_t none;
  std::stringstream first;
  session->pollAJAX(first, none, "");
  EXPECT_TRUE(fs::exists(folder.path / "data" / "Log" /
                         ("UIcommands_log_" + detail::SessionLogs::logName("3", false) + ".txt")))
      << "named by the number";
  std::stringstream second;
  session->pollAJAX(second, none, "");
  EXPECT_EQ(second.str().size(), 196u + 11u) << second.str();
  EXPECT_FALSE(session->stopped());

  const std::string missing = "The data server at 127.0.0.1:" + std::to_string(server.port()) + " is not reachable";
  ASSERT_TRUE(server.stopWithin(std::chrono::seconds(20)));
  const auto told = [&] {
    for (const auto& line : log.lines()) {
      if (line.level == logging::warning && line.text.find(missing) != std::string::npos) return true;
    }
    return false;
  };
  ASSERT_TRUE(waitFor(told, std::chrono::seconds(60))) << "the lost data server is named";
  // The session stays for its data server's return and goes on answering.
  EXPECT_FALSE(session->stopped());
  std::stringstream third;
  session->pollAJAX(third, none, "");
  EXPECT_EQ(third.str().substr(0, 196), second.str().substr(0, 196));
}

// A page object whose write fails as `failure` says.
struct FailingObject : HTMLObjectBase {
  explicit FailingObject(SessionContext* context) : HTMLObjectBase("failing", "string", "mainframe", context) {}
  void write(ResponseChunk&, ResponseBuilder&) override {
    if (failure) failure();
  }
  std::function<void()> failure;
};

// A failure while a poll's reply is written: an error of the system's own
// kind is logged between two lines of asterisks and ends the poll as the
// session's failure; any other is logged the same way and the poll answers
// with what it wrote; the next poll answers in full.
TEST(SessionThread, AFailureWhileTheReplyIsWrittenIsLoggedAndOnlyTheSystemsOwnEndsThePoll) {
  const test::SessionFolder folder("session_failing", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>");
  test::DataServerProcess server(VQ_DATASERVER_PATH);
  const WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", server.port(), (folder.path / "html").string(),
                                  (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, "");
  exception::ExceptionCarrier carrier;
  // Not started: the test's thread alone uses the page.
  auto session = std::make_shared<WebSession>(carrier, props, "8");
  session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token8");
  std::stringstream page;
  session->init(page);
  const auto failing = std::make_shared<FailingObject>(&session->implementation().context());
  session->implementation().root().addChild(failing);
  BinaryResponse_t none;
  const std::string stars(46, '*');
  const struct Case {
    const char* what;
    std::function<void()> failure;
    bool thrown;
    const char* logged;
  } cases[] = {
      {"the system's own error", [] { VQ_THROW(VQException("the plot broke")); }, true, "Error: "},
      {"any other", [] { throw std::runtime_error("not ours"); }, false, "Unknown exception: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    failing->failure = c.failure;
    failing->markChanged();
    test::LogRecorder log;
    std::stringstream reply;
    if (c.thrown) {
      EXPECT_THROW(session->pollAJAX(reply, none, ""), VQHTTPSessionException);
    } else {
      EXPECT_NO_THROW(session->pollAJAX(reply, none, ""));
    }
    std::vector<std::string> errors;
    for (const auto& line : log.lines()) {
      if (line.level == logging::error) errors.push_back(line.text);
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], stars);
    EXPECT_EQ(errors[1].rfind(c.logged, 0), 0u) << errors[1];
    EXPECT_EQ(errors[2], stars);
    EXPECT_EQ(reply.str().find("</vq>"), std::string::npos) << "the reply stops where the failure came";
  }
  failing->failure = nullptr;
  std::stringstream reply;
  session->pollAJAX(reply, none, "");
  EXPECT_EQ(reply.str().substr(reply.str().size() - 6), "</vq>\n");
}

// A request reaches the page while the session thread waits for a quiet
// data server. Polls that call nothing of the data server leave that wait
// alone: they neither wake the session thread nor wait for it, however long
// its wait. A request that calls the data server ends the wait instead of
// waiting it out, and uses the connection only once the session thread has
// left it (here it connects the page anew, which replaces the transport the
// wait was on).
TEST(SessionThread, AnEmptyPollLeavesTheWaitAloneAndARequestForTheServerEndsIt) {
  const test::SessionFolder folder("session_wait", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>");
  test::DataServerProcess server(VQ_DATASERVER_PATH);
  const WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", server.port(), (folder.path / "html").string(),
                                  (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, "");
  exception::ExceptionCarrier carrier;
  auto session = std::make_shared<WebSession>(carrier, props, "4");
  const StopsAtEnd stop{session};
  impl::HTTPSessionImpl& inside = session->implementation();
  ASSERT_TRUE(inside.connection().isConnected());
  // Far longer than the test: a request that waited for it would show.
  inside.setDataWait(std::chrono::seconds(60));
  ConnectionTurn& turn = inside.turn();
  const auto inWait = [&] { return waitFor([&] { return turn.waiting(); }, std::chrono::seconds(30)); };

  session->start();
  session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token4");
  std::stringstream page;
  session->init(page);
  BinaryResponse_t none;
  ASSERT_TRUE(inWait());
  // The first poll writes the page whole and subscribes what it shows; the
  // later ones find nothing new.
  std::stringstream first;
  session->pollAJAX(first, none, "");
  EXPECT_FALSE(first.str().empty());
  ASSERT_TRUE(inWait());
  const std::uint64_t waitsBefore = turn.waits();
  const std::uint64_t wakesBefore = turn.wakes();
  for (int i = 0; i < 5; ++i) {
    std::stringstream empty;
    session->updateStatistics(0);
    session->pollAJAX(empty, none, "");
    EXPECT_EQ(empty.str().size(), 196u + 11u) << empty.str();
  }
  EXPECT_EQ(turn.wakes(), wakesBefore) << "an empty poll woke the session thread";
  EXPECT_EQ(turn.waits(), waitsBefore) << "the session thread left its wait during empty polls";
  EXPECT_TRUE(turn.waiting()) << "the session thread is still held in the same wait";

  // The next poll runs the page's connect, which replaces the connection.
  session->linkSVG("/?action=set&path=/local/dataserver/connect&format=int&data=1");
  std::stringstream second;
  session->pollAJAX(second, none, "");
  ASSERT_TRUE(inside.connection().isConnected());
  EXPECT_GT(turn.wakes(), wakesBefore) << "the connect did not end the wait";
  ASSERT_TRUE(inWait()) << "the session thread waits on the new connection";
  std::stringstream third;
  session->pollAJAX(third, none, "");
  EXPECT_EQ(third.str().size(), 196u + 11u) << third.str();
  EXPECT_EQ(turn.quietWaits(), 0u) << "a request waited until the session thread's wait ran out";

  session->stop();
  ASSERT_TRUE(waitFor([&] { return session->stopped(); }, std::chrono::seconds(120)));
  EXPECT_EQ(turn.quietWaits(), 0u) << "the stop ended the wait too";
  EXPECT_FALSE(carrier.holdsException());
}

std::int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A started session of a blank page against its own data server.
struct BlankPageSession {
  BlankPageSession(const std::string& name, const std::string& number)
      : folder(name, "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>"),
        server(VQ_DATASERVER_PATH),
        props("127.0.0.1", 8006, true, "127.0.0.1", server.port(), (folder.path / "html").string(),
              (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, ""),
        session(std::make_shared<WebSession>(carrier, props, number)),
        stop{session} {
    session->start();
  }
  // The page is served with a thread-sync parameter, as a page object
  // holds one for a thread of its own; `triggered` is what that thread calls.
  void servePage() {
    session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token");
    std::stringstream page;
    session->init(page);
    sync = std::make_shared<LocalParameterThreadSync>(&session->implementation().context());
    sync->subscribe(sync, "/local/testsync", LocalCallback());
  }
  void triggered() { sync->trigger(); }

  const test::SessionFolder folder;
  test::DataServerProcess server;
  const WebServerProperties props;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<WebSession> session;
  const StopsAtEnd stop;
  std::shared_ptr<LocalParameterThreadSync> sync;
};

// A session whose last poll found nothing new answers the next empty poll
// from its change snapshot, without its mutex, for a short while only; a
// command, a path another thread triggers and a poll with commands each make
// the next poll take the usual way.
TEST(SessionThread, AQuietSessionAnswersEmptyPollsUntilSomethingChanges) {
  BlankPageSession fixture("session_quiet", "5");
  const std::shared_ptr<WebSession>& session = fixture.session;
  BinaryResponse_t none;
  const auto poll = [&](const std::string& commands) {
    std::stringstream reply;
    session->updateStatistics(steadyNs());
    session->pollAJAX(reply, none, commands);
    return reply.str();
  };
  EXPECT_FALSE(session->answerEmptyPoll(steadyNs())) << "before its page went out";
  fixture.servePage();
  poll("");
  ASSERT_EQ(poll(""), emptyPollReply());
  EXPECT_TRUE(session->answerEmptyPoll(steadyNs()));
  EXPECT_FALSE(session->answerEmptyPoll(steadyNs() + 1000000000)) << "a second later the page polls again";

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Change> changes = {
      {"a command", [&] { session->linkSVG("/?action=set&path=/local/footermessage&format=string&data=T1"); }},
      {"a path triggered by another thread", [&] { std::thread([&] { fixture.triggered(); }).join(); }},
  };
  for (const Change& change : changes) {
    ASSERT_TRUE(session->answerEmptyPoll(steadyNs())) << change.what;
    change.make();
    EXPECT_FALSE(session->answerEmptyPoll(steadyNs())) << change.what;
    poll("");
    // Quiet again once a poll found nothing new.
    ASSERT_EQ(poll(""), emptyPollReply()) << change.what;
  }
  EXPECT_TRUE(session->answerEmptyPoll(steadyNs()));
  poll("/?action=set&path=/local/footermessage&format=string&data=T2");
  EXPECT_FALSE(session->answerEmptyPoll(steadyNs())) << "a poll with commands leaves no snapshot";
  EXPECT_FALSE(fixture.carrier.holdsException());
}

// A change published while polls run, by a command or by another thread's
// trigger, is never answered with nothing new: the first poll that begins
// after it takes the usual way (bounded in count, not timed).
TEST(SessionThread, AChangePublishedBetweenPollsReachesTheNextPoll) {
  BlankPageSession fixture("session_race", "6");
  const std::shared_ptr<WebSession>& session = fixture.session;
  fixture.servePage();
  BinaryResponse_t none;

  // The changes begun and those published so far, and those begun when the
  // last poll that reached the session had ended: each either came before
  // that poll and went with it, or came after it and keeps the next poll from
  // being answered with nothing new.
  std::atomic<int> begun{0};
  std::atomic<int> published{0};
  std::atomic<bool> done{false};
  int taken = 0;
  std::atomic<int> shortcuts{0};
  int missed = 0;
  std::thread poller([&] {
    while (!done) {
      const int before = published;
      if (session->answerEmptyPoll(steadyNs())) {
        ++shortcuts;
        if (before > taken) ++missed;
        continue;
      }
      std::stringstream reply;
      session->pollAJAX(reply, none, "");
      taken = begun;
    }
  });
  const int changes = 200;
  for (int k = 1; k <= changes; ++k) {
    begun = k;
    if (k % 2 == 0) {
      fixture.triggered();
    } else {
      session->linkSVG("/?action=set&path=/local/footermessage&format=string&data=T" + std::to_string(k));
    }
    published = k;
    // Room for the poller to go quiet again, so that shortcuts happen.
    const int seen = shortcuts;
    for (int spin = 0; spin < 100000 && shortcuts == seen && !done; ++spin) std::this_thread::yield();
  }
  done = true;
  poller.join();
  EXPECT_EQ(missed, 0) << "empty polls answered with a change not yet taken";
  EXPECT_GT(shortcuts, 0) << "the session never went quiet";
  EXPECT_FALSE(fixture.carrier.holdsException());
}

}  // namespace
}  // namespace norvex
