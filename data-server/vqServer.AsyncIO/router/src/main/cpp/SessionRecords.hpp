#pragma once
// The records the router gives client sessions on its devices: whether a
// device can take requests at all, and the making of a session's record on
// it. Shared by the attaching of a session, the listing of a newly
// connected device and the retries for records a device once refused.

#include <memory>
#include <string>

namespace norvex {

class vqAsyncDevice;
namespace impl {
class SessionDataImpl;
}  // namespace impl

// Connected, not stopped and not failed.
bool isUsableDevice(const std::shared_ptr<vqAsyncDevice>& device);

// A new session's record on the device, associated with it; empty when the
// device gives none: logged, or without `reason` told there.
std::shared_ptr<impl::SessionDataImpl> createSessionRecord(const std::shared_ptr<vqAsyncDevice>& device,
                                                           std::string* reason = nullptr);

}  // namespace norvex
