/*
 * Sets up a libusb context, lists the USB devices, opens the one that matches a product and a
 * location, claims its interface and sends vendor control requests to it. The constructor takes
 * the device list and openDeviceOf searches that snapshot, so a later change on the bus shows only
 * after another enumerate. claimDeviceInterface and transferControl need a successful openDeviceOf
 * first. Until then handle_i points to an empty handle, which is why the checks test get().
 */
#include "InterfaceLibUSBCore.hpp"

#include "LibUSBApi.hpp"
#include "LibUSBErrorText.hpp"
#include "USBFamilies.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cstdio>
#include <cstring>

namespace norvex {

InterfaceLibUSBCore::Context::Context(std::shared_ptr<LibUSBApi> libusb) : api(std::move(libusb)) {
  // A throw here leaves the object unconstructed, so the destructor does not call exit for a
  // context that failed to initialise.
  const int result = api->init(&context);
  if (result != LIBUSB_SUCCESS) VQ_THROW(VQIOInternalException(getLibusbErrorText(result)));
}

InterfaceLibUSBCore::Context::~Context() { api->exit(context); }

InterfaceLibUSBCore::InterfaceLibUSBCore(std::shared_ptr<LibUSBApi> api)
    : api_i(std::move(api)), context_i(api_i), handle_i(std::make_shared<Handle_LibUSB>()) {
  api_i->setDebug(context_i.context, kDebugLevel);
  enumerate();
}

InterfaceLibUSBCore::~InterfaceLibUSBCore() = default;

void InterfaceLibUSBCore::enumerate() { deviceList_i = std::make_shared<USBDeviceList>(api_i, context_i.context); }

void InterfaceLibUSBCore::openDeviceOf(std::uint16_t productId, USBLocation location) {
  const USBDeviceList& list = *deviceList_i;
  for (std::int64_t index = 0; index < list.numDevices_i; ++index) {
    libusb_device* device = list.getDevice(index);
    libusb_device_descriptor descriptor{};
    if (api_i->getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
    if (descriptor.idVendor != kUSBVendorId || descriptor.idProduct != productId) continue;
    const unsigned bus = api_i->getBusNumber(device);
    const unsigned address = api_i->getDeviceAddress(device);
    // Identical devices share vendor and product id, so only bus and address tell them apart.
    if (bus != location.first || address != location.second) continue;

    VQLOG(debug) << "Found a device (index " << index << ", bus " << bus << ", address " << address << ").";
    libusb_device_handle* opened = nullptr;
    const int result = api_i->open(device, &opened);
    if (result != LIBUSB_SUCCESS) {
      char where[96];
      std::snprintf(where, sizeof where, "Could not open the device on bus %d address %d. ", static_cast<int>(bus),
                    static_cast<int>(address));
      VQLOG(error) << where << "Are the access rights correct? " << getLibusbErrorText(result);
      // The search goes on; if nothing else matches, the caller gets the exception below and the
      // libusb reason stands only in the log.
      continue;
    }
    handle_i = std::make_shared<Handle_LibUSB>(api_i, opened, context_i.context);
    configDescriptor_i = std::make_shared<USBDeviceConfigDescriptor>(api_i, device);
    return;
  }
  VQ_THROW(VQIOInternalException("The specified device could not be found. Was it disconnected meanwhile?"));
}

void InterfaceLibUSBCore::claimDeviceInterface() {
  if (!configDescriptor_i || handle_i->get() == nullptr) VQ_THROW(VQIOInternalException("No USB device is open."));
  const int number = configDescriptor_i->getInterface();
  // Without this reset the new object would be built while the old one still exists.
  deviceInterface_i.reset();
  deviceInterface_i = std::make_shared<USBDeviceInterface>(handle_i, number);
}

void InterfaceLibUSBCore::transferControl(bool in, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                          std::uint8_t* data, std::uint16_t length) {
  if (handle_i->get() == nullptr) VQ_THROW(VQIOInternalException("No USB device is open."));
  // NOLINTNEXTLINE(bugprone-suspicious-enum-usage): libusb builds the request type from flags of three of its enumerations.
  const std::uint8_t requestType = LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE |
                                   (in ? LIBUSB_ENDPOINT_IN : LIBUSB_ENDPOINT_OUT);
  if (in) std::memset(data, 0, length);
  const int result = api_i->controlTransfer(handle_i->get(), requestType, request, value, index, data, length,
                                            static_cast<unsigned int>(controlTimeout_i));
  if (result == LIBUSB_ERROR_TIMEOUT) VQ_THROW(VQIOTimeoutException("Timeout during IOCTL command."));
  if (result < 0) VQ_THROW(VQIOInternalException(getLibusbErrorText(result)));
  // A non-negative result is the number of bytes moved: 5 for a length of 8 throws, 0 for a length
  // of 0 passes.
  if (result < length) {
    VQ_THROW(VQIOInternalException("Vendor command " + std::to_string(request) + " transferred " +
                                   std::to_string(result) + " of " + std::to_string(length) + " bytes."));
  }
}

}  // namespace norvex
