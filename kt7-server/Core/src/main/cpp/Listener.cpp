#include "KT7Listener.hpp"

#include "ExceptionCarrier.hpp"
#include "KT7Defaults.hpp"
#include "KT7Session.hpp"
#include "SessionImpl.hpp"
#include "VQBaseImpl.hpp"
#include "VQLogger.hpp"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvex {
namespace impl {
namespace {

void reapChildren(int) {
  const int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

}  // namespace

class ListenerImpl final : public VQBaseImpl {
public:
  ListenerImpl(const std::string& name, exception::ExceptionCarrier& carrier)
      : VQBaseImpl(name, carrier), carrier_i(carrier) {}
  ~ListenerImpl() override { closeSocket(); }

  void pre() override { setPriority(low); }

  void run() override {
    applyConfiguration();
    pollfd descriptor{socket_i, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, Defaults::listenSelectTimeout() / 1000);
    if (ready < 0) {
      if (errno != EINTR) VQLOG(error) << "Listener error in select. Select return value is smaller than 0.";
      return;
    }
    if (ready > 0 && (descriptor.revents & POLLIN) != 0) {
      sockaddr_storage peer{};
      socklen_t peerLength = sizeof peer;
      const int client = ::accept(socket_i, reinterpret_cast<sockaddr*>(&peer), &peerLength);
      if (client < 0) {
        VQLOG(error) << "Socket can't accept.";
        return;
      }
      const bool loopback = isLoopbackAddress(reinterpret_cast<const sockaddr*>(&peer));
      try {
        addStartChild(std::make_shared<Session>(carrier_i, client, loopback));
      } catch (const std::exception& e) {
        // A session that cannot be set up costs that client only.
        VQLOG(error) << "Session could not be started: " << e.what();
      }
    }
    pause();
  }

  void setPort(std::int16_t port) {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    if (static_cast<std::uint16_t>(port) == port_i) return;
    port_i = static_cast<std::uint16_t>(port);
    ++configChanges_i;
    changed_i.notify_all();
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
  }
  int getOpenOverride() {
    boost::lock_guard<boost::mutex> lock(settingsLock_i);
    return openOverride_i;
  }
  bool waitApplied(const boost::posix_time::time_duration& timeout) {
    boost::unique_lock<boost::mutex> lock(settingsLock_i);
    const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::microseconds(timeout.total_microseconds());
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) VQ_THROW(VQSocketException());
    const int one = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_i);
    address.sin_addr.s_addr = htonl(openOverride_i == 1 ? INADDR_ANY : INADDR_LOOPBACK);
    struct sigaction action{};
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

  // The pause after each step; a configuration change or a stop cuts it short.
  void pause() {
    const auto deadline = boost::chrono::steady_clock::now() +
                          boost::chrono::microseconds(Defaults::listenCycleSleep().total_microseconds());
    boost::unique_lock<boost::mutex> lock(settingsLock_i);
    while (loopRunning() && configApplied_i == configChanges_i) {
      const auto slice = std::min(deadline, boost::chrono::steady_clock::now() + boost::chrono::milliseconds(50));
      if (changed_i.wait_until(lock, slice) == boost::cv_status::timeout &&
          boost::chrono::steady_clock::now() >= deadline) {
        return;
      }
    }
  }

  exception::ExceptionCarrier& carrier_i;
  boost::mutex settingsLock_i;
  boost::condition_variable changed_i;
  int configChanges_i = 1;
  int configApplied_i = 0;
  int openOverride_i = 0;
  std::uint16_t port_i = Defaults::serverPort();
  bool opened_i = false;
  std::uint16_t appliedPort_i = 0;
  int appliedOpen_i = 0;
  int socket_i = -1;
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
