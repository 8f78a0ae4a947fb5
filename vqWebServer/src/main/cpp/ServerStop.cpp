#include "ServerStop.hpp"

#include "VQLogger.hpp"

#include <chrono>
#include <exception>
#include <future>
#include <string>
#include <vector>

namespace norvex {

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGQUIT);
  sigaddset(&signals, SIGTERM);
  // A terminal that closes: the sessions and their recordings end as at
  // any other stop, not with the process killed by the default action.
  sigaddset(&signals, SIGHUP);
  return signals;
}

namespace {

// How long the stop may take. A browser session caught in its work must not
// keep the process, and with it the port, for good: after this the process
// ends without it, and the log names it.
constexpr std::chrono::seconds kStopBound{4};

// What the stop works on, owned apart from the main thread's stack: a stop
// that did not end in time is left running while the process exits.
struct Stopping {
  std::unique_ptr<http::server::server> server;
  std::thread serverThread;
};

}  // namespace

bool stopWithin(std::unique_ptr<http::server::server> server, std::thread serverThread) {
  auto stopping = std::make_shared<Stopping>(Stopping{std::move(server), std::move(serverThread)});
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> done = finished->get_future();
  std::thread stopper([stopping, finished] {
    try {
      stopping->server->stop();
      stopping->serverThread.join();
      stopping->server.reset();
    } catch (const std::exception& e) {
      VQLOG(error) << "Stopping the web server failed: " << e.what();
    }
    finished->set_value();
  });
  if (done.wait_for(kStopBound) == std::future_status::ready) {
    stopper.join();
    return true;
  }
  const std::vector<std::string> numbers = stopping->server->sessions_not_ended();
  std::string which = numbers.empty()       ? "The server's stop"
                      : numbers.size() == 1 ? "Browser session "
                                            : "Browser sessions ";
  for (std::size_t i = 0; i < numbers.size(); ++i) which += (i == 0 ? "" : ", ") + numbers[i];
  VQLOG(error) << which << " did not end within " << kStopBound.count()
               << " s; the web server exits without waiting for it any longer.";
  stopper.detach();
  return false;
}

}  // namespace norvex
