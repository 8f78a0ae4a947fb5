#include "KT7Listener.hpp"

#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Session.hpp"
#include "ReportThrottle.hpp"
#include "SessionImpl.hpp"
#include "ThreadReport.hpp"
#include "VQBaseImpl.hpp"
#include "VQLogger.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace norvex {
namespace impl {
namespace {

void reapChildren(int) {
  // A handler runs between any two lines of the code it interrupts, which
  // may be about to read errno.
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

}  // namespace

class ListenerImpl final : public VQBaseImpl {
public:
  ListenerImpl(const std::string& name, exception::ExceptionCarrier& carrier)
      : VQBaseImpl(name, carrier),
        carrier_i(carrier),
        wake_i(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        acceptFailures_i(Defaults::acceptFailureReportInterval()),
        refusals_i(Defaults::acceptFailureReportInterval()) {}
  ~ListenerImpl() override {
    closeSocket();
    if (wake_i >= 0) ::close(wake_i);
  }

  void logClassData(std::ostream& os) override { reportThread(os, *this); }
  void pre() override {
    setPriority(low);
    sessionBound_i = sessionBound();
    VQLOG(info) << "At most " << sessionBound_i << " client sessions at once.";
  }

  void stop() override {
    VQBaseImpl::stop();
    wake();
  }

  // Waits the whole cycle for a connection, then takes every one that is
  // waiting: clients never sit in the backlog while the listener sleeps.
  void run() override {
    applyConfiguration();
    pollfd descriptors[2] = {{socket_i, POLLIN, 0}, {wake_i, POLLIN, 0}};
    const int timeout = static_cast<int>(Defaults::listenCycleSleep().total_milliseconds());
    const int ready = ::poll(descriptors, wake_i >= 0 ? 2 : 1, timeout);
    if (ready < 0) {
      if (errno != EINTR) VQLOG(error) << "Listener error in select. Select return value is smaller than 0.";
      return;
    }
    if ((descriptors[1].revents & POLLIN) != 0) {
      std::uint64_t count;
      while (::read(wake_i, &count, sizeof count) > 0) {
      }
    }
    if ((descriptors[0].revents & POLLIN) != 0) acceptWaiting();
  }

  void setPort(std::int16_t port) {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    if (static_cast<std::uint16_t>(port) == port_i) return;
    port_i = static_cast<std::uint16_t>(port);
    ++configChanges_i;
    changed_i.notify_all();
    wake();
  }
  int getPort() {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    return port_i;
  }
  void setOpenOverride(int open) {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    if (open == openOverride_i) return;
    openOverride_i = open;
    ++configChanges_i;
    changed_i.notify_all();
    wake();
  }
  int getOpenOverride() {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    return openOverride_i;
  }
  bool waitApplied(const boost::posix_time::time_duration& timeout) {
    boost::unique_lock<boost::mutex> lock(settingsLock_i);
    const auto deadline = boost::chrono::steady_clock::now() +
                          boost::chrono::microseconds(timeout.total_microseconds());
    while (configApplied_i != configChanges_i) {
      if (changed_i.wait_until(lock, deadline) == boost::cv_status::timeout) break;
    }
    return configApplied_i == configChanges_i;
  }

private:
  void applyConfiguration() {
    boost::unique_lock<boost::mutex> lock(settingsLock_i);
    if (configApplied_i == configChanges_i) return;
    closeSocket();
    try {
      openSocket();
    } catch (const VQSocketException&) {
      if (!opened_i) throw;  // start-up: the program cannot serve at all
      // A port or bind mode set at run time that cannot be used: keep serving
      // with the last working one.
      VQLOG(error) << "Can't listen on port " << port_i << (openOverride_i == 1 ? " (all interfaces)" : " (local)")
                   << ": " << std::strerror(errno) << ". Keeping port " << appliedPort_i << ".";
      port_i = appliedPort_i;
      openOverride_i = appliedOpen_i;
      openSocket();
    }
    opened_i = true;
    appliedPort_i = port_i;
    appliedOpen_i = openOverride_i;
    configApplied_i = configChanges_i;
    changed_i.notify_all();
  }

  void openSocket() {
    if (socket_i >= 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) VQ_THROW(VQSocketException());
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_i);
    address.sin_addr.s_addr = htonl(openOverride_i == 1 ? INADDR_ANY : INADDR_LOOPBACK);
    struct sigaction action {};
    action.sa_handler = reapChildren;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, Defaults::listenBacklog()) != 0 || sigaction(SIGCHLD, &action, nullptr) != 0) {
      const int error = errno;
      ::close(fd);
      errno = error;
      const std::string where = openOverride_i == 1 ? "all interfaces" : "127.0.0.1";
      VQ_THROW(VQSocketException("Can't listen on " + where + " port " + std::to_string(port_i) + ": " +
                                 std::strerror(error) + "."));
    }
    socket_i = fd;
    VQLOG(info) << "Listening on " << (openOverride_i == 1 ? "all interfaces" : "127.0.0.1") << " port " << port_i
                << ".";
  }

