// The registry's waits for session threads are bounded, a session that
// fails while its page is built leaves the registry at once but keeps its
// carrier until its thread has ended, and a session whose calls hang keeps
// neither the handler's caller, another session's requests nor its own
// status messages waiting, nor does its auto-save once it has ended; an
// empty poll of a session busy with a command is answered at once, and the
// command's result reaches the next poll; so is one of a session whose
// change snapshot says nothing changed, without a call into the session.

#include "ExceptionCarrier.hpp"
#include "LogRecorder.hpp"
#include "PollReply.hpp"
#include "VQException.hpp"
#include "request_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace http::server;

namespace {

// A session whose thread ends only when the test lets it.
struct StubState {
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> threadEnded{false};
  bool failInit = false;
  // While set, a poll of the session waits (as for a data server that
  // does not answer) until the test clears it.
  bool hangPolls = false;
  // While set, the auto-save of the ended session waits the same way.
  bool hangSave = false;
  std::atomic<bool> saveStarted{false};
  std::mutex mutex;
  std::condition_variable released;
  // Every command the session was given (under the mutex).
  std::vector<std::string> links;
  // While set, a command waits until the test clears it; `held` counts the
  // commands that began to wait.
  bool hangLinks = false;
  int held = 0;
  // When set, a poll answers with the commands given since the last poll
  // and its own, as a page's poll carries what changed since the last.
  bool echo = false;
  std::size_t echoed = 0;
  // Polls that reached the session.
  int polls = 0;
  // What the session's change snapshot says, and the polls it answered.
  std::atomic<bool> quiet{false};
  std::atomic<int> answeredEmpty{0};
  // The session's carrier, as the registry gave it.
  norvex::exception::ExceptionCarrier* carrier = nullptr;
};

class StubSession : public norvex::HTTPSession {
public:
  explicit StubSession(std::shared_ptr<StubState> state) : state_i(std::move(state)) {}
  void start() override {}
  void stop() override { state_i->stopRequested = true; }
  bool stopped() override { return state_i->threadEnded; }
  void init(std::stringstream& page) override {
    if (state_i->failInit) throw std::runtime_error("no page");
    page << token_i;
  }
  using HTTPSession::linkSVG;
  using HTTPSession::pollAJAX;
  void pollAJAX(std::stringstream& reply, norvex::BinaryResponse_t&, const std::string& commands,
                norvex::Role) override {
    std::unique_lock<std::mutex> lock(state_i->mutex);
    state_i->released.wait(lock, [this] { return !state_i->hangPolls; });
    ++state_i->polls;
    if (!state_i->echo) {
      reply << "<vq/>";
      return;
    }
    reply << "<vq>";
    for (; state_i->echoed < state_i->links.size(); ++state_i->echoed)
      reply << "<link>" << state_i->links[state_i->echoed] << "</link>";
    reply << "<poll>" << commands << "</poll></vq>";
  }
  // The page is the session's token, from the server's set-up command.
  void linkSVG(const std::string& target, norvex::Role) override {
    {
      std::unique_lock<std::mutex> lock(state_i->mutex);
      if (state_i->hangLinks) {
        ++state_i->held;
        state_i->released.notify_all();
        state_i->released.wait(lock, [this] { return !state_i->hangLinks; });
      }
      state_i->links.push_back(target);
    }
    const std::string key = "/local/sessionid&format=string&data=";
    const std::size_t at = target.find(key);
    if (at != std::string::npos) token_i = target.substr(at + key.size());
  }
  void setRole(norvex::Role) override {}
  void download(std::ostream&, std::string&, std::string&, const std::string&, bool) override {}
  void upload(const std::string&, const std::string&, const std::string&, const norvex::UploadedFile&,
              std::ostream&) override {}
  void updateStatistics(std::int64_t) override {}
  bool answerEmptyPoll(std::int64_t) override {
    if (!state_i->quiet) return false;
    ++state_i->answeredEmpty;
    return true;
  }
  void autoSaveSettings() override {
    state_i->saveStarted = true;
    std::unique_lock<std::mutex> lock(state_i->mutex);
    state_i->released.wait(lock, [this] { return !state_i->hangSave; });
  }
  std::string apiLogFile() override { return std::string(); }

private:
  std::shared_ptr<StubState> state_i;
  std::string token_i;
};

norvex::WebServerProperties properties() {
  return norvex::WebServerProperties("127.0.0.1", 8006, true, "127.0.0.1", 8005, "/nonexistent", "/nonexistent/s",
                                     "/nonexistent/d", 255, 5, "");
}

// Answers of every request so far, in the order they came.
std::atomic<int> answers{0};

// A request whose reply is awaited by the returned future.
struct Pending {
  request req;
  reply rep;
  // Its place among all answers.
  int order = 0;
  std::promise<void> done;
  std::future<void> ready = done.get_future();
};

std::unique_ptr<Pending> send(request_handler& handler, const std::string& method, const std::string& uri,
                              const std::string& token = std::string(), const std::string& body = std::string()) {
  auto pending = std::make_unique<Pending>();
  pending->req.method = method;
  pending->req.uri = uri;
  pending->req.content = body;
  if (!token.empty()) pending->req.headers.push_back({"vqSessionId", token});
  Pending* p = pending.get();
  handler.handle_request(p->req, p->rep, [p](bool) {
    p->order = ++answers;
    p->done.set_value();
  });
  return pending;
}

// A poll over the WebSocket, likewise.
struct PendingWs {
  std::string text;
  std::size_t blocks = 0;
  int order = 0;
  std::promise<void> done;
  std::future<void> ready = done.get_future();
};

std::unique_ptr<PendingWs> sendWs(request_handler& handler, const std::string& token, const std::string& data) {
  auto pending = std::make_unique<PendingWs>();
  PendingWs* p = pending.get();
  handler.websocket().handle_request_ws("vqSessionId:" + token + "\ndata:" + data, request(),
                                        [p](std::string text, norvex::BinaryResponse_t blocks) {
                                          p->text = std::move(text);
                                          p->blocks = blocks ? blocks->size() : 0;
                                          p->order = ++answers;
                                          p->done.set_value();
                                        });
  return pending;
}

// Ends every hang of the session's calls and its thread when it goes.
struct Release {
  StubState& state;
  ~Release() {
    {
      const std::lock_guard<std::mutex> lock(state.mutex);
      state.hangLinks = false;
      state.hangPolls = false;
    }
    state.released.notify_all();
    state.threadEnded = true;
  }
};

template <typename Request>
bool waiting(Request& pending) {
  return pending.ready.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

template <typename Request>
bool answered(Request& pending) {
  return pending.ready.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

reply newPage(request_handler& handler) {
  auto pending = send(handler, "GET", "/");
  EXPECT_TRUE(answered(*pending));
  return pending->rep;
}

// The states of the stub sessions a factory made, in the order made.
struct StubStates {
  std::vector<std::shared_ptr<StubState>> made;
  std::mutex mutex;

  norvex::HTTPSessionFactory factory() {
    return [this](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&, const std::string&) {
      const std::lock_guard<std::mutex> lock(mutex);
      made.push_back(std::make_shared<StubState>());
      return std::make_shared<StubSession>(made.back());
    };
  }
  std::shared_ptr<StubState> operator[](std::size_t i) {
    const std::lock_guard<std::mutex> lock(mutex);
    return made.at(i);
  }
  std::size_t size() {
    const std::lock_guard<std::mutex> lock(mutex);
    return made.size();
  }
  void endThreads() {
    const std::lock_guard<std::mutex> lock(mutex);
    for (auto& state : made) state->threadEnded = true;
  }
};

}  // namespace

TEST(SessionRegistryTest, StoppingWaitsBoundedAndNamesWhoDidNotEnd) {
  auto state = std::make_shared<StubState>();
  request_handler handler(properties(), 180.0,
                          [state](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&,
                                  const std::string&) { return std::make_shared<StubSession>(state); });
  ASSERT_EQ(newPage(handler).status, reply::ok);
  norvex::test::LogRecorder log;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(handler.sessions().terminate_all_bounded(0.2, 10));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_TRUE(state->stopRequested);
  EXPECT_EQ(log.startingWith(norvex::logging::error, "Request Handler: session 0 did not end").size(), 1u);
  state->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

TEST(SessionRegistryTest, FailedCreationIsStoppedAtOnceAndKeptUntilItsThreadEnds) {
  auto state = std::make_shared<StubState>();
  state->failInit = true;
  request_handler handler(properties(), 180.0,
                          [state](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&,
                                  const std::string&) { return std::make_shared<StubSession>(state); });
  const reply rep = newPage(handler);
  EXPECT_EQ(rep.status, reply::internal_server_error);
  EXPECT_EQ(rep.content, "Starting of new session failed due to following exception: no page");
  EXPECT_TRUE(state->stopRequested);
  EXPECT_EQ(handler.sessions().find_status("0")->messages().back().text, rep.content);
  // Its thread still runs: the stop of all waits for it.
  EXPECT_FALSE(handler.sessions().terminate_all());
  state->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

TEST(SessionRegistryTest, AHangingSessionKeepsNoOtherRequestWaiting) {
  auto hanging = std::make_shared<StubState>();
  auto healthy = std::make_shared<StubState>();
  int made = 0;
  request_handler handler(
      properties(), 180.0,
      [&](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&, const std::string&) {
        return std::make_shared<StubSession>(made++ == 0 ? hanging : healthy);
      });
  const std::string stuck = newPage(handler).content;
  const std::string other = newPage(handler).content;
  ASSERT_EQ(stuck.size(), 32u);
  ASSERT_EQ(other.size(), 32u);
  hanging->hangPolls = true;

  // The hanging poll's caller gets its answer later; the call returns now.
  auto stuckPoll = send(handler, "POST", "/pollAJAX", stuck);
  EXPECT_EQ(stuckPoll->ready.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Another session's polls, a file and a new page are answered meanwhile.
  for (int i = 0; i < 5; ++i) {
    auto poll = send(handler, "POST", "/pollAJAX", other);
    ASSERT_TRUE(answered(*poll));
    EXPECT_EQ(poll->rep.status, reply::ok);
    EXPECT_EQ(poll->rep.content, "<vq/>");
  }
  auto file = send(handler, "GET", "/missing.txt");
  ASSERT_TRUE(answered(*file));
  EXPECT_EQ(file->rep.status, reply::not_found);
  EXPECT_EQ(newPage(handler).status, reply::ok);
  // A second request for the hanging session waits behind the first.
  auto stuckCommand = send(handler, "GET", "/?action=set&path=/local/x&data=1", stuck);
  EXPECT_EQ(stuckCommand->ready.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // Its status messages do not: they touch only the status records.
  for (const char* message : {"/message?action=error&data=boom", "/message"}) {
    auto status = send(handler, "GET", message, stuck);
    ASSERT_TRUE(answered(*status)) << message;
    EXPECT_EQ(status->rep.status, reply::ok);
  }
  EXPECT_EQ(handler.sessions().find_status("0")->messages().back().text, "boom");
  EXPECT_EQ(stuckPoll->ready.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the poll still hangs";
  // The other page names the hanging session as its previous one: its
  // errors reach that page, on its own strand.
  auto previous = send(handler, "GET", "/message?action=previousSessionId&data=" + stuck, other);
  ASSERT_TRUE(answered(*previous));
  EXPECT_EQ(previous->rep.status, reply::ok);
  auto after = send(handler, "POST", "/pollAJAX", other);
  ASSERT_TRUE(answered(*after));
  {
    const std::lock_guard<std::mutex> lock(healthy->mutex);
    ASSERT_FALSE(healthy->links.empty());
    EXPECT_NE(healthy->links.back().find("previoussessionmessage&format=string&data="), std::string::npos)
        << healthy->links.back();
    EXPECT_NE(healthy->links.back().find("boom"), std::string::npos) << healthy->links.back();
  }

  {
    const std::lock_guard<std::mutex> lock(hanging->mutex);
    hanging->hangPolls = false;
  }
  hanging->released.notify_all();
  ASSERT_TRUE(answered(*stuckPoll));
  EXPECT_EQ(stuckPoll->rep.content, "<vq/>");
  ASSERT_TRUE(answered(*stuckCommand));
  EXPECT_EQ(stuckCommand->rep.status, reply::ok);
  hanging->threadEnded = true;
  healthy->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

TEST(SessionRegistryTest, AnEndedSessionsAutoSaveKeepsNoOtherRequestWaiting) {
  auto saving = std::make_shared<StubState>();
  auto healthy = std::make_shared<StubState>();
  int made = 0;
  request_handler handler(
      properties(), 180.0,
      [&](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&, const std::string&) {
        return std::make_shared<StubSession>(made++ == 0 ? saving : healthy);
      });
  const std::string ended = newPage(handler).content;
  const std::string other = newPage(handler).content;
  ASSERT_EQ(ended.size(), 32u);
  ASSERT_EQ(other.size(), 32u);
  const auto release = [&saving] {
    {
      const std::lock_guard<std::mutex> lock(saving->mutex);
      saving->hangSave = false;
    }
    saving->released.notify_all();
  };
  {
    const std::lock_guard<std::mutex> lock(saving->mutex);
    saving->hangSave = true;
  }
  // Its thread ends (its page went away); the next request's sweep hands it
  // to its deletion, whose auto-save then waits as for a data server that
  // does not answer. A sweep that waited for it would keep the call.
  saving->threadEnded = true;
  auto sweeping = std::async(std::launch::async, [&] { return send(handler, "POST", "/pollAJAX", other); });
  const bool returned = sweeping.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) release();
  ASSERT_TRUE(returned) << "the request's sweep waited for an auto-save";
  auto first = sweeping.get();
  ASSERT_TRUE(answered(*first));
  for (int i = 0; i < 100 && !saving->saveStarted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(saving->saveStarted) << "the ended session was never saved";

  // While the save hangs, the other page polls, a file and a new page are
  // answered.
  for (int i = 0; i < 5; ++i) {
    auto poll = send(handler, "POST", "/pollAJAX", other);
    ASSERT_TRUE(answered(*poll));
    EXPECT_EQ(poll->rep.status, reply::ok);
  }
  auto file = send(handler, "GET", "/missing.txt");
  ASSERT_TRUE(answered(*file));
  EXPECT_EQ(file->rep.status, reply::not_found);
  EXPECT_EQ(newPage(handler).status, reply::ok);

  release();
  // Once saved it is deleted: its page's requests find no session.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    auto poll = send(handler, "POST", "/pollAJAX", ended);
    gone = answered(*poll) && poll->rep.status == reply::bad_request;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  healthy->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

TEST(SessionRegistryTest, EmptyPollsAndStatusMessagesAreAnsweredWhileACommandIsHeld) {
  auto state = std::make_shared<StubState>();
  state->echo = true;
  // The requests outlive the handler, whose jobs still answer them when a
  // check failed.
  std::vector<std::shared_ptr<void>> kept;
  auto keep = [&kept](auto pending) {
    auto* request = pending.get();
    kept.emplace_back(std::move(pending));
    return request;
  };
  request_handler handler(properties(), 180.0,
                          [state](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&,
                                  const std::string&) { return std::make_shared<StubSession>(state); });
  // A failed check still lets the held command go, so that the handler
  // can end.
  const Release release{*state};
  const std::string token = newPage(handler).content;
  ASSERT_EQ(token.size(), 32u);
  auto first = keep(send(handler, "POST", "/pollAJAX", token));
  ASSERT_TRUE(answered(*first));
  ASSERT_NE(first->rep.content.find("/local/sessionid"), std::string::npos) << first->rep.content;

  const std::string held = "/?action=set&path=/local/x&data=1";
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    state->hangLinks = true;
  }
  auto command = keep(send(handler, "GET", held, token));
  {
    std::unique_lock<std::mutex> lock(state->mutex);
    ASSERT_TRUE(state->released.wait_for(lock, std::chrono::seconds(10), [&] { return state->held == 1; }));
  }

  // While the command holds the session's strand, neither an empty poll of
  // either kind nor a status message waits for it, and none reaches the
  // session: they are counted, not timed.
  const int rounds = 5;
  for (int i = 0; i < rounds; ++i) {
    auto ajax = keep(send(handler, "POST", "/pollAJAX", token));
    ASSERT_TRUE(answered(*ajax));
    EXPECT_EQ(ajax->rep.status, reply::ok);
    EXPECT_EQ(ajax->rep.content, norvex::emptyPollReply());
    auto ws = keep(sendWs(handler, token, ""));
    ASSERT_TRUE(answered(*ws));
    EXPECT_EQ(ws->text, norvex::emptyPollReply());
    EXPECT_EQ(ws->blocks, 0u);
    auto status = keep(send(handler, "GET", "/message?action=error&data=held" + std::to_string(i), token));
    ASSERT_TRUE(answered(*status));
    EXPECT_EQ(status->rep.status, reply::ok);
  }
  EXPECT_EQ(handler.sessions().find_status("0")->messages().back().text, "held" + std::to_string(rounds - 1));
  EXPECT_TRUE(waiting(*command)) << "the command is still held";

  // A poll that carries commands waits its turn, and a poll behind a poll
  // waits too: a page's replies keep their order.
  auto busy = keep(send(handler, "POST", "/pollAJAX", token, "mine"));
  auto busyWs = keep(sendWs(handler, token, "theirs"));
  auto after = keep(send(handler, "POST", "/pollAJAX", token));
  auto afterWs = keep(sendWs(handler, token, ""));
  EXPECT_TRUE(waiting(*busy));
  EXPECT_TRUE(waiting(*busyWs));
  EXPECT_TRUE(waiting(*after));
  EXPECT_TRUE(waiting(*afterWs));
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    EXPECT_EQ(state->polls, 1) << "only the first poll reached the session";
    state->hangLinks = false;
  }
  state->released.notify_all();

  ASSERT_TRUE(answered(*command));
  EXPECT_EQ(command->rep.status, reply::ok);
  ASSERT_TRUE(answered(*busy));
  ASSERT_TRUE(answered(*busyWs));
  ASSERT_TRUE(answered(*after));
  ASSERT_TRUE(answered(*afterWs));
  // The held command's result reaches the next poll, once, and the polls
  // are answered in the order they came.
  EXPECT_EQ(busy->rep.content, "<vq><link>" + held + "</link><poll>mine</poll></vq>");
  EXPECT_EQ(busyWs->text, "<vq><poll>theirs</poll></vq>");
  EXPECT_EQ(after->rep.content, "<vq><poll></poll></vq>");
  EXPECT_EQ(afterWs->text, "<vq><poll></poll></vq>");
  EXPECT_LT(command->order, busy->order);
  EXPECT_LT(busy->order, busyWs->order);
  EXPECT_LT(busyWs->order, after->order);
  EXPECT_LT(after->order, afterWs->order);

  // With the strand idle again an empty poll reaches the session.
  auto idle = keep(send(handler, "POST", "/pollAJAX", token));
  ASSERT_TRUE(answered(*idle));
  EXPECT_EQ(idle->rep.content, "<vq><poll></poll></vq>");
  {
    const std::lock_guard<std::mutex> lock(state->mutex);
    EXPECT_EQ(state->polls, 6);
  }
  state->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

// With the session's strand idle and its snapshot saying nothing changed,
// empty polls of either kind are answered where they come in: the session's
// poll is not called (counted, not timed). A poll with commands, one of a
// session that says it cannot tell, and one of a session whose thread failed
// reach the session's strand.
TEST(SessionRegistryTest, EmptyPollsOfAQuietSessionDoNotReachIt) {
  auto state = std::make_shared<StubState>();
  state->echo = true;
  request_handler handler(
      properties(), 180.0,
      [state](norvex::exception::ExceptionCarrier& carrier, const norvex::WebServerProperties&, const std::string&) {
        state->carrier = &carrier;
        return std::make_shared<StubSession>(state);
      });
  const Release release{*state};
  const std::string token = newPage(handler).content;
  ASSERT_EQ(token.size(), 32u);
  auto first = send(handler, "POST", "/pollAJAX", token);
  ASSERT_TRUE(answered(*first));
  ASSERT_EQ(state->polls, 1);

  state->quiet = true;
  // A poll's job counts itself done only after it handed its answer on, and a
  // poll behind it waits its turn: polls until one is answered where it came
  // in, after which none is in flight.
  for (int i = 0; i < 1000 && state->answeredEmpty == 0; ++i) {
    auto settle = send(handler, "POST", "/pollAJAX", token);
    ASSERT_TRUE(answered(*settle));
  }
  ASSERT_EQ(state->answeredEmpty, 1);
  const int reached = state->polls;
  const int rounds = 20;
  for (int i = 0; i < rounds; ++i) {
    auto ajax = send(handler, "POST", "/pollAJAX", token);
    ASSERT_TRUE(answered(*ajax));
    EXPECT_EQ(ajax->rep.status, reply::ok);
    EXPECT_EQ(ajax->rep.content, norvex::emptyPollReply());
    auto ws = sendWs(handler, token, "");
    ASSERT_TRUE(answered(*ws));
    EXPECT_EQ(ws->text, norvex::emptyPollReply());
  }
  EXPECT_EQ(state->answeredEmpty, 1 + 2 * rounds);
  EXPECT_EQ(state->polls, reached) << "an empty poll reached the quiet session";

  struct Case {
    const char* what;
    bool quiet;
    std::string commands;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"a poll with commands", true, "mine", "<vq><poll>mine</poll></vq>"},
      {"a session that cannot tell", false, "", "<vq><poll></poll></vq>"},
  };
  int polls = state->polls;
  for (const Case& c : cases) {
    state->quiet = c.quiet;
    auto ajax = send(handler, "POST", "/pollAJAX", token, c.commands);
    ASSERT_TRUE(answered(*ajax));
    EXPECT_EQ(ajax->rep.content, c.reply) << c.what;
    auto ws = sendWs(handler, token, c.commands);
    ASSERT_TRUE(answered(*ws));
    EXPECT_EQ(ws->text, c.reply) << c.what;
    polls += 2;
    EXPECT_EQ(state->polls, polls) << c.what;
  }

  // A failure the session's thread left is reported by the poll, which
  // ends the session.
  state->quiet = true;
  ASSERT_NE(state->carrier, nullptr);
  state->carrier->deposit(std::make_exception_ptr(norvex::VQException("thread failed")));
  auto failed = send(handler, "POST", "/pollAJAX", token);
  ASSERT_TRUE(answered(*failed));
  EXPECT_EQ(failed->rep.status, reply::internal_server_error) << failed->rep.content;
  EXPECT_NE(failed->rep.content.find("thread failed"), std::string::npos) << failed->rep.content;
  EXPECT_TRUE(state->stopRequested);
  state->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

namespace {

// A new page of the client at `address`, with the login of `token`.
reply newPageFrom(request_handler& handler, const std::string& address, const std::string& token) {
  handler.set_peer_address(address);
  auto pending = std::make_unique<Pending>();
  pending->req.method = "GET";
  pending->req.uri = "/";
  pending->req.headers.push_back({"Authorization", "Bearer " + token});
  Pending* p = pending.get();
  handler.handle_request(p->req, p->rep, [p](bool) { p->done.set_value(); });
  EXPECT_TRUE(answered(*pending));
  return pending->rep;
}

}  // namespace

// Every loopback address is one client, a client's share counts its pages
// of the same access, and view-only pages leave a quarter of the places to
// the full login.
TEST(SessionRegistryTest, ViewOnlyPagesLeavePlacesToTheFullLogin) {
  auto state = std::make_shared<StubState>();
  norvex::WebServerProperties props = properties();
  props.accessToken = "full-token-0123456789";
  props.viewToken = "view-token-0123456789";
  request_handler handler(
      props, 180.0,
      [state](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&, const std::string&) {
        return std::make_shared<StubSession>(state);
      },
      8);
  ASSERT_EQ(handler.sessions().max_sessions_per_client(), 4u);
  struct Try {
    std::string address;
    const char* token;
    int pages;
    int granted;
    const char* refusal;
  };
  const std::vector<Try> tries = {
      // Three loopback addresses hold one client's share of view-only pages.
      {"127.0.0.2", "view-token-0123456789", 3, 3, nullptr},
      {"127.0.0.3", "view-token-0123456789", 3, 1, "Pages of your address already hold 4"},
      {"127.0.0.4", "view-token-0123456789", 1, 0, "Pages of your address already hold 4"},
      {"::ffff:127.0.0.5", "view-token-0123456789", 1, 0, "Pages of your address already hold 4"},
      // Another client gets view-only places up to the full login's quarter.
      {"10.0.0.5", "view-token-0123456789", 4, 2, "the other places of the web server are kept for full access"},
      // The full login of the loopback client still finds its places.
      {"127.0.0.1", "full-token-0123456789", 3, 2, "already runs 8 browser sessions"},
  };
  for (const Try& t : tries) {
    int granted = 0;
    reply last;
    for (int i = 0; i < t.pages; ++i) {
      last = newPageFrom(handler, t.address, t.token);
      granted += last.status == reply::ok ? 1 : 0;
    }
    EXPECT_EQ(granted, t.granted) << t.address;
    if (t.refusal != nullptr) {
      EXPECT_EQ(last.status, reply::service_unavailable) << t.address;
      EXPECT_NE(last.content.find(t.refusal), std::string::npos) << t.address << ": " << last.content;
    }
  }
  state->threadEnded = true;
  EXPECT_TRUE(handler.sessions().terminate_all());
}

// An ended session's status record (as large as a page may make it) stays
// for the grace time only, and its token names nothing afterwards.
TEST(SessionRegistryTest, EndedSessionsLeaveNoStatusRecordsBehind) {
  StubStates states;
  request_handler handler(properties(), 180.0, states.factory());
  handler.sessions().set_status_grace(std::int64_t{5} * 1000000000);
  const std::string big(60000, 'm');
  std::vector<std::string> tokens;
  for (int i = 0; i < 8; ++i) {
    const reply page = newPage(handler);
    ASSERT_EQ(page.status, reply::ok);
    tokens.push_back(page.content);
    for (int m = 0; m < 256; ++m) {
      auto message = send(handler, "GET", "/message?action=error&data=" + big, tokens.back());
      ASSERT_TRUE(answered(*message));
    }
    std::size_t bytes = 0;
    for (const auto& kept : handler.sessions().find_status(std::to_string(i))->messages()) bytes += kept.text.size();
    EXPECT_LE(bytes, sesh_status::HTTPSessionStatus::kMaxTextBytes);
  }
  ASSERT_EQ(handler.sessions().status_count(), 8u);
  states.endThreads();
  // The sweep hands the ended sessions to their strands for deletion.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const auto gone = [&] {
    for (const std::string& token : tokens) {
      auto poll = send(handler, "POST", "/pollAJAX", token);
      if (!answered(*poll) || poll->rep.status != reply::bad_request) return false;
    }
    return true;
  };
  while (!gone() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(gone());
  // Within the grace the records stay, for the pages' last reads ...
  handler.sessions().sweep_sessions(monotonic_ns());
  EXPECT_EQ(handler.sessions().status_count(), 8u);
  // ... and go once it is over.
  handler.sessions().sweep_sessions(monotonic_ns() + std::int64_t{6} * 1000000000);
  EXPECT_EQ(handler.sessions().status_count(), 0u);
  EXPECT_FALSE(handler.sessions().find_status("0"));
  // A new page naming an ended session's token finds nothing to show.
  const reply page = newPage(handler);
  ASSERT_EQ(page.status, reply::ok);
  auto previous = send(handler, "GET", "/message?action=previousSessionId&data=" + tokens.front(), page.content);
  ASSERT_TRUE(answered(*previous));
  EXPECT_EQ(previous->rep.status, reply::ok);
  EXPECT_TRUE(handler.sessions().find_status("8")->previousSessionId().empty());
  states.endThreads();
  EXPECT_TRUE(handler.sessions().terminate_all());
}

// A page gone before its load ended (its tab closed while a stalled data
// server held up its session's start) never calls in: its session ends well
// before the time-out; one whose page polls, or talks over its WebSocket,
// lives on.
TEST(SessionRegistryTest, ASessionWhosePageNeverCalledInEndsLongBeforeTheTimeOut) {
  StubStates states;
  request_handler handler(properties(), 180.0, states.factory());
  const std::int64_t served = monotonic_ns();
  ASSERT_EQ(newPage(handler).status, reply::ok);
  const reply polled = newPage(handler);
  ASSERT_EQ(polled.status, reply::ok);
  auto poll = send(handler, "POST", "/pollAJAX", polled.content);
  ASSERT_TRUE(answered(*poll));
  ASSERT_EQ(states.size(), 2u);
  const std::int64_t second = 1000000000;
  // A slow load, or a start that waits for its data server, is no page gone.
  handler.sessions().sweep_sessions(served + 20 * second);
  EXPECT_FALSE(states[0]->stopRequested);
  norvex::test::LogRecorder log;
  handler.sessions().sweep_sessions(served + 40 * second);
  EXPECT_TRUE(states[0]->stopRequested);
  EXPECT_FALSE(states[1]->stopRequested);
  EXPECT_EQ(log.count(norvex::logging::status, "Stopping HTTP session with id 0: its page never called in."), 1u);
  states.endThreads();
  EXPECT_TRUE(handler.sessions().terminate_all());
}
