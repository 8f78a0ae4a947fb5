#pragma once
// The device listener's picture of one visible device: what the lists
// report about it merged into one state, plus what clients chose for it
// (connect request, interface, interface parameters).

#include <cstdint>
#include <string>

namespace norvex {

struct DeviceInfo;

namespace impl {

struct DeviceConnectivityState {
  // "DEV" and the decimal serial number.
  std::string serial_i;
  // A connection was requested through the listener.
  bool connect_i = false;
  // Set only during the pass in which the device first appeared.
  bool isNew_i = false;
  // The server gave up the connected device while it stayed visible (it
  // hung); the next pass in which it is available detects it anew.
  bool dropped_i = false;
  // A client asked for its disconnection: its going is no drop.
  bool released_i = false;
  // Selected interface code.
  std::uint64_t interface_i = 0;
  // Written by a client; stored and reported, not interpreted.
  std::string interfaceParams_i;
  bool available_i = false;
  // Who uses the device, or a firmware or readiness note.
  std::string owner_i;
  std::string status_i;
  // Interface bits over which the device was seen.
  std::uint64_t interfaces_i = 0;

  // The state one list's report gives.
  static DeviceConnectivityState fromInfo(const std::string& name, const DeviceInfo& info);
  // Merges a second sighting of the same device in one pass.
  void update(const DeviceConnectivityState& other);
};

// "USB", "1GbE", "10GbE", "PCIe" for the single codes; empty otherwise.
std::string interfaceName(std::uint64_t code);
// The names of bits 0 to 15, in order, separated by ",".
std::string interfacesText(std::uint64_t mask);

}  // namespace impl
}  // namespace norvex
