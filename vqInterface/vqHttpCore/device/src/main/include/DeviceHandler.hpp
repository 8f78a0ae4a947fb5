#pragma once
// The invisible page object that stands for the session's device: it owns
// the device-level local parameters and keeps three kinds of paths in step,
// the device's nodes, the /local paths the page shows and edits, and the
// /local/<device> paths of settings being edited. It writes nothing to the
// page; everything it does runs in its change handlers at the session's poll.
// The parameters and rules of each concern (status indicators, calibration,
// network, digital I/O, oscillator references, triggers, filters, signal
// levels) live in a part of their own; the handler binds every path in one
// place and hands each change to the part it concerns.

#include "DemodulatorFilters.hpp"
#include "DeviceUnitParameters.hpp"
#include "HTMLObjectBase.hpp"
#include "NetworkAndDigitalIO.hpp"
#include "OscillatorReferences.hpp"
#include "ResourceLock.hpp"
#include "SignalLevels.hpp"
#include "StatusIndicators.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class Device;
class Pather;

class DeviceHandler : public HTMLObjectBase {
public:
  using BoolList = detail::BoolList;
  using IntList = detail::IntList;
  using DoubleList = detail::DoubleList;
  using StringList = detail::StringList;
  using Handler = void (DeviceHandler::*)(const std::string&);

  // `parentId` is accepted for the page root's call; the handler draws
  // nothing and keeps no parent.
  DeviceHandler(const std::string& id, const std::string& parentId, SessionContext& context, const std::string& device);
  ~DeviceHandler() override;

  // ---- Page object: nothing to show, nothing to save
  void onPathChanged(const std::string&) override {}
  // Creates the per-unit parameters, binds every path, subscribes the
  // device's status branch and creates the resource locks. Once, with the
  // handler under a shared pointer and the device detected.
  void init() override;
  std::int64_t minWidth() const override { return 0; }
  std::int64_t minHeight() const override { return 0; }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override { writeChildren(chunk, builder); }

  // ---- Status, calibration, network, digital I/O
  void onChangeStatusFlags(const std::string& path);
  void onChangeStatusReset(const std::string& path);
  void onChangeDeviceTimestamp(const std::string& path);
  void onChangeCalRequired(const std::string& path);
  void onChangeNextCalibration(const std::string& path);
  void onChangeAutoCalibration(const std::string& path);
  void onChangePresetError(const std::string& path);
  void onChangeStaticIp(const std::string& path);
  void onChangeStaticMask(const std::string& path);
  void onChangeStaticGateway(const std::string& path);
  void onChangeIp(const std::string& path);
  void onChangeStaticIpLocal(const std::string& path);
  void onChangeStaticMaskLocal(const std::string& path);
  void onChangeStaticGatewayLocal(const std::string& path);
  void onChangeDioOut(const std::string& path);
  void onChangeDioIn(const std::string& path);
  void onChangeDriveEnable(const std::string& path);
  void onChangeDioOutLocal(const std::string& path);
  void onChangeDioInLocal(const std::string& path);
  void onChangeDriveEnableLocal(const std::string& path);
  void onChangeAUCartOverflow(const std::string& path);
  void onChangeAUPolarOverflow(const std::string& path);

  // ---- Oscillators, reference, lock, trigger
  void onChangeOscFreq(const std::string& path);
  void onChangeDemodFreq(const std::string& path);
  void onChangeExtrefsDemodFreq(const std::string& path);
  void onChangeOscSelect(const std::string& path);
  void onChangeAdcSelect(const std::string& path);
  void onChangeLock(const std::string& path);
  void onChangeDemodUsage(const std::string& path);
  void onChangeExtRefEnable(const std::string& path);
  void onChangeExtRefSource(const std::string& path);
  void onChangeExtRefLocal(const std::string& path);
  void onChangeDemodTrigger(const std::string& path);
  void onChangeDemodTriggerSourceLocal(const std::string& path);
  void onChangeDemodTriggerModeLocal(const std::string& path);
  void onChangeTrigInSource(const std::string& path);

  // ---- Filters and chaining
  void onChangeTcBwSelect(const std::string& path);
  void onChangeTcDevice(const std::string& path);
  void onChangeTcBwLocal(const std::string& path);
  void onChangeChainTc(const std::string& path);
  void onChangeRateDevice(const std::string& path);
  void onChangeChainRate(const std::string& path);

  // ---- Amplitude units, auto range, phase zeroing
  void onChangeOutAmpLocal(const std::string& path);
  void onChangeOutAmpDevice(const std::string& path);
  void onChangeOutAmpSelect(const std::string& path);
  void onChangeSiginsAuto(const std::string& path);
  void onChangeCurrinsAuto(const std::string& path);
  void onChangePhaseAutoZero(const std::string& path);

  const std::string& device() const { return device_i; }
  const std::vector<std::shared_ptr<detail::ResourceLockBase>>& resourceLocks() const { return resourceLocks_i; }

private:
  const Device& sessionDevice() const;

  // Binds `parameter` to `path`, with the member `handler` as its callback
  // (none when null).
  template <typename Parameter>
  void bind(const std::shared_ptr<Parameter>& parameter, const std::string& path, Handler handler = nullptr);
  // A new parameter with `value`, appended to `list` and bound.
  template <typename Parameter, typename Value>
  void bindNew(std::vector<std::shared_ptr<Parameter>>& list, const std::string& path, const Value& value,
               Handler handler = nullptr);
  void addIntParameter(IntList& list, const std::string& path, std::int64_t value);
  // Momentary: the path returns to its initial value one poll after a write.
  void markMomentary(const std::string& path);
  template <typename Lock>
  void addResourceLock(std::size_t index);

  // init's steps, by unit kind.
  void bindStatus(Pather& pather);
  void bindNetwork(Pather& pather);
  void bindOutputs(Pather& pather);
  void bindOscillatorsAndDemodulators(Pather& pather);
  void bindReferences(Pather& pather);
  void bindInputs(Pather& pather);
  void bindArithmeticDioTriggers(Pather& pather);
  void bindIndicatorsAndPresets(Pather& pather);

  // Members, released in the reverse of this order.
  std::string device_i;
  detail::StatusIndicators status_i;
  detail::CalibrationStatus calibration_i;
  detail::NetworkSettings network_i;
  detail::DigitalIO dio_i;
  detail::OscillatorReferences references_i;
  detail::DemodulatorTriggers triggers_i;
  detail::DemodulatorFilters filters_i;
  detail::OutputAmplitudes amplitudes_i;
  detail::InputRanges inputs_i;
  std::vector<std::shared_ptr<detail::ResourceLockBase>> resourceLocks_i;
  std::shared_ptr<LocalParameterInt> deviceTime_i;
  BoolList phaseAuto_i;
  DoubleList phaseShift_i;
};

}  // namespace norvex
