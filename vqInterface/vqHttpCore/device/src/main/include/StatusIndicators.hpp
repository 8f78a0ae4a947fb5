#pragma once
// The device's status word and packet counters as the page's indicators:
// each indicator is 0 off, 1 while its condition holds and 2 once it went
// away, until the user resets them. Also the states the same word carries
// for other units (input clipping, reference and PLL locks, trigger input
// levels, arithmetic-unit overflow), which the device handler's other parts
// read from here. The parameters are public: the device handler binds them.

#include "DeviceUnitParameters.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class SessionContext;

namespace detail {

class StatusIndicators {
public:
  explicit StatusIndicators(SessionContext& context);

  // The status word just changed (or a packet counter did): every indicator
  // it drives follows. Throws for a device of no family the word is known
  // for.
  void decode(const Device& device);
  // Indicators showing 2 go back to 0 while the reset is set.
  void reset();
  // The state of the arithmetic unit named by `path`: 1 overflow, 0 enabled,
  // -1 disabled.
  void updateCartesianUnit(const std::string& path);
  void updatePolarUnit(const std::string& path);

  bool packetCountersValid_i = false;
  std::int64_t lastCmdPacketsLost_i = 0;
  std::int64_t lastDataPacketsLost_i = 0;
  std::shared_ptr<LocalParameterInt> statusFlags_i;
  std::shared_ptr<LocalParameterInt> rubidiumLed_i;
  std::shared_ptr<LocalParameterBool> demodSampleLoss_i;
  std::shared_ptr<LocalParameterInt> cmdPacketsLost_i;
  std::shared_ptr<LocalParameterInt> dataPacketsLost_i;
  bool clkFailSeen_i = false;
  std::shared_ptr<LocalParameterInt> clkFailLed_i;
  std::vector<bool> sigInOverflowSeen_i;
  std::vector<bool> currInOverflowSeen_i;
  IntList sigInOverflowLed_i;
  IntList currInOverflowLed_i;
  std::vector<bool> sigOutOverflowSeen_i;
  IntList sigOutOverflowLed_i;
  BoolList sigInAdcClip_i;
  BoolList currInAdcClip_i;
  IntList auCartOverflow_i;
  IntList auPolarOverflow_i;
  IntList auCartStatus_i;
  IntList auPolarStatus_i;
  BoolList auCartEnable_i;
  BoolList auPolarEnable_i;
  bool packageLossSeen_i = false;
  std::shared_ptr<LocalParameterInt> packageLossLed_i;
  bool sampleLossSeen_i = false;
  std::shared_ptr<LocalParameterInt> sampleLossLed_i;
  std::shared_ptr<LocalParameterBool> statusReset_i;
  BoolList sigOutCurOverflow_i;
  BoolList extRefLocked_i;
  BoolList pllLocked_i;
  BoolList trigInLevelHigh_i;
  BoolList trigInLevelLow_i;

private:
  void decodeSecondOrThirdFamily(std::uint64_t flags);
  void decodeFirstFamily(std::uint64_t flags);
  static void sticky(LocalParameterInt& led, bool condition, bool& seen);
  static void stickyBit(LocalParameterInt& led, bool condition, std::vector<bool>& seen, std::size_t bit);
  static void resetSticky(LocalParameterInt& led, bool& seen);
  static void updateArithmeticStatus(const std::string& path, const IntList& overflow, const BoolList& enable,
                                     IntList& status);
};

// The device's calibration state as the status bar's label and indicator,
// and the indicator of a failed preset operation.
class CalibrationStatus {
public:
  explicit CalibrationStatus(SessionContext& context);

  void onRequired();
  // The label counts down the minutes to the next automatic calibration.
  void onNext();
  void onAuto();
  void onPresetError();

  std::shared_ptr<LocalParameterInt> calRequired_i;
  std::shared_ptr<LocalParameterInt> calNext_i;
  std::shared_ptr<LocalParameterBool> calAuto_i;
  std::shared_ptr<LocalParameterString> calPrefix_i;
  std::shared_ptr<LocalParameterInt> calFailLed_i;
  // Made by the device handler's init, which knows the preset count.
  std::shared_ptr<LocalParameterInt> presetError_i;
  std::shared_ptr<LocalParameterInt> presetErrorLed_i;
  std::shared_ptr<LocalParameterString> presetLabel_i;
};

}  // namespace detail
}  // namespace norvex
