#pragma once
// Handle of one device thread: a connected device or the server
// pseudo-device. The router, the server thread and the sessions hold only
// this handle; every device operation forwards to the implementation.

#include "SessionEvent.hpp"
#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class NodeBase;

namespace impl {
class SessionDataImpl;
class VQAsyncDeviceImplBase;
}  // namespace impl

class vqAsyncDevice : public VQBase {
public:
  // Takes a constructed, not yet started implementation: the device worker
  // (thread name "Device") or the pseudo-device ("ServerNodes").
  explicit vqAsyncDevice(std::shared_ptr<impl::VQAsyncDeviceImplBase> device);
  ~vqAsyncDevice() override;

  void pre() override;
  void run() override;

  std::string getSerialStr() const;
  bool isConnected() const;
  std::shared_ptr<impl::SessionDataImpl> createSession() const;
  // Grows with every step in which the device thread could serve a
  // createSession waiting for it.
  std::uint64_t sessionSteps() const noexcept;
  void subscribe(const std::string& path, impl::SessionDataImpl& session) const;
  void unsubscribe(const std::string& path, impl::SessionDataImpl& session) const;
  std::string listNodes(const std::string& path, std::uint32_t flags) const;
  void write(const std::string& path, const std::vector<std::uint32_t>& words) const;
  void requestRaw(const std::string& path, std::uint32_t size) const;
  void request(const std::string& path, impl::SessionDataImpl& session, VQAsyncTag tag) const;
  void flush() const;
  double set(const std::string& path, double value, bool sync, impl::SessionDataImpl& session) const;
  std::string set(const std::string& path, const std::string& value, bool sync, impl::SessionDataImpl& session) const;
  void sync(impl::SessionDataImpl& session) const;
  std::shared_ptr<NodeBase> get(const std::string& path, impl::SessionDataImpl& session) const;
  std::shared_ptr<NodeBase> getVirtualNode(const std::string& path) const;

  // Releases sessions waiting for a read served by this device.
  void abortWaitingSessions() const;
  // Lets the device thread serve a waiting read now instead of at the end of its wait.
  void wake() const;

private:
  // No copy per call: the pointer never changes, so the implementation
  // lives as long as this handle, and every caller holds the handle (its own
  // reference, or the router's list under its lock) while the call runs.
  // Sessions call at once through the same handle, and a copy each would
  // make them all contend on its reference count.
  impl::VQAsyncDeviceImplBase& device() const noexcept { return *device_i; }

  const std::shared_ptr<impl::VQAsyncDeviceImplBase> device_i;
};

}  // namespace norvex
