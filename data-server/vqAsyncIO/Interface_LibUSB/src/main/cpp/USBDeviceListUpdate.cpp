/*
 * Filters one enumeration by vendor and product id and returns where the matches sit on the bus.
 */
#include "USBDeviceListUpdate.hpp"

#include "LibUSBApi.hpp"

namespace norvex {

std::vector<USBLocation> findUSBLocations(LibUSBApi& api, const USBDeviceList& devices, std::uint16_t vendorId,
                                          std::uint16_t productId) {
  std::vector<USBLocation> locations;
  for (std::int64_t index = 0; index < devices.numDevices_i; ++index) {
    libusb_device* device = devices.getDevice(index);
    libusb_device_descriptor descriptor{};
    if (api.getDeviceDescriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
    if (descriptor.idVendor != vendorId || descriptor.idProduct != productId) continue;
    // Only the two numbers are kept, no device pointer, so the result stays usable after the
    // enumeration is freed.
    locations.emplace_back(api.getBusNumber(device), api.getDeviceAddress(device));
  }
  return locations;
}

}  // namespace norvex
