// The device handler's status indicators, calibration state, network
// settings, digital I/O bytes and arithmetic-unit states.

#include "DeviceHandler.hpp"

#include "Device.hpp"
#include "PathIndex.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstdio>
#include <regex>

namespace norvex {

namespace {

bool bit(std::uint64_t flags, std::size_t index) { return index < 64 && ((flags >> index) & 1u) != 0; }

// Four dot-separated groups of one to three digits, none above 255: the
// device refuses larger groups, and the page must not keep showing an
// address the device never took.
bool validIp4(const std::string& address) {
  static const std::regex format("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$");
  std::smatch groups;
  if (!std::regex_match(address, groups, format)) return false;
  for (std::size_t g = 1; g <= 4; ++g) {
    if (std::stoi(groups[g].str()) > 255) return false;
  }
  return true;
}

}  // namespace

// ---- Indicators -------------------------------------------------------------

// 1 while the condition holds, 2 once it went away (until a reset), else 0.
void DeviceHandler::sticky(LocalParameterInt& led, bool condition, bool& seen) {
  if (condition) seen = true;
  led.setIfChanged(condition ? 1 : (seen ? 2 : 0));
}

void DeviceHandler::stickyBit(LocalParameterInt& led, bool condition, std::vector<bool>& seen, std::size_t index) {
  bool flag = seen.at(index);
  sticky(led, condition, flag);
  seen[index] = flag;
}

void DeviceHandler::resetSticky(LocalParameterInt& led, bool& seen) {
  if (led.get() != 2) return;
  led.setIfChanged(0);
  seen = false;
}

void DeviceHandler::onChangeStatusFlags(const std::string&) {
  const std::uint64_t flags = static_cast<std::uint64_t>(statusFlags_i->get());
  if (secondOrThirdFamily()) {
    decodeSecondOrThirdFamily(flags);
  } else if (firstFamily()) {
    decodeFirstFamily(flags);
  } else {
    VQ_THROW(VQAPIException::withStatus(
        0x8000, "Status decoding not implemented for device type " + sessionDevice().deviceType()));
  }
}

void DeviceHandler::decodeSecondOrThirdFamily(std::uint64_t flags) {
  const std::size_t sigins = sigInOverflowLed_i.size();
  sticky(*clkFailLed_i, bit(flags, 2), clkFailSeen_i);
  for (std::size_t j = 0; j < sigins; ++j) {
    stickyBit(*sigInOverflowLed_i[j], bit(flags, j), sigInOverflowSeen_i, j);
    sigInAdcClip_i.at(j)->setIfChanged(bit(flags, j));
  }
  for (std::size_t j = 0; j < currInOverflowLed_i.size(); ++j) {
    stickyBit(*currInOverflowLed_i[j], bit(flags, sigins + j), currInOverflowSeen_i, j);
    currInAdcClip_i.at(j)->setIfChanged(bit(flags, sigins + j));
  }
  for (std::size_t k = 0; k < sigOutOverflowLed_i.size(); ++k) {
    sigOutCurOverflow_i.at(k)->setIfChanged(bit(flags, 5 + k));
    stickyBit(*sigOutOverflowLed_i[k], bit(flags, 5 + k), sigOutOverflowSeen_i, k);
  }
  for (std::size_t k = 0; k < auCartOverflow_i.size(); ++k) auCartOverflow_i[k]->setIfChanged(bit(flags, 25 + k));
  for (std::size_t k = 0; k < auPolarOverflow_i.size(); ++k) auPolarOverflow_i[k]->setIfChanged(bit(flags, 27 + k));
  if (packetCountersValid_i) {
    sticky(*packageLossLed_i, cmdPacketsLost_i->get() != lastCmdPacketsLost_i, packageLossSeen_i);
    if (bit(flags, 11)) VQLOG(status) << "Detected sample loss on the device (bit 11)";
    sticky(*sampleLossLed_i, dataPacketsLost_i->get() != lastDataPacketsLost_i || bit(flags, 11), sampleLossSeen_i);
  }
  for (std::size_t m = 0; m < pllLocked_i.size(); ++m) pllLocked_i[m]->setIfChanged(bit(flags, 20 + m));
  for (std::size_t m = 0; m < extRefLocked_i.size(); ++m) extRefLocked_i[m]->setIfChanged(bit(flags, 7 + m));
  for (std::size_t m = 0; m < trigInLevelLow_i.size(); ++m) {
    trigInLevelLow_i[m]->setIfChanged(bit(flags, 12 + 2 * m));
    trigInLevelHigh_i.at(m)->setIfChanged(bit(flags, 13 + 2 * m));
  }
  rubidiumLed_i->setIfChanged(bit(flags, 24) ? 1 : 2);
  // The packet indicators compare with the previous update: the first one
  // only sets the baseline.
  lastCmdPacketsLost_i = cmdPacketsLost_i->get();
  lastDataPacketsLost_i = dataPacketsLost_i->get();
  packetCountersValid_i = true;
}

void DeviceHandler::decodeFirstFamily(std::uint64_t flags) {
  sticky(*clkFailLed_i, bit(flags, 0), clkFailSeen_i);
  for (std::size_t j = 0; j < sigInOverflowLed_i.size(); ++j) {
    stickyBit(*sigInOverflowLed_i[j], bit(flags, 6 + j), sigInOverflowSeen_i, j);
    sigInAdcClip_i.at(j)->setIfChanged(bit(flags, 6 + j));
  }
  sticky(*packageLossLed_i, (flags & 0x1008u) != 0, packageLossSeen_i);
  sticky(*sampleLossLed_i, demodSampleLoss_i->get(), sampleLossSeen_i);
}

void DeviceHandler::onChangeStatusReset(const std::string&) {
  if (!statusReset_i->get()) return;
  resetSticky(*clkFailLed_i, clkFailSeen_i);
  const auto resetList = [](IntList& leds, std::vector<bool>& seen) {
    for (std::size_t k = 0; k < leds.size() && k < seen.size(); ++k) {
      bool flag = seen[k];
      resetSticky(*leds[k], flag);
      seen[k] = flag;
    }
  };
  resetList(sigInOverflowLed_i, sigInOverflowSeen_i);
  resetList(currInOverflowLed_i, currInOverflowSeen_i);
  resetList(sigOutOverflowLed_i, sigOutOverflowSeen_i);
  resetSticky(*packageLossLed_i, packageLossSeen_i);
  resetSticky(*sampleLossLed_i, sampleLossSeen_i);
  statusReset_i->set(false);
}

void DeviceHandler::onChangeDeviceTimestamp(const std::string&) { context_i->deviceCheckCountdown_i = 5; }

// ---- Calibration and presets -------------------------------------------------

void DeviceHandler::onChangeCalRequired(const std::string&) { calFailLed_i->set(calRequired_i->get()); }

void DeviceHandler::onChangeNextCalibration(const std::string&) {
  if (!calAuto_i->get()) return;
  const std::int32_t seconds = static_cast<std::int32_t>(calNext_i->get());
  if (seconds > 5940) {
    calPrefix_i->setIfChanged("");
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d'", static_cast<int>(std::ceil(seconds / 60.0)));
  calPrefix_i->setIfChanged(text);
}

void DeviceHandler::onChangeAutoCalibration(const std::string& path) {
  if (calAuto_i->get()) {
    onChangeNextCalibration(path);
  } else {
    calPrefix_i->setIfChanged("M");
  }
}

void DeviceHandler::onChangePresetError(const std::string&) {
  presetErrorLed_i->setIfChanged(presetError_i->get() > 0 ? 1 : 0);
}

// ---- Network settings --------------------------------------------------------

void DeviceHandler::onChangeStaticIp(const std::string&) { staticIpLocal_i->set(staticIp_i->get()); }
void DeviceHandler::onChangeStaticMask(const std::string&) { staticMaskLocal_i->set(staticMask_i->get()); }
void DeviceHandler::onChangeStaticGateway(const std::string&) { staticGatewayLocal_i->set(staticGateway_i->get()); }
void DeviceHandler::onChangeIp(const std::string&) { ipLocal_i->set(ip_i->get()); }

void DeviceHandler::onChangeStaticIpLocal(const std::string&) { setIp4IfValid(*staticIp_i, *staticIpLocal_i); }
void DeviceHandler::onChangeStaticMaskLocal(const std::string&) { setIp4IfValid(*staticMask_i, *staticMaskLocal_i); }
void DeviceHandler::onChangeStaticGatewayLocal(const std::string&) {
  setIp4IfValid(*staticGateway_i, *staticGatewayLocal_i);
}

void DeviceHandler::setIp4IfValid(LocalParameterString& deviceValue, LocalParameterString& localValue) {
  const std::string address = localValue.get();
  if (validIp4(address)) {
    deviceValue.setIfChanged(address);
    return;
  }
  VQLOG(error) << "Illegal IP4 address format for '" << address << "'.";
  localValue.set(deviceValue.get());
}

// ---- Digital I/O ---------------------------------------------------------------

void DeviceHandler::unpackBytes(const LocalParameterInt& word, IntList& bytes) {
  const std::uint32_t low = static_cast<std::uint32_t>(word.get());
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i]->setIfChanged((low >> (8 * i)) & 0xFFu);
}

void DeviceHandler::packBytes(const IntList& bytes, LocalParameterInt& word) {
  std::uint64_t value = 0;
  // Entries are not masked: a value above 255 spills into the next byte,
  // as the device word would show it.
  for (std::size_t i = 0; i < bytes.size(); ++i) value |= static_cast<std::uint64_t>(bytes[i]->get()) << (8 * i);
  word.setIfChanged(static_cast<std::int64_t>(value));
}

void DeviceHandler::onChangeDioOut(const std::string&) { unpackBytes(*dioOutput_i, dioOutputLocal_i); }
void DeviceHandler::onChangeDioIn(const std::string&) { unpackBytes(*dioInput_i, dioInputLocal_i); }

void DeviceHandler::onChangeDriveEnable(const std::string&) {
  for (std::size_t i = 0; i < dioDriveLocal_i.size(); ++i) {
    dioDriveLocal_i[i]->setIfChanged(((dioDrive_i->get() >> i) & 1) != 0);
  }
}

void DeviceHandler::onChangeDioOutLocal(const std::string&) { packBytes(dioOutputLocal_i, *dioOutput_i); }
void DeviceHandler::onChangeDioInLocal(const std::string&) { packBytes(dioInputLocal_i, *dioInput_i); }

void DeviceHandler::onChangeDriveEnableLocal(const std::string&) {
  std::int64_t mask = 0;
  for (std::size_t i = 0; i < dioDriveLocal_i.size(); ++i) {
    if (dioDriveLocal_i[i]->get()) mask |= std::int64_t(1) << i;
  }
  dioDrive_i->setIfChanged(mask);
}

// ---- Arithmetic units --------------------------------------------------------

void DeviceHandler::updateArithmeticStatus(const std::string& path, const IntList& overflow, const BoolList& enable,
                                           IntList& status) {
  const std::size_t k = extractIndexFromPathLevel(path, 2);
  if (k >= status.size()) return;
  const std::int64_t state = overflow.at(k)->get() != 0 ? 1 : (enable.at(k)->get() ? 0 : -1);
  status[k]->setIfChanged(state);
}

void DeviceHandler::onChangeAUCartOverflow(const std::string& path) {
  updateArithmeticStatus(path, auCartOverflow_i, auCartEnable_i, auCartStatus_i);
}

void DeviceHandler::onChangeAUPolarOverflow(const std::string& path) {
  updateArithmeticStatus(path, auPolarOverflow_i, auPolarEnable_i, auPolarStatus_i);
}

}  // namespace norvex
