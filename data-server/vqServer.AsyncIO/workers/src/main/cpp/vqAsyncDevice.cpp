#include "vqAsyncDevice.hpp"

#include "NodeBase.hpp"
#include "SessionDataImpl.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <cassert>

namespace norvex {

vqAsyncDevice::vqAsyncDevice(std::shared_ptr<impl::VQAsyncDeviceImplBase> device)
    : VQBase(device), device_i(std::move(device)) {
  assert(device_i && "a device handle needs an implementation");
}

vqAsyncDevice::~vqAsyncDevice() = default;

void vqAsyncDevice::pre() { device().pre(); }
void vqAsyncDevice::run() { device().run(); }

std::string vqAsyncDevice::getSerialStr() const { return device().getSerialStr(); }
bool vqAsyncDevice::isConnected() const { return device().isConnected(); }
std::shared_ptr<impl::SessionDataImpl> vqAsyncDevice::createSession() const { return device().createSession(); }
std::uint64_t vqAsyncDevice::sessionSteps() const noexcept { return device().sessionSteps(); }

void vqAsyncDevice::subscribe(const std::string& path, impl::SessionDataImpl& session) const {
  device().subscribe(path, session);
}

void vqAsyncDevice::unsubscribe(const std::string& path, impl::SessionDataImpl& session) const {
  device().unsubscribe(path, session);
}

std::string vqAsyncDevice::listNodes(const std::string& path, std::uint32_t flags) const {
  return device().listNodes(path, flags);
}

void vqAsyncDevice::write(const std::string& path, const std::vector<std::uint32_t>& words) const {
  device().write(path, words);
}

void vqAsyncDevice::requestRaw(const std::string& path, std::uint32_t size) const { device().requestRaw(path, size); }

void vqAsyncDevice::request(const std::string& path, impl::SessionDataImpl& session, VQAsyncTag tag) const {
  device().request(path, session, tag);
}

void vqAsyncDevice::flush() const { device().flush(); }

double vqAsyncDevice::set(const std::string& path, double value, bool sync, impl::SessionDataImpl& session) const {
  return device().set(path, value, sync, session);
}

std::string vqAsyncDevice::set(const std::string& path, const std::string& value, bool sync,
                               impl::SessionDataImpl& session) const {
  return device().set(path, value, sync, session);
}

void vqAsyncDevice::sync(impl::SessionDataImpl& session) const { device().sync(session); }

std::shared_ptr<NodeBase> vqAsyncDevice::get(const std::string& path, impl::SessionDataImpl& session) const {
  return device().get(path, session);
}

std::shared_ptr<NodeBase> vqAsyncDevice::getVirtualNode(const std::string& path) const {
  return device().getVirtualNode(path);
}

void vqAsyncDevice::abortWaitingSessions() const { device().abortWaitingSessions(); }

void vqAsyncDevice::wake() const { device().wake(); }

}  // namespace norvex
