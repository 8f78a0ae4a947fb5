/*
 * Derives a device's state from one list's report and merges several sightings into one.
 * fromInfo() checks readiness and revisions before looking at who uses the device, so a note about
 * the firmware takes precedence over an owner. update() then adds further sightings, and interface
 * codes are single bits so that they can be collected in one mask.
 */
#include "DeviceConnectivityState.hpp"

#include "DeviceID.hpp"

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kServerRevision = 28929;

// Older firmware cannot serve this server; device type 4 got the needed
// firmware earlier.
std::uint32_t minimumFirmwareRevision(const DeviceInfo& info) { return info.deviceType == 4 ? 28576 : 28858; }

}  // namespace

std::string interfaceName(std::uint64_t code) {
  switch (code) {
    case 1: return "USB";
    case 2: return "1GbE";
    case 4: return "10GbE";
    case 8: return "PCIe";
    default: return std::string();
  }
}

// Mask 5 has bits 0 and 2 set, codes 1 and 4, and gives "USB,10GbE".
std::string interfacesText(std::uint64_t mask) {
  std::string text;
  for (unsigned bit = 0; bit < 16; ++bit) {
    const std::uint64_t code = std::uint64_t{1} << bit;
    if ((mask & code) == 0) continue;
    if (!text.empty()) text += ",";
    text += interfaceName(code);
  }
  return text;
}

DeviceConnectivityState DeviceConnectivityState::fromInfo(const std::string& name, const DeviceInfo& info) {
  DeviceConnectivityState state;
  state.serial_i = name;
  state.interface_i = info.interfaceType;
  state.interfaces_i = info.interfaceType;

  const bool firmwareOk = info.fwRevision >= minimumFirmwareRevision(info);
  const bool serverOk = info.minServerVersion <= kServerRevision;
  // Without an availability report only the firmware revision decides; with one, the device must
  // also be unused and accept this server's revision.
  state.available_i = info.availability != 0 ? (info.active == 0 && firmwareOk && serverOk) : firmwareOk;

  if (info.version == 1) {
    state.owner_i = state.status_i = "Device not yet ready";
  } else if (!firmwareOk) {
    state.owner_i = state.status_i = "Please upgrade device FW";
  } else if (!serverOk) {
    state.owner_i = state.status_i = "Please downgrade device FW";
  } else if (info.availability != 0 && (info.active & 0x2) != 0) {
    // Bit 2 is the 1GbE code, where the user is a host on the network. For other codes the
    // interface itself is named: `active` 1 gives "In Use by USB".
    state.owner_i = info.host;
    state.status_i = "In Use by " + info.host;
  } else if (info.availability != 0 && info.active != 0) {
    state.owner_i = interfaceName(info.active);
    state.status_i = "In Use by " + state.owner_i;
  } else if (info.availability != 0) {
    state.status_i = "Free";
  }
  return state;
}

// Empty texts do not erase earlier ones, and the selected interface is left alone. Seen over 1 and
// then 2, the mask becomes 3.
void DeviceConnectivityState::update(const DeviceConnectivityState& other) {
  available_i = other.available_i;
  if (!other.owner_i.empty()) owner_i = other.owner_i;
  if (!other.status_i.empty()) status_i = other.status_i;
  interfaces_i |= other.interfaces_i;
}

}  // namespace impl
}  // namespace norvex
