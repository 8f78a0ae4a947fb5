// The device handler's filter display (time constant or bandwidth) and the
// chaining buttons, the output amplitudes in the chosen unit, the inputs'
// auto range and phase zeroing.

#include "DeviceHandler.hpp"

#include "DAQNode.hpp"
#include "DemodulatorFilter.hpp"
#include "Device.hpp"
#include "PathIndex.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace norvex {

namespace {

constexpr double kPi = 3.14159265358979323846;

[[noreturn]] void illegalTcBwSetting() {
  VQ_THROW(VQAPIException::withStatus(0x8000, "Illegal tc/bw conversion setting."));
}

[[noreturn]] void illegalAmplitudeSetting() {
  VQ_THROW(VQAPIException::withStatus(0x8000, "Illegal amplitude conversion setting."));
}

DemodulatorFilter filterOf(std::int64_t order) {
  // A negative order is as illegal as 9: the filter refuses both.
  return DemodulatorFilter(order < 0 ? 0 : static_cast<std::uint64_t>(order));
}

const char* const kAmplitudeUnits[] = {"Vpk", "Vrms", "dBm"};

double vpkToShown(std::int64_t select, double vpk) {
  switch (select) {
    case 0: return vpk;
    case 1: return vpk * 0.7071067811865475;
    case 2: return 20.0 * std::log10(std::max(std::fabs(vpk), 1e-15)) + 10.0;
    default: illegalAmplitudeSetting();
  }
}

double shownToVpk(std::int64_t select, double shown) {
  switch (select) {
    case 0: return shown;
    case 1: return shown * 1.4142135623730951;
    case 2: return std::pow(10.0, (shown - 10.0) / 20.0);
    default: illegalAmplitudeSetting();
  }
}

}  // namespace

// ---- Time constant and bandwidth ---------------------------------------------

double DeviceHandler::tcToShown(double timeConstant, std::int64_t order) const {
  switch (tcBwSelect_i->get()) {
    case 0: return timeConstant;
    case 1: return filterOf(order).tc2nebw(timeConstant);
    case 2: return filterOf(order).tc2bw3dB(timeConstant);
    default: illegalTcBwSetting();
  }
}

double DeviceHandler::shownToTc(double shown, std::int64_t order) const {
  switch (tcBwSelect_i->get()) {
    case 0: return shown;
    case 1: return filterOf(order).nebw2tc(shown);
    case 2: return filterOf(order).bw3dB2tc(shown);
    default: illegalTcBwSetting();
  }
}

void DeviceHandler::onChangeTcBwSelect(const std::string&) {
  for (std::size_t i = 0; i < tcBw_i.size(); ++i) {
    tcBw_i[i]->setIfChanged(tcToShown(timeConstant_i.at(i)->get(), filterOrder_i.at(i)->get()));
  }
}

void DeviceHandler::onChangeTcDevice(const std::string& path) {
  if (tcBw_i.empty()) return;
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  tcBw_i.at(demod)->setIfChanged(tcToShown(timeConstant_i.at(demod)->get(), filterOrder_i.at(demod)->get()));
  if (!chainTc_i->get()) chainTcIndex_i = demod;
}

void DeviceHandler::onChangeTcBwLocal(const std::string& path) {
  const std::size_t demod = extractIndexFromPathLevel(path, 2);
  timeConstant_i.at(demod)->setIfChanged(shownToTc(tcBw_i.at(demod)->get(), filterOrder_i.at(demod)->get()));
}

void DeviceHandler::onChangeChainTc(const std::string&) {
  if (!chainTc_i->get() || tcBw_i.empty()) return;
  const std::size_t reference = std::min<std::size_t>(chainTcIndex_i, tcBw_i.size() - 1);
  const std::int64_t order = filterOrder_i.at(reference)->get();
  const double shown = tcBw_i[reference]->get();
  // Each shown value written reaches onChangeTcBwLocal at the next poll,
  // which sends the matching time constant.
  for (std::size_t i = 0; i < tcBw_i.size(); ++i) {
    filterOrder_i.at(i)->setIfChanged(order);
    tcBw_i[i]->setIfChanged(shown);
  }
}

void DeviceHandler::onChangeRateDevice(const std::string& path) {
  if (rate_i.empty()) return;
  if (!chainRate_i->get()) chainRateIndex_i = extractIndexFromPathLevel(path, 2);
}

