// A scope view of a whole session against the real data server and the
// simulated device: a shot's processing starts when the session thread has
// read it, not at the browser's next poll, so that the poll finds the shot
// processed and draws it.

#include "ConnectionDevice.hpp"
#include "DeviceServerSuite.hpp"
#include "ExceptionCarrier.hpp"
#include "HTTPSessionImpl.hpp"
#include "PollReply.hpp"
#include "SessionFolder.hpp"
#include "WaitSupport.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"
#include "detail/HTMLFigureScope.hpp"
#include "detail/SVGPlotScope.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace norvex {
namespace {

using impl::HTMLFigureScope;
using impl::SVGWaveScope;

using test::waitUntil;

// The simulated device's scope sends a shot of its input's sine every 20 ms
// while enabled.
class SessionShots : public test::DeviceServerSuite<SessionShots> {
protected:
  static void SetUpTestSuite() {
    startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000",
               {"--model", "1", "--osc-freq", "1000000", "--input-wave", "0.5", "--scope-interval-ms", "20"});
  }
};

// A session with a scope view "tab1" on dev0, its thread running, its page
// served; the view is made before the thread starts, as the page's objects
// are made under the session's mutex.
struct ScopeSession {
  explicit ScopeSession(std::uint16_t port)
      : folder("session_shots", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>"),
        props("127.0.0.1", 8006, true, "127.0.0.1", port, (folder.path / "html").string(),
              (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, ""),
        session(std::make_shared<WebSession>(carrier, props, "8")) {
    impl::HTTPSessionImpl& inside = session->implementation();
    test::connectListedDevice(inside.connection(), "dev0");
    inside.context().device_i.detectFeatures(inside.connection(), "dev0");
    figure = std::make_shared<HTMLFigureScope>("tab1", "", kRootObjectId, &inside.context());
    figure->registerId();
    figure->init();
    figure->onChildrenConstructed();
    session->start();
    session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token8");
    std::stringstream page;
    session->init(page);
  }
  ~ScopeSession() {
    // The device's scope stays off for the next test.
    poll("/?action=set&path=/local/tab1/run&format=int&data=0");
    session->stop();
    EXPECT_TRUE(waitUntil([this] { return session->stopped(); }));
    session->implementation().connection().syncSetInt("/dev0/scopes/0/enable", 0);
  }
  ScopeSession(const ScopeSession&) = delete;
  ScopeSession& operator=(const ScopeSession&) = delete;

  void poll(const std::string& commands = std::string()) {
    std::stringstream reply;
    BinaryResponse_t blocks;
    session->updateStatistics(0);
    session->pollAJAX(reply, blocks, commands);
  }
  // Channel 1's wave; read between polls only, when no poll changes the
  // plot's waves.
  SVGWaveScope* wave() const {
    const auto& waves = figure->plot()->waves();
    return waves.empty() ? nullptr : dynamic_cast<SVGWaveScope*>(waves.front().get());
  }
  std::uint64_t shotsShown() const { return wave() != nullptr ? wave()->shotsShown() : 0; }
  std::uint64_t triggers() { return session->implementation().paths().triggers(); }

  const test::SessionFolder folder;
  const WebServerProperties props;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<WebSession> session;
  std::shared_ptr<HTMLFigureScope> figure;
};

// Between two polls the wave's processing thread takes the next shot's job
// once the poll before left it free; a job that was still running at a
// poll ends between the polls and its shot waits for the next one. Without
// the session thread starting jobs, a poll that took a shot over leaves
// nothing to happen until the next poll.
TEST_F(SessionShots, AShotArrivingStartsItsJobWithoutWaitingForAPoll) {
  ScopeSession s(server_s->port());
  // Run as the button does; pressed again while the device's first value
  // of its scope's enable, asked for when the view was made, stops it.
  const auto poll = [&] {
    s.poll(s.figure->running() ? std::string() : "/?action=set&path=/local/tab1/run&format=int&data=1");
  };
  const auto shown = [&] {
    poll();
    return s.figure->running() && s.shotsShown() >= 3;
  };
  ASSERT_TRUE(waitUntil(shown)) << "no shot was shown, running " << s.figure->running();
  ASSERT_NE(s.wave(), nullptr);
  const ScopeProcessorThread& thread = s.wave()->scopeProcessor().thread();

  bool takenBetweenPolls = false;
  // The notices before the last poll's end: one slot, so any later one is
  // the notice of the job taken after that poll.
  std::uint64_t triggers = 0;
  for (int polls = 0; polls < 50 && !takenBetweenPolls; ++polls) {
    poll();
    const std::uint64_t taken = thread.jobsTaken();
    triggers = s.triggers();
    // Either a job is taken, or a job's notice came: its shot is drawn by
    // the next poll.
    ASSERT_TRUE(waitUntil([&] { return thread.jobsTaken() > taken || s.triggers() > triggers; }))
        << "nothing happened between two polls, " << taken << " jobs taken before, running " << s.figure->running();
    takenBetweenPolls = thread.jobsTaken() > taken;
  }
  ASSERT_TRUE(takenBetweenPolls) << "every job was taken by a poll";

  // The next poll draws that shot.
  const auto noticed = [&] { return s.triggers() > triggers && thread.jobsEnded() == thread.jobsTaken(); };
  ASSERT_TRUE(waitUntil(noticed)) << "the job sent no notice";
  const std::uint64_t before = s.shotsShown();
  s.poll();
  EXPECT_EQ(s.shotsShown(), before + 1);
  EXPECT_EQ(thread.failedJobs(), 0u);
  EXPECT_FALSE(s.carrier.holdsException());
}

}  // namespace
}  // namespace norvex
