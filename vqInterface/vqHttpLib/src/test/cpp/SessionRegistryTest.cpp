// The registry's waits for session threads are bounded, and a session that
// fails while its page is built leaves the registry at once but keeps its
// carrier until its thread has ended.

#include "ExceptionCarrier.hpp"
#include "LogRecorder.hpp"
#include "request_handler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

using namespace http::server;

namespace {

// A session whose thread ends only when the test lets it.
struct StubState {
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> threadEnded{false};
  bool failInit = false;
};

class StubSession : public norvex::HTTPSession {
public:
  explicit StubSession(std::shared_ptr<StubState> state) : state_i(std::move(state)) {}
  void start() override {}
  void stop() override { state_i->stopRequested = true; }
  bool stopped() override { return state_i->threadEnded; }
  void init(std::stringstream& page) override {
    if (state_i->failInit) throw std::runtime_error("no page");
    page << "<html/>";
  }
  void pollAJAX(std::stringstream&, norvex::BinaryResponse_t&, const std::string&) override {}
  void linkSVG(const std::string&) override {}
  void download(std::ostream&, std::string&, std::string&, const std::string&) override {}
  void upload(const std::string&, const std::string&, const std::string&, std::vector<std::uint8_t>,
              std::ostream&) override {}
  void updateStatistics(std::int64_t) override {}
  void autoSaveSettings() override {}

private:
  std::shared_ptr<StubState> state_i;
};

norvex::WebServerProperties properties() {
  return norvex::WebServerProperties("127.0.0.1", 8006, true, "127.0.0.1", 8005, "/nonexistent", "/nonexistent/s",
                                     "/nonexistent/d", 255, 5, "");
}

reply newPage(request_handler& handler) {
  request req;
  req.method = "GET";
  req.uri = "/";
  reply rep;
  handler.handle_request(req, rep);
  return rep;
}

}  // namespace

TEST(SessionRegistryTest, StoppingWaitsBoundedAndNamesWhoDidNotEnd) {
  auto state = std::make_shared<StubState>();
  request_handler handler(properties(), 180.0,
                          [state](norvex::exception::ExceptionCarrier&, const norvex::WebServerProperties&,
                                  const std::string&) { return std::make_shared<StubSession>(state); });
  ASSERT_EQ(newPage(handler).status, reply::ok);
  norvex::test::LogRecorder log;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(handler.terminate_all_bounded(0.2, 10));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_TRUE(state->stopRequested);
  EXPECT_EQ(log.startingWith(norvex::logging::error, "Request Handler: session 0 did not end").size(), 1u);
  state->threadEnded = true;
  EXPECT_TRUE(handler.terminate_all());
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
  EXPECT_EQ(handler.status_of("0")->messages().back().text, rep.content);
  // Its thread still runs: the stop of all waits for it.
  EXPECT_FALSE(handler.terminate_all());
  state->threadEnded = true;
  EXPECT_TRUE(handler.terminate_all());
}
