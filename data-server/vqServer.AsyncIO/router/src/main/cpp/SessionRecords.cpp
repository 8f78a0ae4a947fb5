// Router: usable devices and the making of session records on them.

#include "SessionRecords.hpp"

#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"

namespace norvex {

bool isUsableDevice(const std::shared_ptr<vqAsyncDevice>& device) {
  // The null test comes first, so an empty pointer counts as unusable and is not dereferenced.
  return device && device->isConnected() && !device->stopped() && !device->illegal();
}

std::shared_ptr<impl::SessionDataImpl> createSessionRecord(const std::shared_ptr<vqAsyncDevice>& device,
                                                           std::string* reason) {
  std::shared_ptr<impl::SessionDataImpl> record;
  try {
    record = device->createSession();
  } catch (const VQException& e) {
    // A caller that passes `reason` does its own logging, as the retries do to keep repeated
    // refusals quiet. The text stays unchanged if the device returns no record without throwing.
    if (reason) {
      *reason = e.getInfo();
    } else {
      VQLOG(error) << e.getInfo();
    }
  }
  if (!record) {
    if (!reason) VQLOG(error) << "Failed to create session on device '" << device->getSerialStr() << "'";
    return nullptr;
  }
  // Done before the record is handed out, so no caller gets one without its device.
  record->setAssociatedDevice(device);
  return record;
}

}  // namespace norvex
