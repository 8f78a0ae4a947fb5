#include "vqAsyncServerSocket.hpp"

#include "AsyncListen.hpp"
#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "HandleTCPIP.hpp"
#include "NodeBase.hpp"
#include "ProcessMemory.hpp"
#include "SleepMs.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"
#include "vqAsyncSessionSocket.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <deque>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

namespace {

struct SessionLimits {
  std::size_t sessions;
  std::size_t handshakes;
};

// Every session holds its socket, the descriptors of its own event loop and
// its wake-up descriptor; the bound keeps room for devices, log files and the
// acceptor within the process's limit of open files.
SessionLimits sessionLimits() {
  constexpr std::size_t kDescriptorsPerSession = 5;
  constexpr std::size_t kReservedDescriptors = 256;
  constexpr std::size_t kMostSessions = 512;
  std::size_t sessions = kMostSessions;
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const std::size_t open = static_cast<std::size_t>(files.rlim_cur);
    const std::size_t room = open > kReservedDescriptors ? (open - kReservedDescriptors) / kDescriptorsPerSession : 0;
    sessions = std::min(sessions, std::max<std::size_t>(room, 8));
  }
  return {sessions, std::min<std::size_t>(sessions, 64)};
}

// The client closed or reset the connection before its session started.
bool clientHasGone(HandleTCPIP& connection) {
  char byte = 0;
  const ssize_t n = ::recv(connection.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return false;
  return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Port checks and probes connect and close at once: one status line, no failure.
void closeGoneClient(HandleTCPIP& connection) {
  boost::system::error_code error;
  const auto peer = connection.socket().remote_endpoint(error);
  VQLOG(status) << "Client " << (error ? std::string("(unknown address)") : peer.address().to_string())
                << " closed the connection before the handshake.";
  connection.shutdownAndClose();
}

// Written without waiting: a peer that does not read loses the line.
void refuseConnection(HandleTCPIP& connection) {
  static const char kLine[] = "vqDataServer: too many sessions, connection closed.\r\n";
  boost::system::error_code ignored;
  connection.socket().non_blocking(true, ignored);
  connection.socket().write_some(boost::asio::buffer(kLine, sizeof kLine - 1), ignored);
  connection.shutdownAndClose();
}

}  // namespace

// ServerComposition.cpp
std::shared_ptr<vqAsyncServer> makeServerRouter(const DataServerProperties& properties);

class vqAsyncServerSocketImpl : public VQBaseImpl {
public:
  vqAsyncServerSocketImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                          const DataServerProperties& properties)
      : VQBaseImpl(name, carrier),
        properties_i(&properties),
        listener_i(properties.port_i, properties.openOverride_i),
        open_i(properties.openOverride_i) {}

  void pre() override {
    if (loopRunning()) {
      auto router = makeServerRouter(*properties_i);
      {
        auto lock = router->deviceListLock();
        const auto position = router->findDevice("VQ", true);
        if (position != router->devicesEnd()) pseudoDevice_i = *position;
      }
      std::lock_guard<std::mutex> lock(routerLock_i);
      router_i = std::move(router);
    }
    setPriority(low);
  }

  void run() override {
    const auto now = std::chrono::steady_clock::now();
    if (now >= nextHousekeeping_i) {
      nextHousekeeping_i = now + kStepPeriod;
      housekeeping();
    }
    listener_i.accept();
    admitSessions(listener_i.take());
    // A connection that arrives meanwhile ends the wait, so a client is
    // served at once; devices and the open flag keep their 100 ms period.
    // Waiting connections are looked at again soon.
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(nextHousekeeping_i -
                                                                           std::chrono::steady_clock::now());
    if (!waiting_i.empty()) remaining = std::min(remaining, kWaitingRecheck);
    listener_i.waitForAccept(std::max(remaining, std::chrono::milliseconds(1)));
  }

  bool terminate() {
    try {
      listener_i.close();
      stop();
      // A session that failed now must not wait for a server step that will
      // not come: later failures are dropped, a pending one is logged here.
      sessionCarrier_i.close();
      logSessionFailure();
      sleepMs(100);
      const std::shared_ptr<vqAsyncServer> router = this->router();
      if (router) router->stopAllDevices();
      // A session that the loop admitted while it stopped missed the stop
      // above: each look stops again whatever still runs. The wait is bounded
      // whatever the sessions and devices do.
      const auto until = std::chrono::steady_clock::now() + kStopBound;
      bool sessionsStopped = stopped();
      bool devicesStopped = !router || router->allDevicesStopped();
      while ((!sessionsStopped || !devicesStopped) && std::chrono::steady_clock::now() < until) {
        sleepMs(50);
        if (!sessionsStopped) stop();
        if (!devicesStopped) router->stopAllDevices();
        sessionsStopped = stopped();
        devicesStopped = !router || router->allDevicesStopped();
      }
      if (!sessionsStopped || !devicesStopped) {
        VQLOG(error) << "The server did not stop within " << kStopBound.count()
                     << " s:" << (sessionsStopped ? "" : " sessions still run;")
                     << (devicesStopped ? "" : " devices still run;") << " ending without waiting for them.";
        return false;
      }
      std::lock_guard<std::mutex> lock(routerLock_i);
      router_i.reset();
      return true;
    } catch (...) {
      VQLOG(error) << "Unexpected exception during server termination: "
                   << exception::describe(std::current_exception());
      return false;
    }
  }

  std::uint16_t listeningPort() const { return listener_i.localPort(); }

private:
  static constexpr std::chrono::milliseconds kStepPeriod{100};
  static constexpr std::chrono::seconds kStopBound{6};

  void housekeeping() {
    const std::shared_ptr<vqAsyncServer> router = this->router();
    if (router) router->manageDevices();
    // Failures that wait for the carrier's one slot are taken one after the
    // other, a bounded number per step.
    for (int i = 0; i < kFailuresPerStep && logSessionFailure(); ++i) {
    }
    if (pseudoDevice_i) {
      const double open = pseudoDevice_i->getVirtualNode("/vq/config/open")->value();
      open_i = open != 0.0;  // a NaN counts as open
    }
    listener_i.setOpen(open_i);
    // What ended sessions freed goes back to the system, so that a day of
    // short connections leaves the server's memory where it was.
    const std::size_t known = sessions_i.size();
    if (countSessions().total < known) freedMemory_i.sessionsEnded();
    freedMemory_i.step();
  }

  // Accepted connections wait here, without a thread, for a free handshake
  // place; one whose client has gone meanwhile is closed without a session,
  // one that waits too long or finds the server full is refused.
  void admitSessions(std::vector<std::shared_ptr<HandleTCPIP>> sockets) {
    const auto now = std::chrono::steady_clock::now();
    for (auto& socket : sockets) waiting_i.push_back({std::move(socket), now});
    if (waiting_i.empty()) return;
    SessionCount count = countSessions();
    const std::shared_ptr<vqAsyncServer> router = this->router();
    std::size_t refused = 0;
    std::deque<WaitingConnection> stillWaiting;
    for (WaitingConnection& connection : waiting_i) {
      // A server that stops starts no session any more.
      if (!loopRunning()) {
        connection.socket->shutdownAndClose();
        continue;
      }
      if (clientHasGone(*connection.socket)) {
        closeGoneClient(*connection.socket);
        continue;
      }
      if (count.total < limits_i.sessions && count.handshaking < limits_i.handshakes) {
        auto session = std::make_shared<vqAsyncSessionSocket>("SessionSocket", sessionCarrier_i, router,
                                                              connection.socket, properties_i->bufferSize_i);
        sessions_i.push_back(session);
        addStartChild(session);
        ++count.total;
        ++count.handshaking;
        continue;
      }
      // What waits holds descriptors too, so it counts against the total.
      if (now - connection.since > kLongestWait || count.total + stillWaiting.size() >= limits_i.sessions) {
        refuseConnection(*connection.socket);
        ++refused;
        continue;
      }
      stillWaiting.push_back(std::move(connection));
    }
    waiting_i.swap(stillWaiting);
    if (refused != 0) {
      VQLOG(warning) << "Refused " << refused << " connection(s): " << count.total << " sessions (" << count.handshaking
                     << " in handshake) of at most " << limits_i.sessions << " (" << limits_i.handshakes
                     << " in handshake).";
    }
  }

  struct SessionCount {
    std::size_t total = 0;
    std::size_t handshaking = 0;
  };

  // Forgets sessions that have ended and counts the others.
  SessionCount countSessions() {
    SessionCount count;
    std::vector<std::weak_ptr<vqAsyncSessionSocket>> alive;
    alive.reserve(sessions_i.size());
    for (const auto& entry : sessions_i) {
      const auto session = entry.lock();
      if (!session || session->stopped()) continue;
      ++count.total;
      if (session->inHandshake()) ++count.handshaking;
      alive.push_back(entry);
    }
    sessions_i.swap(alive);
    return count;
  }

  // A session failure never stops the server: it is logged and forgotten.
  bool logSessionFailure() {
    std::exception_ptr failure;
    if (!sessionCarrier_i.error(failure)) return false;
    try {
      std::rethrow_exception(failure);
    } catch (const VQException& e) {
      VQLOG(error) << "Session Thread " << e.getInfo();
    } catch (...) {
      VQLOG(error) << "Session thread caught non-VQ exception:\n" << boost::current_exception_diagnostic_information();
    }
    return true;
  }

  // pre (server thread) creates the router, terminate (owner's thread) drops it.
  std::shared_ptr<vqAsyncServer> router() const {
    std::lock_guard<std::mutex> lock(routerLock_i);
    return router_i;
  }

  const DataServerProperties* properties_i;
  exception::ExceptionCarrier sessionCarrier_i;
  AsyncListen listener_i;
  bool open_i;
  mutable std::mutex routerLock_i;
  std::shared_ptr<vqAsyncServer> router_i;
  std::shared_ptr<vqAsyncDevice> pseudoDevice_i;
  const SessionLimits limits_i = sessionLimits();
  // Sessions started and not known to have ended; the thread base owns them.
  std::vector<std::weak_ptr<vqAsyncSessionSocket>> sessions_i;
  std::chrono::steady_clock::time_point nextHousekeeping_i{};
  FreedMemoryRelease freedMemory_i;
  static constexpr int kFailuresPerStep = 64;
  static constexpr std::chrono::milliseconds kLongestWait{2000};
  static constexpr std::chrono::milliseconds kWaitingRecheck{5};

  struct WaitingConnection {
    std::shared_ptr<HandleTCPIP> socket;
    std::chrono::steady_clock::time_point since;
  };
  std::deque<WaitingConnection> waiting_i;
};

}  // namespace impl

vqAsyncServerSocket::vqAsyncServerSocket(const std::string& name, exception::ExceptionCarrier& carrier,
                                         const DataServerProperties& properties)
    : vqAsyncServerSocket(std::make_shared<impl::vqAsyncServerSocketImpl>(name, carrier, properties)) {}

vqAsyncServerSocket::vqAsyncServerSocket(std::shared_ptr<impl::vqAsyncServerSocketImpl> impl)
    : VQBase(impl), server_i(std::move(impl)) {}

vqAsyncServerSocket::~vqAsyncServerSocket() = default;

void vqAsyncServerSocket::pre() { server_i->pre(); }
void vqAsyncServerSocket::run() { server_i->run(); }
bool vqAsyncServerSocket::terminate() { return server_i->terminate(); }
std::uint16_t vqAsyncServerSocket::listeningPort() const { return server_i->listeningPort(); }

}  // namespace norvex
