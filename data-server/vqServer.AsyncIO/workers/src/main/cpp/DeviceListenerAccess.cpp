// What other threads ask of the device listener: the list changes, the JSON
// text of the visible devices and the per-device properties.

#include "DeviceListenerImpl.hpp"

#include "DeviceRequestQueues.hpp"
#include "LogText.hpp"
#include "NodePaths.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cstdio>

namespace norvex {
namespace impl {

namespace {

[[noreturn]] void throwIllegalName() {
  VQ_THROW(VQException("Illegal node name. This should never happen as the node name is tested before."));
}

// "USB", "1GBE", "10GBE", "PCIE" (upper case) to their codes; 0 for any other text.
std::uint64_t interfaceCode(const std::string& upperName) {
  if (upperName == "USB") return 1;
  if (upperName == "1GBE") return 2;
  if (upperName == "10GBE") return 4;
  if (upperName == "PCIE") return 8;
  return 0;
}

// Length of the well-formed UTF-8 sequence at text[i], 0 when it is not one.
std::size_t utf8Length(const std::string& text, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = at(i);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  }
  return length;
}

// A JSON string literal of the text. Device-reported and client-written
// texts end up here, so quotes, backslashes and control characters are
// escaped, and bytes that are not UTF-8 become U+FFFD.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = utf8Length(text, i);
      if (length == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(text, i, length);
        i += length;
      }
      continue;
    }
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escaped[7];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  return out + "\"";
}

void appendValue(std::string& json, const char* key, const std::string& literal, bool last) {
  json += "     \"";
  json += key;
  json += "\":" + literal + (last ? "\n" : ",\n");
}

}  // namespace

DeviceConnectivityState* DeviceListenerImpl::findLogged(const std::string& device) {
  const auto it = devices_i.find(device);
  if (it != devices_i.end()) return &it->second;
  VQLOG(warning) << "Device " << escapeForLog(device)
                 << " not in device list. This could happen if the device was turned off.";
  return nullptr;
}

DeviceListChanges DeviceListenerImpl::getDeviceListChanges() {
  const std::string connected = requests_i.connectedDevices();
  std::lock_guard<std::mutex> stateLock(stateMutex_i);
  noteConnected(connected);
  if (connected != connected_i) {
    connectedChanged_i = true;
    connected_i = connected;
  }
  DeviceListChanges changes;
  changes.connectedChanged = connectedChanged_i;
  changes.connected = connected_i;
  changes.visibleChanged = visibleChanged_i;
  changes.visible = visible_i;
  connectedChanged_i = false;
  visibleChanged_i = false;
  return changes;
}

std::string DeviceListenerImpl::getDeviceListJson() {
  std::lock_guard<std::mutex> stateLock(stateMutex_i);
  std::string json = "{\n";
  bool first = true;
  for (const auto& entry : devices_i) {
    const DeviceConnectivityState& state = entry.second;
    if (!first) json += "  },\n";
    first = false;
    json += "  " + jsonString(state.serial_i) + ":{\n";
    appendValue(json, "AVAILABLE", state.available_i ? "1" : "0", false);
    appendValue(json, "INTERFACE", jsonString(interfaceName(state.interface_i)), false);
    appendValue(json, "INTERFACEPARAMS", jsonString(state.interfaceParams_i), false);
    appendValue(json, "INTERFACES", jsonString(interfacesText(state.interfaces_i)), false);
    appendValue(json, "OWNER", jsonString(state.owner_i), false);
    appendValue(json, "STATUS", jsonString(state.status_i), true);
  }
  if (!first) json += "  }\n";
  return json + "}";
}

std::string DeviceListenerImpl::getDeviceInfoString(const std::string& device, const std::string& key) {
  const std::string name = upperCase(key);
  std::lock_guard<std::mutex> stateLock(stateMutex_i);
  const DeviceConnectivityState* state = findLogged(device);
  if (!state) return std::string();
  if (name == "ID") return device;
  if (name == "INTERFACE") return interfaceName(state->interface_i);
  if (name == "INTERFACES") return interfacesText(state->interfaces_i);
  if (name == "INTERFACEPARAMS") return state->interfaceParams_i;
  if (name == "OWNER") return state->owner_i;
  if (name == "STATUS") return state->status_i;
  throwIllegalName();
}

std::int32_t DeviceListenerImpl::getDeviceInfoInt(const std::string& device, const std::string& key) {
  const std::string name = upperCase(key);
  std::lock_guard<std::mutex> stateLock(stateMutex_i);
  const DeviceConnectivityState* state = findLogged(device);
  if (!state) return 0;
  if (name == "AVAILABLE") return state->available_i ? 1 : 0;
  if (name == "CONNECT") return state->connect_i ? 1 : 0;
  throwIllegalName();
}

// A set for a device that is not listed fails, so that the client hears that
// its path does not exist instead of a success that changed nothing.
void DeviceListenerImpl::setDeviceInfoString(const std::string& device, const std::string& key,
                                             const std::string& value) {
  const std::string name = upperCase(key);
  std::lock_guard<std::mutex> stateLock(stateMutex_i);
  DeviceConnectivityState* state = findLogged(device);
  if (!state) VQ_THROW(VQNotFoundException("Device " + device + " not in device list."));
  if (name == "INTERFACE") {
    // An interface the device was not seen on is ignored.
    const std::uint64_t code = interfaceCode(upperCase(value));
    if ((state->interfaces_i & code) != 0) state->interface_i = code;
    return;
  }
  if (name == "INTERFACEPARAMS") {
    state->interfaceParams_i = value;
    return;
  }
  throwIllegalName();
}

void DeviceListenerImpl::setDeviceInfoInt(const std::string& device, const std::string& key, std::int64_t value) {
  const std::string name = upperCase(key);
  std::string serial;
  std::uint64_t selected = 0;
  {
    std::lock_guard<std::mutex> stateLock(stateMutex_i);
    DeviceConnectivityState* state = findLogged(device);
    if (!state) VQ_THROW(VQNotFoundException("Device " + device + " not in device list."));
    if (name != "CONNECT") throwIllegalName();
    if (value == 0) {
      state->released_i = true;
      requests_i.pushDisconnect(state->serial_i);
      return;
    }
    state->released_i = false;
    state->dropped_i = false;
    state->connect_i = true;
    serial = state->serial_i;
    selected = state->interface_i;
  }
  requestConnect(serial, selected);
}

}  // namespace impl
}  // namespace norvex
