#include "SignalLevels.hpp"

#include "PathIndex.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace detail {

namespace {

[[noreturn]] void illegalAmplitudeSetting() {
  VQ_THROW(VQAPIException::withStatus(0x8000, "Illegal amplitude conversion setting."));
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

// ---- Output amplitudes ---------------------------------------------------------

void OutputAmplitudes::onLocal(const std::string& path) {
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

void OutputAmplitudes::onDevice(const std::string& path) {
  const std::size_t sigout = extractIndexFromPathLevel(path, 2);
  const std::size_t amplitude = extractIndexFromPathLevel(path, 4);
  const double shown = vpkToShown(outAmpSelect_i.at(sigout)->get(), outAmpDevice_i.at(sigout).at(amplitude)->get());
  outAmpLocal_i.at(sigout).at(amplitude)->setIfChanged(shown);
}

void OutputAmplitudes::onSelect(const std::string& path) {
  const std::size_t sigout = extractIndexFromPathLevel(path, 2);
  const std::int64_t select = outAmpSelect_i.at(sigout)->get();
  const DoubleList& device = outAmpDevice_i.at(sigout);
  for (std::size_t i = 0; i < device.size(); ++i) {
    outAmpLocal_i.at(sigout).at(i)->setIfChanged(vpkToShown(select, device[i]->get()));
    outAmpUnit_i.at(sigout)->setIfChanged(kAmplitudeUnits[select]);
  }
}

// ---- Auto range ------------------------------------------------------------------

void InputRanges::autoRange(LocalParameterDouble& range, bool clipped, double clippedRange, double low, double high,
                            double scale) {
  if (clipped) {
    range.set(clippedRange);
    return;
  }
  const double peak = std::max(std::fabs(low), std::fabs(high));
  // A silent input must not get a zero range.
  range.set(std::max(1e-12, peak * 1.5 * scale * range.get()));
}

void InputRanges::onSignalInputAuto(const std::string& path, bool firstFamily, const BoolList& clipped) {
  const std::size_t input = extractIndexFromPathLevel(path, 2);
  if (input >= sigInAuto_i.size() || !sigInAuto_i[input]->get()) return;
  const bool kt7 = firstFamily;
  const double low = kt7 ? static_cast<double>(adcMin_i.at(input)->get()) : sigInMin_i.at(input)->get();
  const double high = kt7 ? static_cast<double>(adcMax_i.at(input)->get()) : sigInMax_i.at(input)->get();
  if (!clipped.at(input)->get()) {
    VQLOG(debug) << "Executing auto range on sigin " << input << ": min = " << low << ", max = " << high;
  }
  autoRange(*sigInRange_i.at(input), clipped[input]->get(), 2.0, low, high, kt7 ? 1.0 / 127.0 : 1.0);
}

void InputRanges::onCurrentInputAuto(const std::string& path, const BoolList& clipped) {
  const std::size_t input = extractIndexFromPathLevel(path, 2);
  if (input >= currInAuto_i.size() || !currInAuto_i[input]->get()) return;
  const double low = currInMin_i.at(input)->get();
  const double high = currInMax_i.at(input)->get();
  if (!clipped.at(input)->get()) {
    VQLOG(debug) << "Executing auto range on currin " << input << ": min = " << low << ", max = " << high;
  }
  autoRange(*currInRange_i.at(input), clipped[input]->get(), 0.01, low, high, 1.0);
}

}  // namespace detail
}  // namespace norvex
