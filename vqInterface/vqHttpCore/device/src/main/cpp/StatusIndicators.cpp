#include "StatusIndicators.hpp"

#include "PathIndex.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstdio>

namespace norvex {
namespace detail {

namespace {

bool bit(std::uint64_t flags, std::size_t index) { return index < 64 && ((flags >> index) & 1u) != 0; }

}  // namespace

StatusIndicators::StatusIndicators(SessionContext& context)
    : statusFlags_i(std::make_shared<LocalParameterInt>(&context, 0)),
      rubidiumLed_i(std::make_shared<LocalParameterInt>(&context, 0)),
      demodSampleLoss_i(std::make_shared<LocalParameterBool>(&context, false)),
      cmdPacketsLost_i(std::make_shared<LocalParameterInt>(&context, 0)),
      dataPacketsLost_i(std::make_shared<LocalParameterInt>(&context, 0)),
      clkFailLed_i(std::make_shared<LocalParameterInt>(&context, 0)),
      packageLossLed_i(std::make_shared<LocalParameterInt>(&context, 0)),
      sampleLossLed_i(std::make_shared<LocalParameterInt>(&context, 0)),
      statusReset_i(std::make_shared<LocalParameterBool>(&context, false)) {}

// 1 while the condition holds, 2 once it went away (until a reset), else 0.
void StatusIndicators::sticky(LocalParameterInt& led, bool condition, bool& seen) {
  if (condition) seen = true;
  led.setIfChanged(condition ? 1 : (seen ? 2 : 0));
}

void StatusIndicators::stickyBit(LocalParameterInt& led, bool condition, std::vector<bool>& seen, std::size_t index) {
  bool flag = seen.at(index);
  sticky(led, condition, flag);
  seen[index] = flag;
}

void StatusIndicators::resetSticky(LocalParameterInt& led, bool& seen) {
  if (led.get() != 2) return;
  led.setIfChanged(0);
  seen = false;
}

void StatusIndicators::decode(const Device& device) {
  const std::uint64_t flags = static_cast<std::uint64_t>(statusFlags_i->get());
  if (secondOrThirdFamily(device)) {
    decodeSecondOrThirdFamily(flags);
  } else if (firstFamily(device)) {
    decodeFirstFamily(flags);
  } else {
    VQ_THROW(
        VQAPIException::withStatus(0x8000, "Status decoding not implemented for device type " + device.deviceType()));
  }
}

void StatusIndicators::decodeSecondOrThirdFamily(std::uint64_t flags) {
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

void StatusIndicators::decodeFirstFamily(std::uint64_t flags) {
  sticky(*clkFailLed_i, bit(flags, 0), clkFailSeen_i);
  for (std::size_t j = 0; j < sigInOverflowLed_i.size(); ++j) {
    stickyBit(*sigInOverflowLed_i[j], bit(flags, 6 + j), sigInOverflowSeen_i, j);
    sigInAdcClip_i.at(j)->setIfChanged(bit(flags, 6 + j));
  }
  sticky(*packageLossLed_i, (flags & 0x1008u) != 0, packageLossSeen_i);
  sticky(*sampleLossLed_i, demodSampleLoss_i->get(), sampleLossSeen_i);
}

void StatusIndicators::reset() {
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

void StatusIndicators::updateArithmeticStatus(const std::string& path, const IntList& overflow, const BoolList& enable,
                                              IntList& status) {
  const std::size_t k = extractIndexFromPathLevel(path, 2);
  if (k >= status.size()) return;
  const std::int64_t state = overflow.at(k)->get() != 0 ? 1 : (enable.at(k)->get() ? 0 : -1);
  status[k]->setIfChanged(state);
}

void StatusIndicators::updateCartesianUnit(const std::string& path) {
  updateArithmeticStatus(path, auCartOverflow_i, auCartEnable_i, auCartStatus_i);
}

void StatusIndicators::updatePolarUnit(const std::string& path) {
  updateArithmeticStatus(path, auPolarOverflow_i, auPolarEnable_i, auPolarStatus_i);
}

// ---- Calibration and presets -------------------------------------------------

CalibrationStatus::CalibrationStatus(SessionContext& context)
    : calRequired_i(std::make_shared<LocalParameterInt>(&context, 0)),
      calNext_i(std::make_shared<LocalParameterInt>(&context, 0)),
      calAuto_i(std::make_shared<LocalParameterBool>(&context, false)),
      calPrefix_i(std::make_shared<LocalParameterString>(&context, "")),
      calFailLed_i(std::make_shared<LocalParameterInt>(&context, 0)) {}

void CalibrationStatus::onRequired() { calFailLed_i->set(calRequired_i->get()); }

void CalibrationStatus::onNext() {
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

void CalibrationStatus::onAuto() {
  if (calAuto_i->get()) {
    onNext();
  } else {
    calPrefix_i->setIfChanged("M");
  }
}

void CalibrationStatus::onPresetError() { presetErrorLed_i->setIfChanged(presetError_i->get() > 0 ? 1 : 0); }

}  // namespace detail
}  // namespace norvex
