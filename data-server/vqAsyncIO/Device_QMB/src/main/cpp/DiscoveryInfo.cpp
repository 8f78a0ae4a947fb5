#include "DiscoveryInfo.hpp"

#include "FeatureList.hpp"

#include <sstream>

namespace norvex {

namespace {
// The first data word of the key's entry, when there is one.
bool firstValue(const FeatureList& list, const char* key, std::uint32_t& value) {
  const Feature& entry = list.find(key);
  if (entry.values_i.empty()) return false;
  value = entry.values_i.front();
  return true;
}
}  // namespace

DeviceInfo deviceInfoFromAnswer(const FeatureList& list, const std::string& device) {
  DeviceInfo info;
  info.deviceType = 2;
  info.interfaceType = 2;
  info.minServerVersion = 0xFFFFFFFF;
  std::uint32_t v = 0;
  if (firstValue(list, "DEVICEID", v)) info.serial = v;
  info.host = "0.0.0.0";
  if (firstValue(list, "CONNECT", v)) {
    std::ostringstream host;  // the bytes in the order they stand in the datagram
    host << (v & 0xFF) << '.' << ((v >> 8) & 0xFF) << '.' << ((v >> 16) & 0xFF) << '.' << (v >> 24);
    info.host = host.str();
  }
  if (firstValue(list, "INTERFAC", v)) {
    info.availability = std::uint8_t(v & 0xFF);
    info.active = std::uint8_t((v >> 16) & 0xFF);
  }
  if (firstValue(list, "FW_VER", v)) {
    info.fwRevision = v & 0x7FFFFFFF;
    info.factory = std::uint8_t(v >> 31);
  }
  const Feature& sfc = list.find("DEV_SFC");
  if (sfc.values_i.size() == 1) info.sfc = sfc.values_i[0];
  if (sfc.values_i.size() == 2) info.sfc = (std::uint64_t(sfc.values_i[1]) << 32) | sfc.values_i[0];
  if (firstValue(list, "DEV_TYPE", v)) info.deviceType = v;
  if (firstValue(list, "REQ_IFCE", v)) info.interfaceType = v;
  if (firstValue(list, "VERSION", v)) info.hwRevision = v;
  if (firstValue(list, "SERV_VER", v)) info.minServerVersion = v;
  info.device = device;
  info.featureListLength = list.lengthWords();
  return info;
}

std::string deviceInfoText(const DeviceInfo& info) {
  std::ostringstream text;
  text << "Device " << info.serial << ", available " << unsigned(info.availability) << ", active "
       << unsigned(info.active) << ", hwRev " << info.hwRevision << ", fwRev " << info.fwRevision
       << (info.factory ? " (FACTORY)" : "") << ", device " << info.device << ", host " << info.host << ", SFC "
       << info.sfc << ", deviceType " << info.deviceType << ", interfaceType " << info.interfaceType << ", minServVer "
       << info.minServerVersion << ", flLength " << info.featureListLength;
  return text.str();
}

}  // namespace norvex