  void closeSocket() {
    if (socket_i < 0) return;
    ::close(socket_i);
    socket_i = -1;
  }

  void wake() {
    const std::uint64_t one = 1;
    if (wake_i >= 0 && ::write(wake_i, &one, sizeof one) < 0 && errno != EAGAIN) {
      VQLOG(debug) << "Listener could not be woken: " << std::strerror(errno);
    }
  }

  void acceptWaiting() {
    while (loopRunning()) {
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      const int client = ::accept4(socket_i, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
      if (client >= 0) {
        admit(client, reinterpret_cast<const sockaddr*>(&peer));
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors (or memory): the connection stays in the backlog;
      // try again shortly instead of spinning on it.
      const int error = errno;
      std::uint64_t failures = 0;
      if (acceptFailures_i.due(failures)) {
        // Formatted as one string: with no descriptor left, sanitizer builds
        // cannot check stream calls.
        VQLOG(error) << std::string("Socket can't accept. (") + std::strerror(error) + "; " + std::to_string(failures) +
                            (failures == 1 ? " failure" : " failures") + " since the last report.)";
      }
      boost::this_thread::sleep_for(boost::chrono::milliseconds(Defaults::acceptRetrySleep().total_milliseconds()));
      return;
    }
  }

  // The peer address is the kernel's: nothing the client sends decides who is local.
  void admit(int client, const sockaddr* peer) {
    // Ended sessions count until they are removed: only a full table of
    // live ones refuses.
    if (childCount() >= sessionBound_i) removeZombies();
    if (childCount() >= sessionBound_i) {
      refuse(client);
      return;
    }
    try {
      addStartChild(std::make_shared<Session>(carrier_i, client, isLoopbackAddress(peer)));
    } catch (const std::exception& e) {
      // A session that cannot be set up costs that client only.
      VQLOG(error) << "Session could not be started: " << e.what();
    }
  }

  // One beyond the bound hears why before it is closed.
  void refuse(int client) {
    static const char kText[] = "ERROR: Too many sessions, connection closed.\n";
    ::send(client, kText, sizeof kText - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Unread input would turn the close into a reset that can swallow the line.
    char discard[512];
    while (::recv(client, discard, sizeof discard, MSG_DONTWAIT) > 0) {
    }
    ::close(client);
    std::uint64_t refused = 0;
    if (refusals_i.due(refused)) {
      VQLOG(warning) << "Session limit of " << sessionBound_i << " reached: " << refused
                     << (refused == 1 ? " connection" : " connections") << " closed since the last report.";
    }
  }

  // Each session holds a descriptor: no more sessions than the process may
  // open, less what the server keeps for its own files.
  static std::uint32_t sessionBound() {
    std::uint64_t bound = Defaults::sessionLimit();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      const std::uint64_t reserve = Defaults::sessionDescriptorReserve();
      bound = std::min<std::uint64_t>(bound, limit.rlim_cur > reserve + 1 ? limit.rlim_cur - reserve : 1);
    }
    return static_cast<std::uint32_t>(bound);
  }

  exception::ExceptionCarrier& carrier_i;
  boost::mutex settingsLock_i;
  boost::condition_variable changed_i;
  // One change pending from the start: the first cycle opens the socket.
  int configChanges_i = 1;
  int configApplied_i = 0;
  int openOverride_i = 0;
  std::uint16_t port_i = Defaults::serverPort();
  bool opened_i = false;
  std::uint16_t appliedPort_i = 0;
  int appliedOpen_i = 0;
  int socket_i = -1;
  // Wakes the wait for connections on a configuration change or a stop.
  int wake_i;
  std::uint32_t sessionBound_i = 1;
  ReportThrottle acceptFailures_i;
  ReportThrottle refusals_i;
};

}  // namespace impl

namespace {
impl::ListenerImpl& listenerImpl(const std::shared_ptr<impl::VQBaseImpl>& base) {
  return static_cast<impl::ListenerImpl&>(*base);
}
}  // namespace

Listener::Listener(exception::ExceptionCarrier& carrier)
    : VQBase(std::make_shared<impl::ListenerImpl>("Listener", carrier)) {}
void Listener::pre() { impl()->pre(); }
void Listener::run() { impl()->run(); }
void Listener::setPort(std::int16_t port) { listenerImpl(impl()).setPort(port); }
int Listener::getPort() { return listenerImpl(impl()).getPort(); }
void Listener::setOpenOverride(int open) { listenerImpl(impl()).setOpenOverride(open); }
int Listener::getOpenOverride() { return listenerImpl(impl()).getOpenOverride(); }
bool Listener::waitApplied(const boost::posix_time::time_duration& timeout) {
  return listenerImpl(impl()).waitApplied(timeout);
}

}  // namespace norvex