void DeviceHandler::onChangeChainRate(const std::string&) {
  if (!chainRate_i->get() || rate_i.empty()) return;
  const std::size_t reference = std::min<std::size_t>(chainRateIndex_i, rate_i.size() - 1);
  const double rate = rate_i[reference]->get();
  for (const auto& entry : rate_i) entry->setIfChanged(rate);
}

// ---- Output amplitudes ---------------------------------------------------------

void DeviceHandler::onChangeOutAmpLocal(const std::string& path) {
  const std::size_t sigout = extractIndexFromPathLevel(path, 3);
  const std::size_t amplitude = extractIndexFromPathLevel(path, 5);
  const std::int64_t select = outAmpSelect_i.at(sigout)->get();
  const double shown = outAmpLocal_i.at(sigout).at(amplitude)->get();
  LocalParameterDouble& device = *outAmpDevice_i.at(sigout).at(amplitude);
  // A shown value that already stands for the device's value (it was just
  // converted from it) sends nothing: converted back it may differ in the
  // last digits, or, for 0 V shown as the dBm floor, be 1e-15 instead of 0.
  const double current = vpkToShown(select, device.get());
  if (!(std::fabs(current - shown) > std::fabs(shown) * 1e-12)) return;
  device.setIfChanged(shownToVpk(select, shown));
}

void DeviceHandler::onChangeOutAmpDevice(const std::string& path) {
  const std::size_t sigout = extractIndexFromPathLevel(path, 2);
  const std::size_t amplitude = extractIndexFromPathLevel(path, 4);
  const double shown = vpkToShown(outAmpSelect_i.at(sigout)->get(), outAmpDevice_i.at(sigout).at(amplitude)->get());
  outAmpLocal_i.at(sigout).at(amplitude)->setIfChanged(shown);
}

void DeviceHandler::onChangeOutAmpSelect(const std::string& path) {
  const std::size_t sigout = extractIndexFromPathLevel(path, 2);
  const std::int64_t select = outAmpSelect_i.at(sigout)->get();
  const DoubleList& device = outAmpDevice_i.at(sigout);
  for (std::size_t i = 0; i < device.size(); ++i) {
    outAmpLocal_i.at(sigout).at(i)->setIfChanged(vpkToShown(select, device[i]->get()));
    outAmpUnit_i.at(sigout)->setIfChanged(kAmplitudeUnits[select]);
  }
}

// ---- Auto range ------------------------------------------------------------------

void DeviceHandler::autoRange(LocalParameterDouble& range, bool clipped, double clippedRange, double low, double high,
                              double scale) {
  if (clipped) {
    range.set(clippedRange);
    return;
  }
  const double peak = std::max(std::fabs(low), std::fabs(high));
  // A silent input must not get a zero range.
  range.set(std::max(1e-12, peak * 1.5 * scale * range.get()));
}

void DeviceHandler::onChangeSiginsAuto(const std::string& path) {
  const std::size_t input = extractIndexFromPathLevel(path, 2);
  if (input >= sigInAuto_i.size() || !sigInAuto_i[input]->get()) return;
  const bool kt7 = detail::firstFamily(sessionDevice());
  const double low = kt7 ? static_cast<double>(adcMin_i.at(input)->get()) : sigInMin_i.at(input)->get();
  const double high = kt7 ? static_cast<double>(adcMax_i.at(input)->get()) : sigInMax_i.at(input)->get();
  if (!status_i.sigInAdcClip_i.at(input)->get()) {
    VQLOG(debug) << "Executing auto range on sigin " << input << ": min = " << low << ", max = " << high;
  }
  autoRange(*sigInRange_i.at(input), status_i.sigInAdcClip_i[input]->get(), 2.0, low, high, kt7 ? 1.0 / 127.0 : 1.0);
}

void DeviceHandler::onChangeCurrinsAuto(const std::string& path) {
  const std::size_t input = extractIndexFromPathLevel(path, 2);
  if (input >= currInAuto_i.size() || !currInAuto_i[input]->get()) return;
  const double low = currInMin_i.at(input)->get();
  const double high = currInMax_i.at(input)->get();
  if (!status_i.currInAdcClip_i.at(input)->get()) {
    VQLOG(debug) << "Executing auto range on currin " << input << ": min = " << low << ", max = " << high;
  }
  autoRange(*currInRange_i.at(input), status_i.currInAdcClip_i[input]->get(), 0.01, low, high, 1.0);
}

// ---- Phase zeroing -----------------------------------------------------------------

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
