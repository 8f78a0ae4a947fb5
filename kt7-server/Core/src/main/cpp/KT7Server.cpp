#include "KT7Server.hpp"

#include "ExceptionCarrier.hpp"
#include "KT7Dispatcher.hpp"
#include "KT7Listener.hpp"
#include "KT7ServerNode.hpp"
#include "ServerHooks.hpp"
#include "ThreadReport.hpp"
#include "VQBaseImpl.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/locks.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <cassert>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <vector>

namespace norvex {
namespace impl {

constexpr int kVersionMajor = 15;
constexpr int kVersionMinor = 1;
constexpr int kRevision = 28460;

class ServerImpl final : public VQBaseImpl, public ServerHooks {
public:
  ServerImpl(const std::string& name, exception::ExceptionCarrier& serverCarrier,
             exception::ExceptionCarrier& childCarrier)
      : VQBaseImpl(name, serverCarrier), childCarrier_i(childCarrier) {
    VQLOG(status) << "Started " << getString(banner);
    listener_i = std::make_shared<Listener>(childCarrier);
    addChild(listener_i);
    serverNode_i = std::make_shared<ServerNode>(childCarrier, listener_i);
    addChild(serverNode_i);
    dispatcher_i = std::make_shared<Dispatcher>(childCarrier);
    addChild(dispatcher_i);
  }

  ~ServerImpl() override { childCarrier_i.close(); }

  std::string getString(int id) const override {
    char text[64];
    switch (id) {
      case version: std::snprintf(text, sizeof text, "%d.%02d", kVersionMajor, kVersionMinor); return text;
      case revision: std::snprintf(text, sizeof text, "revision %d", kRevision); return text;
      case banner: return Server::banner();
      case copyright: return "Copyright (c) norvex instruments";
      default: VQ_THROW(VQException("Illegal string id.", 0x8000));
    }
  }

  void configure(std::int16_t port, bool progAlways, int openOverride) {
    {
      boost::lock_guard<boost::mutex> lock(groupsLock_i);
      progAlways_i = progAlways;
      for (const auto& group : deviceGroups_i) group->setProgAlways(progAlways);
    }
    listener_i->setPort(port);
    listener_i->setOpenOverride(openOverride);
  }

  void updateDevices() override {
    std::vector<std::shared_ptr<VQBase>> found;
    {
      boost::lock_guard<boost::mutex> lock(groupsLock_i);
      for (const auto& group : deviceGroups_i) group->newDevices(found);
    }
    for (const auto& device : found) device->start();
    addChildren(found);
  }

  void addDeviceGroup(std::shared_ptr<DeviceGroup> group) {
    boost::lock_guard<boost::mutex> lock(groupsLock_i);
    group->setProgAlways(progAlways_i);
    deviceGroups_i.push_back(std::move(group));
  }

  void logClassData(std::ostream& os) override { reportThread(os, *this); }
  void pre() override {
    setPriority(low);
    updateDevices();
  }

  void run() override {
    try {
      step();
    } catch (const VQDeviceException&) {
      VQLOG(error) << "**********************************************";
      VQLOG(error) << "Error: " << boost::current_exception_diagnostic_information();
      VQLOG(error) << "**********************************************";
    }
  }

  std::shared_ptr<Listener> listener_i;
  std::shared_ptr<ServerNode> serverNode_i;
  std::shared_ptr<Dispatcher> dispatcher_i;

private:
  // NOLINTNEXTLINE(bugprone-virtual-near-miss): one pass of the server loop, not a stop.
  void step() {
    if (serverNode_i->takeDebugCommand(-99)) {
      std::ostringstream tree;
      logChildren(tree);
      std::cout << tree.str() << std::flush;
    }
    if (serverNode_i->takeDebugCommand(-98)) {
      // A client asked to stop the process for debugging: an orderly stop
      // through main, never an abort that would leave devices half set.
      VQLOG(error) << "Called assert over the Socket connection.";
      VQ_THROW(VQInternalException("Called assert over the Socket connection."));
    }
    if (serverNode_i->takeDebugCommand(-97)) enableThreadRunStats(true);
    std::exception_ptr failure;
    if (childCarrier_i.error(failure)) {
      VQLOG(debug) << "Caught exception. Will rethrow.";
      std::rethrow_exception(failure);
    }
    // One second, cut short by a stop request.
    for (int i = 0; i < 20 && loopRunning(); ++i) boost::this_thread::sleep_for(boost::chrono::milliseconds(50));
    if (loopRunning()) updateDevices();
  }

  exception::ExceptionCarrier& childCarrier_i;
  boost::mutex groupsLock_i;
  std::vector<std::shared_ptr<DeviceGroup>> deviceGroups_i;
  bool progAlways_i = false;
};

}  // namespace impl

namespace {
impl::ServerImpl& serverImplOf(const std::shared_ptr<impl::VQBaseImpl>& base) {
  return static_cast<impl::ServerImpl&>(*base);
}
std::shared_ptr<Server>& globalSlot() {
  static std::shared_ptr<Server> server;
  return server;
}
}  // namespace

Server::Server(exception::ExceptionCarrier& serverCarrier, exception::ExceptionCarrier& childCarrier)
    : VQBase(std::make_shared<impl::ServerImpl>("Server", serverCarrier, childCarrier)) {}
void Server::pre() { impl()->pre(); }
void Server::run() { impl()->run(); }
std::shared_ptr<impl::ServerImpl> Server::getImpl() const { return std::static_pointer_cast<impl::ServerImpl>(impl()); }
std::string Server::getBanner() const { return serverImplOf(impl()).getString(ServerHooks::banner); }
std::string Server::banner() {
  char text[64];
  std::snprintf(text, sizeof text, "vqServer V%d.%02d revision %d/Linux", impl::kVersionMajor, impl::kVersionMinor,
                impl::kRevision);
  return text;
}
std::uint32_t Server::revision() { return impl::kRevision; }
void Server::configure(std::int16_t port, bool progAlways, int openOverride) {
  serverImplOf(impl()).configure(port, progAlways, openOverride);
}
std::shared_ptr<Listener> Server::listener() const { return serverImplOf(impl()).listener_i; }
std::shared_ptr<ServerNode> Server::serverNode() const { return serverImplOf(impl()).serverNode_i; }
void Server::addDeviceGroup(std::shared_ptr<DeviceGroup> group) {
  serverImplOf(impl()).addDeviceGroup(std::move(group));
}

void GlobalServer::set(const std::shared_ptr<Server>& server) {
  globalSlot() = server;
  setServerHooks(server ? server->getImpl() : nullptr);
}
void GlobalServer::clear() { set(nullptr); }
std::shared_ptr<Server> GlobalServer::get() { return globalSlot(); }
std::shared_ptr<impl::ServerImpl> GlobalServer::serverImpl() {
  assert(globalSlot() && "Server not defined.");
  if (!globalSlot()) VQ_THROW(VQInternalException("Server not defined."));
  return globalSlot()->getImpl();
}

}  // namespace norvex
