#include "QMBUSBVendorRecords.hpp"

#include "DeviceUID.hpp"
#include "LittleEndian.hpp"
#include "VQException.hpp"

#include <string>

namespace norvex {
namespace qmbusb {
namespace {

std::string dottedQuad(const std::uint8_t* bytes) {
  return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
         std::to_string(bytes[3]);
}

}  // namespace

void checkVendorError(std::uint8_t errorCode) {
  if (errorCode != 0) {
    VQ_THROW(VQException("Error " + std::to_string(errorCode) + " during vendor command."));
  }
}

DeviceInfo defaultDeviceInfo() {
  DeviceInfo info;
  info.deviceType = 2;
  info.interfaceType = INTERFACE_USB;
  info.minServerVersion = 0xFFFFFFFF;
  info.featureListLength = 512;
  return info;
}

DeviceInfo decodeDeviceInfo(const vendor_cmd_device_info_t& record) {
  const std::uint8_t* b = record.bytes;
  checkVendorError(b[1]);
  DeviceInfo info = defaultDeviceInfo();
  const std::uint8_t version = b[2];
  info.version = version;
  info.availability = b[3];
  info.active = b[4];
  info.serial = le::getU32(b + 12);
  if (version >= 2) {
    info.hwRevision = le::getU32(b + 16);
    const std::uint32_t firmware = le::getU32(b + 20);
    info.fwRevision = firmware & 0x7FFFFFFF;
    info.factory = (firmware >> 31) != 0;
    info.device = dottedQuad(b + 24);
    info.host = dottedQuad(b + 28);
  }
  if (version >= 3) info.sfc = le::getU64(b + 32);
  if (version >= 4) info.deviceType = le::getU32(b + 40);
  if (version >= 5) info.minServerVersion = le::getU32(b + 44);
  if (version >= 6) info.featureListLength = std::uint32_t((std::uint64_t(le::getU32(b + 48)) + 3) / 4);
  return info;
}

}  // namespace qmbusb
}  // namespace norvex
