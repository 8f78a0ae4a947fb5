#include "DeviceHandler.hpp"

#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "Device.hpp"
#include "PathIndex.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"

#include <cmath>
#include <cstdio>

namespace norvex {

namespace {

constexpr double kPi = 3.14159265358979323846;

template <typename Parameter, typename Value>
std::shared_ptr<Parameter> make(SessionContext& context, const Value& value) {
  return std::make_shared<Parameter>(&context, value);
}

}  // namespace

DeviceHandler::DeviceHandler(const std::string& id, const std::string&, SessionContext& context,
                             const std::string& device)
    : HTMLObjectBase(id, "none", "", &context),
      device_i(device),
      status_i(context),
      calibration_i(context),
      network_i(context),
      dio_i(context),
      filters_i(context),
      deviceTime_i(make<LocalParameterInt>(context, 0)) {}

DeviceHandler::~DeviceHandler() = default;

const Device& DeviceHandler::sessionDevice() const { return context_i->device_i; }

// ---- Binding ----------------------------------------------------------------

template <typename Parameter>
void DeviceHandler::bind(const std::shared_ptr<Parameter>& parameter, const std::string& path, Handler handler) {
  // A callback without function must have no owner either: a live owner
  // with an empty function would be called.
  SubscriberBase::subscribe(parameter, path, handler ? memberCallback(*this, handler) : LocalCallback());
}

template <typename Parameter, typename Value>
void DeviceHandler::bindNew(std::vector<std::shared_ptr<Parameter>>& list, const std::string& path, const Value& value,
                            Handler handler) {
  list.push_back(make<Parameter>(*context_i, value));
  bind(list.back(), path, handler);
}

void DeviceHandler::addIntParameter(IntList& list, const std::string& path, std::int64_t value) {
  bindNew(list, path, value);
}

void DeviceHandler::markMomentary(const std::string& path) { context_i->paths_i.setAutoReset(path); }

template <typename Lock>
void DeviceHandler::addResourceLock(std::size_t index) {
  const auto lock = std::make_shared<Lock>(*context_i, index);
  resourceLocks_i.push_back(lock);
  lock->init();
}

// ---- init -------------------------------------------------------------------

void DeviceHandler::init() {
  const Device& device = sessionDevice();
  Pather pather("device", device_i);
  status_i.sigInOverflowSeen_i.assign(device.featureCount(FEATURE_SIGINS), false);
  status_i.currInOverflowSeen_i.assign(device.featureCount(FEATURE_CURRINS), false);
  status_i.sigOutOverflowSeen_i.assign(device.featureCount(FEATURE_SIGOUTS), false);
  context_i->connection_i.subscribe(pather.str("/$device$/status/*"));

  bindStatus(pather);
  bindNetwork(pather);
  bindOutputs(pather);
  bindOscillatorsAndDemodulators(pather);
  bindReferences(pather);
  bindInputs(pather);
  bindArithmeticDioTriggers(pather);
  bindIndicatorsAndPresets(pather);
}

void DeviceHandler::bindStatus(Pather& p) {
  bind(deviceTime_i, p.str("/$device$/status/time"), &DeviceHandler::onChangeDeviceTimestamp);
  bind(status_i.statusFlags_i, p.str("/$device$/status/flags/binary"), &DeviceHandler::onChangeStatusFlags);
  bind(calibration_i.calRequired_i, p.str("/$device$/system/calib/required"), &DeviceHandler::onChangeCalRequired);
  bind(calibration_i.calNext_i, p.str("/$device$/system/calib/next"), &DeviceHandler::onChangeNextCalibration);
  bind(calibration_i.calAuto_i, p.str("/$device$/system/calib/auto"), &DeviceHandler::onChangeAutoCalibration);
  bind(calibration_i.calPrefix_i, p.str("/local/status/calprefix"));
  if (sessionDevice().hasHardwareFeature(kHardwareFeatureIP)) {
    bind(status_i.cmdPacketsLost_i, p.str("/$device$/stats/cmdstream/packetslost"),
         &DeviceHandler::onChangeStatusFlags);
    bind(status_i.dataPacketsLost_i, p.str("/$device$/stats/datastream/packetslost"),
         &DeviceHandler::onChangeStatusFlags);
  } else {
    bind(status_i.demodSampleLoss_i, p.str("/$device$/status/flags/demodsampleloss"),
         &DeviceHandler::onChangeStatusFlags);
  }
}

void DeviceHandler::bindNetwork(Pather& p) {
  if (sessionDevice().hasHardwareFeature(kHardwareFeatureIP)) {
    bind(network_i.staticIp_i, p.str("/$device$/system/nics/0/defaultip4"), &DeviceHandler::onChangeStaticIp);
    bind(network_i.staticMask_i, p.str("/$device$/system/nics/0/defaultmask"), &DeviceHandler::onChangeStaticMask);
    bind(network_i.staticGateway_i, p.str("/$device$/system/nics/0/defaultgateway"),
         &DeviceHandler::onChangeStaticGateway);
    bind(network_i.ip_i, p.str("/$device$/system/nics/0/ip4"), &DeviceHandler::onChangeIp);
  }
  bind(network_i.staticIpLocal_i, p.str("/local/$device$/system/nics/0/defaultip"),
       &DeviceHandler::onChangeStaticIpLocal);
  bind(network_i.staticMaskLocal_i, p.str("/local/$device$/system/nics/0/defaultmask"),
       &DeviceHandler::onChangeStaticMaskLocal);
  bind(network_i.staticGatewayLocal_i, p.str("/local/$device$/system/nics/0/defaultgateway"),
       &DeviceHandler::onChangeStaticGatewayLocal);
  bind(network_i.ipLocal_i, p.str("/local/$device$/system/nics/0/ip"));
}

void DeviceHandler::bindOutputs(Pather& p) {
  const Device& device = sessionDevice();
  for (std::size_t k = 0; k < device.featureCount(FEATURE_OSCS); ++k) {
    p.arg("index", k);
    references_i.oscUsage_i.push_back(make<LocalParameterInt>(*context_i, 0));
    references_i.oscLocked_i.push_back(make<LocalParameterBool>(*context_i, false));
    bind(references_i.oscUsage_i.back(), p.str("/local/oscs/$index$/oscusage"));
    bind(references_i.oscLocked_i.back(), p.str("/local/oscs/$index$/locked"));
  }
  for (std::size_t k = 0; k < device.featureCount(FEATURE_FULLDEMODS); ++k) {
    p.arg("index", k);
    bindNew(references_i.demodUsage_i, p.str("/local/demods/$index$/demodusage"), 0,
            &DeviceHandler::onChangeDemodUsage);
  }
  const std::size_t sigouts = device.featureCount(FEATURE_SIGOUTS);
  amplitudes_i.outAmpDevice_i.resize(sigouts);
  amplitudes_i.outAmpLocal_i.resize(sigouts);
  amplitudes_i.outAmpSelect_i.resize(sigouts);
  amplitudes_i.outAmpUnit_i.resize(sigouts);
  for (std::size_t s = 0; s < sigouts; ++s) {
    p.arg("sigoutindex", s);
    for (std::size_t a = 0; a < device.featureCount(FEATURE_AMPLITUDES); ++a) {
      p.arg("index", a);
      bindNew(amplitudes_i.outAmpDevice_i[s], p.str("/$device$/sigouts/$sigoutindex$/amplitudes/$index$"), 0.0,
              &DeviceHandler::onChangeOutAmpDevice);
      bindNew(amplitudes_i.outAmpLocal_i[s], p.str("/local/$device$/sigouts/$sigoutindex$/amplitudes/$index$"), 0.0,
              &DeviceHandler::onChangeOutAmpLocal);
    }
    amplitudes_i.outAmpSelect_i[s] = make<LocalParameterInt>(*context_i, 0);
    amplitudes_i.outAmpUnit_i[s] = make<LocalParameterString>(*context_i, "");
    bind(amplitudes_i.outAmpSelect_i[s], p.str("/local/outampsel/$sigoutindex$"), &DeviceHandler::onChangeOutAmpSelect);
    bind(amplitudes_i.outAmpUnit_i[s], p.str("/local/outampunit/$sigoutindex$"));
  }
}

void DeviceHandler::bindOscillatorsAndDemodulators(Pather& p) {
  const Device& device = sessionDevice();
  for (std::size_t k = 0; k < device.featureCount(FEATURE_OSCS); ++k) {
    p.arg("index", k);
    bindNew(references_i.oscFreq_i, p.str("/$device$/oscs/$index$/freq"), 10000.0, &DeviceHandler::onChangeOscFreq);
  }
  const std::size_t demods = device.featureCount(FEATURE_FULLDEMODS);
  for (std::size_t k = 0; k < demods; ++k) {
    p.arg("index", k);
    references_i.demodFreq_i.push_back(make<LocalParameterDouble>(*context_i, 10000.0));
    references_i.oscSelect_i.push_back(make<LocalParameterInt>(*context_i, 0));
    bind(references_i.demodFreq_i.back(), p.str("/local/demods/$index$/freq"), &DeviceHandler::onChangeDemodFreq);
    if (!device.demodHasFeature(capability::oscselect, k)) {
      bind(references_i.oscSelect_i.back(), p.str("/$device$/demods/$index$/oscselect"),
           &DeviceHandler::onChangeOscSelect);
    } else {
      references_i.oscSelect_i.back()->set(static_cast<std::int64_t>(device.demodGetFeature(capability::oscselect, k)));
    }
  }
  for (std::size_t k = 0; k < demods; ++k) {
    p.arg("index", k);
    filters_i.timeConstant_i.push_back(make<LocalParameterDouble>(*context_i, 100.0));
    filters_i.filterOrder_i.push_back(make<LocalParameterInt>(*context_i, 1));
    filters_i.tcBw_i.push_back(make<LocalParameterDouble>(*context_i, 100.0));
    bind(filters_i.timeConstant_i.back(), p.str("/$device$/demods/$index$/timeconstant"),
         &DeviceHandler::onChangeTcDevice);
    bind(filters_i.filterOrder_i.back(), p.str("/$device$/demods/$index$/order"), &DeviceHandler::onChangeTcDevice);
    bind(filters_i.tcBw_i.back(), p.str("/local/demods/$index$/tcbw"), &DeviceHandler::onChangeTcBwLocal);
    bindNew(phaseAuto_i, p.str("/local/phase/$index$/auto"), false, &DeviceHandler::onChangePhaseAutoZero);
    bindNew(phaseShift_i, p.str("/$device$/demods/$index$/phaseshift"), 0.0);
    bindNew(filters_i.rate_i, p.str("/$device$/demods/$index$/rate"), 13000.0, &DeviceHandler::onChangeRateDevice);
    bindNew(triggers_i.trigger_i, p.str("/$device$/demods/$index$/trigger"), 0, &DeviceHandler::onChangeDemodTrigger);
    bindNew(triggers_i.triggerSource_i, p.str("/local/demods/$index$/triggersource"), 0,
            &DeviceHandler::onChangeDemodTriggerSourceLocal);
    bindNew(triggers_i.triggerMode_i, p.str("/local/demods/$index$/triggermode"), 0,
            &DeviceHandler::onChangeDemodTriggerModeLocal);
    bindNew(references_i.adcSelect_i, p.str("/$device$/demods/$index$/adcselect"), 0,
            &DeviceHandler::onChangeAdcSelect);
    addIntParameter(references_i.refOsc_i, p.str("/local/demods/$index$/refosc"), 0);
    bindNew(references_i.refOscLabel_i, p.str("/local/demods/$index$/refosclabel"), std::string());
  }
  bind(filters_i.tcBwSelect_i, p.str("/local/tcbw"), &DeviceHandler::onChangeTcBwSelect);
}

void DeviceHandler::bindReferences(Pather& p) {
  const Device& device = sessionDevice();
  for (std::size_t k = 0; k < device.featureCount(FEATURE_EXTREFS); ++k) {
    p.arg("index", k);
    references_i.extRefEnable_i.push_back(make<LocalParameterBool>(*context_i, false));
    references_i.extRefFreq_i.push_back(make<LocalParameterDouble>(*context_i, 10000.0));
    status_i.extRefLocked_i.push_back(make<LocalParameterBool>(*context_i, false));
    references_i.extRefAdcSelect_i.push_back(make<LocalParameterInt>(*context_i, 0));
    references_i.extRefSource_i.push_back(make<LocalParameterInt>(*context_i, 0));
    bind(references_i.extRefEnable_i.back(), p.str("/$device$/extrefs/$index$/enable"),
         &DeviceHandler::onChangeExtRefEnable);
    bind(references_i.extRefFreq_i.back(), p.str("/local/extrefs/$index$/freq"),
         &DeviceHandler::onChangeExtrefsDemodFreq);
    bind(status_i.extRefLocked_i.back(), p.str("/local/status/extrefs/$index$/current"), &DeviceHandler::onChangeLock);
    bind(references_i.extRefAdcSelect_i.back(), p.str("/$device$/extrefs/$index$/adcselect"),
         &DeviceHandler::onChangeExtRefSource);
    bind(references_i.extRefSource_i.back(), p.str("/local/extrefs/$index$/source"),
         &DeviceHandler::onChangeExtRefLocal);
    addResourceLock<detail::ResourceLockExtRef>(k);
  }
  for (std::size_t k = 0; k < device.featureCount(FEATURE_MODS); ++k) addResourceLock<detail::ResourceLockMod>(k);
  for (std::size_t k = 0; k < device.featureCount(FEATURE_PIDS); ++k) addResourceLock<detail::ResourceLockPID>(k);
  for (std::size_t k = 0; k < device.featureCount(FEATURE_PLLS); ++k) {
    p.arg("index", k);
    references_i.pllOscSelect_i.push_back(make<LocalParameterInt>(*context_i, 0));
    status_i.pllLocked_i.push_back(make<LocalParameterBool>(*context_i, false));
    bind(references_i.pllOscSelect_i.back(), p.str("/$device$/plls/$index$/oscselect"));
    bind(status_i.pllLocked_i.back(), p.str("/local/status/plls/$index$/current"), &DeviceHandler::onChangeLock);
    addResourceLock<detail::ResourceLockPll>(k);
  }
}

void DeviceHandler::bindInputs(Pather& p) {
  const Device& device = sessionDevice();
  for (std::size_t k = 0; k < device.featureCount(FEATURE_SIGINS); ++k) {
    p.arg("index", k);
    addIntParameter(status_i.sigInOverflowLed_i, p.str("/local/sigins/$index$/overflowled"), 0);
    bindNew(inputs_i.sigInAuto_i, p.str("/local/sigins/$index$/auto"), false, &DeviceHandler::onChangeSiginsAuto);
    markMomentary(p.str("/local/sigins/$index$/auto"));
    bindNew(status_i.sigInAdcClip_i, p.str("/local/sigins/$index$/adcclip"), false);
    bindNew(inputs_i.sigInRange_i, p.str("/$device$/sigins/$index$/range"), 1.0);
    if (device.familyCode() == kFamilyKT7) {
      bindNew(inputs_i.adcMin_i, p.str("/$device$/status/adc$index$min"), -1);
      bindNew(inputs_i.adcMax_i, p.str("/$device$/status/adc$index$max"), 1);
    } else {
      bindNew(inputs_i.sigInMin_i, p.str("/$device$/sigins/$index$/min"), -1.0);
      bindNew(inputs_i.sigInMax_i, p.str("/$device$/sigins/$index$/max"), 1.0);
    }
  }
  for (std::size_t k = 0; k < device.featureCount(FEATURE_CURRINS); ++k) {
    p.arg("index", k);
    addIntParameter(status_i.currInOverflowLed_i, p.str("/local/currins/$index$/overflowled"), 0);
    bindNew(status_i.currInAdcClip_i, p.str("/local/currins/$index$/adcclip"), false);
    bindNew(inputs_i.currInRange_i, p.str("/$device$/currins/$index$/range"), 1.0);
    bindNew(inputs_i.currInAuto_i, p.str("/local/currins/$index$/auto"), false, &DeviceHandler::onChangeCurrinsAuto);
    markMomentary(p.str("/local/currins/$index$/auto"));
    bindNew(inputs_i.currInMin_i, p.str("/$device$/currins/$index$/min"), -1.0);
    bindNew(inputs_i.currInMax_i, p.str("/$device$/currins/$index$/max"), 1.0);
  }
}

void DeviceHandler::bindArithmeticDioTriggers(Pather& p) {
  const Device& device = sessionDevice();
  for (std::size_t k = 0; k < device.featureCount(FEATURE_AUCARTS); ++k) {
    p.arg("index", k);
    bindNew(status_i.auCartOverflow_i, p.str("/local/aucarts/$index$/overflowled"), 0,
            &DeviceHandler::onChangeAUCartOverflow);
    addIntParameter(status_i.auCartStatus_i, p.str("/local/status/aucarts/$index$"), -1);
    bindNew(status_i.auCartEnable_i, p.str("/$device$/aucarts/$index$/enable"), false,
            &DeviceHandler::onChangeAUCartOverflow);
  }
  for (std::size_t k = 0; k < device.featureCount(FEATURE_AUPOLARS); ++k) {
    p.arg("index", k);
    bindNew(status_i.auPolarOverflow_i, p.str("/local/aupolars/$index$/overflowled"), 0,
            &DeviceHandler::onChangeAUPolarOverflow);
    addIntParameter(status_i.auPolarStatus_i, p.str("/local/status/aupolars/$index$"), -1);
    bindNew(status_i.auPolarEnable_i, p.str("/$device$/aupolars/$index$/enable"), false,
            &DeviceHandler::onChangeAUPolarOverflow);
  }
  bind(filters_i.chainTc_i, p.str("/local/chain/tc"), &DeviceHandler::onChangeChainTc);
  markMomentary(p.str("/local/chain/tc"));
  bind(filters_i.chainRate_i, p.str("/local/chain/rate"), &DeviceHandler::onChangeChainRate);
  markMomentary(p.str("/local/chain/rate"));

  bind(dio_i.dioDrive_i, p.str("/$device$/dios/0/drive"), &DeviceHandler::onChangeDriveEnable);
  bind(dio_i.dioOutput_i, p.str("/$device$/dios/0/output"), &DeviceHandler::onChangeDioOut);
  bind(dio_i.dioInput_i, p.str("/$device$/dios/0/input"), &DeviceHandler::onChangeDioIn);
  for (std::size_t b = 0; b < 4; ++b) {
    p.arg("index", b);
    bindNew(dio_i.dioDriveLocal_i, p.str("/local/$device$/dios/0/drive/$index$"), false,
            &DeviceHandler::onChangeDriveEnableLocal);
    bindNew(dio_i.dioOutputLocal_i, p.str("/local/$device$/dios/0/output/$index$"), 0,
            &DeviceHandler::onChangeDioOutLocal);
    bindNew(dio_i.dioInputLocal_i, p.str("/local/$device$/dios/0/input/$index$"), 0,
            &DeviceHandler::onChangeDioInLocal);
  }

  for (std::size_t k = 0; k < device.featureCount(FEATURE_TRIGGERS); ++k) {
    p.arg("index", k);
    bindNew(status_i.trigInLevelHigh_i, p.str("/local/$device$/triggers/in/$index$/levelhigh"), false);
    bindNew(status_i.trigInLevelLow_i, p.str("/local/$device$/triggers/in/$index$/levellow"), false);
    bindNew(triggers_i.trigOutSource_i, p.str("/$device$/triggers/out/$index$/source"), 0,
            &DeviceHandler::onChangeTrigInSource);
    bindNew(triggers_i.trigOutPulseWidth_i, p.str("/$device$/triggers/out/$index$/pulsewidth"), 0.0);
  }
}

void DeviceHandler::bindIndicatorsAndPresets(Pather& p) {
  const Device& device = sessionDevice();
  bind(status_i.rubidiumLed_i, p.str("/local/status/rubidium"));
  bind(calibration_i.calFailLed_i, p.str("/local/status/calfail/current"));
  bind(status_i.clkFailLed_i, p.str("/local/status/clkfail"));
  bind(status_i.packageLossLed_i, p.str("/local/status/packageloss"));
  bind(status_i.sampleLossLed_i, p.str("/local/status/sampleloss"));
  bind(status_i.statusReset_i, p.str("/local/status/reset"), &DeviceHandler::onChangeStatusReset);
  for (std::size_t k = 0; k < device.featureCount(FEATURE_SIGOUTS); ++k) {
    p.arg("index", k);
    bindNew(status_i.sigOutCurOverflow_i, p.str("/local/status/sigouts/$index$/curoverflow"), false);
    addIntParameter(status_i.sigOutOverflowLed_i, p.str("/local/status/sigouts/$index$/overflow"), 0);
  }

  calibration_i.presetError_i = make<LocalParameterInt>(*context_i, 0);
  calibration_i.presetErrorLed_i = make<LocalParameterInt>(*context_i, 0);
  bind(calibration_i.presetError_i, p.str("/$device$/system/preset/error"), &DeviceHandler::onChangePresetError);
  bind(calibration_i.presetErrorLed_i, p.str("/local/system/preset/errorled"));
  if (device.featureCount(FEATURE_PRESETS) > 1) {
    calibration_i.presetLabel_i = make<LocalParameterString>(*context_i, "");
    bind(calibration_i.presetLabel_i, p.str("/$device$/system/preset/records/0/label"));
    calibration_i.presetLabel_i->setReadOnlyUI(true);
  }
}

// ---- Status, calibration, network, digital I/O ----------------------------------

void DeviceHandler::onChangeStatusFlags(const std::string&) { status_i.decode(sessionDevice()); }
void DeviceHandler::onChangeStatusReset(const std::string&) { status_i.reset(); }
void DeviceHandler::onChangeDeviceTimestamp(const std::string&) { context_i->deviceCheckCountdown_i = 5; }
void DeviceHandler::onChangeCalRequired(const std::string&) { calibration_i.onRequired(); }
void DeviceHandler::onChangeNextCalibration(const std::string&) { calibration_i.onNext(); }
void DeviceHandler::onChangeAutoCalibration(const std::string&) { calibration_i.onAuto(); }
void DeviceHandler::onChangePresetError(const std::string&) { calibration_i.onPresetError(); }
void DeviceHandler::onChangeStaticIp(const std::string&) { network_i.onStaticIp(); }
void DeviceHandler::onChangeStaticMask(const std::string&) { network_i.onStaticMask(); }
void DeviceHandler::onChangeStaticGateway(const std::string&) { network_i.onStaticGateway(); }
void DeviceHandler::onChangeIp(const std::string&) { network_i.onIp(); }
void DeviceHandler::onChangeStaticIpLocal(const std::string&) { network_i.onStaticIpLocal(); }
void DeviceHandler::onChangeStaticMaskLocal(const std::string&) { network_i.onStaticMaskLocal(); }
void DeviceHandler::onChangeStaticGatewayLocal(const std::string&) { network_i.onStaticGatewayLocal(); }
void DeviceHandler::onChangeDioOut(const std::string&) { dio_i.onOutput(); }
void DeviceHandler::onChangeDioIn(const std::string&) { dio_i.onInput(); }
void DeviceHandler::onChangeDriveEnable(const std::string&) { dio_i.onDrive(); }
void DeviceHandler::onChangeDioOutLocal(const std::string&) { dio_i.onOutputLocal(); }
void DeviceHandler::onChangeDioInLocal(const std::string&) { dio_i.onInputLocal(); }
void DeviceHandler::onChangeDriveEnableLocal(const std::string&) { dio_i.onDriveLocal(); }
void DeviceHandler::onChangeAUCartOverflow(const std::string& path) { status_i.updateCartesianUnit(path); }
void DeviceHandler::onChangeAUPolarOverflow(const std::string& path) { status_i.updatePolarUnit(path); }

// ---- Oscillators, reference, lock, trigger -----------------------------------

void DeviceHandler::onChangeOscFreq(const std::string& path) { references_i.onOscFreq(path, sessionDevice()); }
void DeviceHandler::onChangeDemodFreq(const std::string& path) { references_i.onDemodFreq(path); }
void DeviceHandler::onChangeExtrefsDemodFreq(const std::string& path) { references_i.onExtRefFreq(path); }

void DeviceHandler::onChangeOscSelect(const std::string& path) {
  references_i.onOscSelect(path);
  onChangeLock(path);
  references_i.updateRefOsc(sessionDevice());
}

void DeviceHandler::onChangeAdcSelect(const std::string&) { references_i.updateRefOsc(sessionDevice()); }

void DeviceHandler::onChangeLock(const std::string&) {
  references_i.updateLocks(sessionDevice(), status_i.extRefLocked_i, status_i.pllLocked_i);
}

void DeviceHandler::onChangeDemodUsage(const std::string& path) { references_i.onDemodUsage(path, sessionDevice()); }
void DeviceHandler::onChangeExtRefEnable(const std::string& path) { references_i.mirrorExtRefSource(path); }
void DeviceHandler::onChangeExtRefSource(const std::string& path) { references_i.mirrorExtRefSource(path); }
void DeviceHandler::onChangeExtRefLocal(const std::string& path) { references_i.onExtRefLocal(path); }
void DeviceHandler::onChangeDemodTrigger(const std::string& path) { triggers_i.onTrigger(path); }

void DeviceHandler::onChangeDemodTriggerSourceLocal(const std::string& path) {
  triggers_i.onSourceLocal(path, filters_i.rate_i);
}

void DeviceHandler::onChangeDemodTriggerModeLocal(const std::string& path) {
  triggers_i.onModeLocal(path, filters_i.rate_i);
}
void DeviceHandler::onChangeTrigInSource(const std::string& path) { triggers_i.onOutputSource(path); }

// ---- Filters and chaining ------------------------------------------------------

void DeviceHandler::onChangeTcBwSelect(const std::string&) { filters_i.onSelect(); }
void DeviceHandler::onChangeTcDevice(const std::string& path) { filters_i.onDeviceTc(path); }
void DeviceHandler::onChangeTcBwLocal(const std::string& path) { filters_i.onShownTc(path); }
void DeviceHandler::onChangeChainTc(const std::string&) { filters_i.onChainTc(); }
void DeviceHandler::onChangeRateDevice(const std::string& path) { filters_i.onDeviceRate(path); }
void DeviceHandler::onChangeChainRate(const std::string&) { filters_i.onChainRate(); }

// ---- Amplitude units, auto range -------------------------------------------------

void DeviceHandler::onChangeOutAmpLocal(const std::string& path) { amplitudes_i.onLocal(path); }
void DeviceHandler::onChangeOutAmpDevice(const std::string& path) { amplitudes_i.onDevice(path); }
void DeviceHandler::onChangeOutAmpSelect(const std::string& path) { amplitudes_i.onSelect(path); }

void DeviceHandler::onChangeSiginsAuto(const std::string& path) {
  inputs_i.onSignalInputAuto(path, detail::firstFamily(sessionDevice()), status_i.sigInAdcClip_i);
}

void DeviceHandler::onChangeCurrinsAuto(const std::string& path) {
  inputs_i.onCurrentInputAuto(path, status_i.currInAdcClip_i);
}

// ---- Phase zeroing ---------------------------------------------------------

void DeviceHandler::onChangePhaseAutoZero(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  if (!phaseAuto_i.at(demod)->get()) return;
  char samplePath[128];
  std::snprintf(samplePath, sizeof samplePath, "/%s/demods/%zu/sample", sessionDevice().deviceSerial().c_str(), demod);
  const auto found = context_i->pollTree_i.find(samplePath);
  auto* node = found == context_i->pollTree_i.end() ? nullptr
                                                    : dynamic_cast<vqData<vqDemodSample>*>(found->second.get());
  if (node != nullptr) {
    double theta = kNaN;
    if (!node->empty() && !node->latestChunk().samples.empty()) {
      theta = node->latestChunk().samples.back().getTheta();
    } else {
      vqDemodSample last = node->lastSample();
      theta = last.getTheta();
      node->setLastSample(last);
    }
    if (!std::isnan(theta)) phaseShift_i.at(demod)->set(theta * 180.0 / kPi + phaseShift_i[demod]->get());
  }
  phaseAuto_i[demod]->set(false);
}

}  // namespace norvex
