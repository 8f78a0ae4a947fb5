/*
 * Runs the server thread that accepts client connections and starts a session child for each. pre
 * builds the router and looks up the pseudo-device, run is the repeated step, and terminate stops
 * the loop and the devices and waits for both before it drops the router. The router pointer is
 * shared between threads under routerLock_i. Sessions report failures through a carrier that run
 * empties into the log. The outer class only forwards to the implementation object.
 */
#include "vqAsyncServerSocket.hpp"

#include "AsyncListen.hpp"
#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "HandleTCPIP.hpp"
#include "NodeBase.hpp"
#include "SleepMs.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"
#include "vqAsyncServer.hpp"
#include "vqAsyncSessionSocket.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <mutex>

namespace norvex {
namespace impl {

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
        // The position points into the device list, so it is used only under this lock. The copied
        // pointer keeps the device alive after the lock is released.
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
    const std::shared_ptr<vqAsyncServer> router = this->router();
    if (router) router->manageDevices();
    logSessionFailure();
    if (pseudoDevice_i) {
      // Read anew in each step, so a changed node value reaches the listener at the next step,
      // before it accepts. Without a pseudo-device the configured override stays in force.
      const double open = pseudoDevice_i->getVirtualNode("/vq/config/open")->value();
      open_i = open != 0.0;  // a NaN counts as open
    }
    listener_i.setOpen(open_i);
    listener_i.accept();
    for (const std::shared_ptr<HandleTCPIP>& socket : listener_i.take()) {
      addStartChild(std::make_shared<vqAsyncSessionSocket>("SessionSocket", sessionCarrier_i, router, socket,
                                                           properties_i->bufferSize_i));
    }
    // Paces the loop at about ten steps a second at most; a new connection can wait that long for
    // its session.
    sleepMs(100);
  }

  void terminate() {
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
      while (!stopped()) sleepMs(1000);
      while (router && !router->allDevicesStopped()) sleepMs(100);
      // Reached only once the loop and the devices have stopped; the two waits above have no time
      // limit.
      std::lock_guard<std::mutex> lock(routerLock_i);
      router_i.reset();
    } catch (...) {
      VQLOG(error) << "Unexpected exception during server termination: "
                   << boost::current_exception_diagnostic_information();
    }
  }

  std::uint16_t listeningPort() const { return listener_i.localPort(); }

private:
  // A session failure never stops the server: it is logged and forgotten.
  void logSessionFailure() {
    std::exception_ptr failure;
    if (!sessionCarrier_i.error(failure)) return;
    // Rethrown only to tell the exception types apart; both handlers log and then drop it.
    try {
      std::rethrow_exception(failure);
    } catch (const VQException& e) {
      VQLOG(error) << "Session Thread " << e.getInfo();
    } catch (...) {
      VQLOG(error) << "Session thread caught non-VQ exception:\n" << boost::current_exception_diagnostic_information();
    }
  }

  // pre (server thread) creates the router, terminate (owner's thread) drops it.
  std::shared_ptr<vqAsyncServer> router() const {
    std::lock_guard<std::mutex> lock(routerLock_i);
    return router_i;
  }

  // Not owned: the properties must outlive this object.
  const DataServerProperties* properties_i;
  // Separate from the carrier given to the constructor, so that a session's failure is not
  // reported as the server's own.
  exception::ExceptionCarrier sessionCarrier_i;
  AsyncListen listener_i;
  bool open_i;
  mutable std::mutex routerLock_i;
  std::shared_ptr<vqAsyncServer> router_i;
  std::shared_ptr<vqAsyncDevice> pseudoDevice_i;
};

}  // namespace impl

vqAsyncServerSocket::vqAsyncServerSocket(const std::string& name, exception::ExceptionCarrier& carrier,
                                         const DataServerProperties& properties)
    : vqAsyncServerSocket(std::make_shared<impl::vqAsyncServerSocketImpl>(name, carrier, properties)) {}

// The base is initialised before the member, so it gets its copy of the pointer before the move
// empties impl. Both then share one object.
vqAsyncServerSocket::vqAsyncServerSocket(std::shared_ptr<impl::vqAsyncServerSocketImpl> impl)
    : VQBase(impl), server_i(std::move(impl)) {}

vqAsyncServerSocket::~vqAsyncServerSocket() = default;

void vqAsyncServerSocket::pre() { server_i->pre(); }
void vqAsyncServerSocket::run() { server_i->run(); }
void vqAsyncServerSocket::terminate() { server_i->terminate(); }
std::uint16_t vqAsyncServerSocket::listeningPort() const { return server_i->listeningPort(); }

}  // namespace norvex
