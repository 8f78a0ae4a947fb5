/*
 * Ties three libusb resources to object lifetimes: a constructor acquires and throws on failure,
 * the destructor gives back. A constructor that throws runs no destructor, so a claim that failed
 * is not released. The claim also shares the device handle, which keeps the device open until the
 * interface has been released.
 */
#include "USBDeviceList.hpp"

#include "Handle_LibUSB.hpp"
#include "LibUSBApi.hpp"
#include "LibUSBErrorText.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {

USBDeviceList::USBDeviceList(std::shared_ptr<LibUSBApi> api, libusb_context* context) : api_i(std::move(api)) {
  const std::int64_t count = api_i->getDeviceList(context, &devices_i);
  if (count < 0) VQ_THROW(VQIOInternalException(getLibusbErrorText(static_cast<int>(count))));
  numDevices_i = count;
}

USBDeviceList::~USBDeviceList() {
  // The 1 makes libusb drop its reference on each listed device, so a pointer from getDevice
  // outlives the list only if something else, such as an open handle, holds a reference.
  if (devices_i != nullptr) api_i->freeDeviceList(devices_i, 1);
}

USBDeviceConfigDescriptor::USBDeviceConfigDescriptor(std::shared_ptr<LibUSBApi> api, libusb_device* device)
    : api_i(std::move(api)) {
  const int result = api_i->getActiveConfigDescriptor(device, &config_i);
  if (result != LIBUSB_SUCCESS) VQ_THROW(VQIOInternalException(getLibusbErrorText(result)));
  if (config_i == nullptr) VQ_THROW(VQIOInternalException(getLibusbErrorText(LIBUSB_ERROR_OTHER)));
}

USBDeviceConfigDescriptor::~USBDeviceConfigDescriptor() { api_i->freeConfigDescriptor(config_i); }

int USBDeviceConfigDescriptor::getInterface() const {
  if (config_i->bNumInterfaces == 0) VQ_THROW(VQIOInternalException("No interface defined"));
  return 0;
}

USBDeviceInterface::USBDeviceInterface(std::shared_ptr<Handle_LibUSB> handle, int interfaceNumber)
    : handle_i(std::move(handle)), interfaceNumber_i(interfaceNumber) {
  // A default-constructed handle has neither a device nor an api, so this test must come before
  // api() dereferences it.
  if (handle_i->get() == nullptr) VQ_THROW(VQIOInternalException("No USB device is open."));
  const int result = handle_i->api().claimInterface(handle_i->get(), interfaceNumber_i);
  if (result != LIBUSB_SUCCESS) VQ_THROW(VQIOInternalException(getLibusbErrorText(result)));
}

USBDeviceInterface::~USBDeviceInterface() {
  const int result = handle_i->api().releaseInterface(handle_i->get(), interfaceNumber_i);
  // An unplugged device cannot be released any more; that is no fault of ours.
  if (result != LIBUSB_SUCCESS) VQLOG(debug) << "Releasing the USB interface: " << getLibusbErrorText(result);
}

}  // namespace norvex
