// The periodic waveform analyser of the boxcar tab, beyond what every
// analyser tab shares: the vertical range follows the analyser's input
// range, taken with the next wave; a copied time range is converted at the
// boxcar's reference frequency; the gate's cursor copy, like the range
// copy, needs a wave display.

#include "detail/HTMLTabBox.hpp"

#include "Device.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

namespace {

constexpr double kSpectrumFloor = 1e-7;

}  // namespace

double HTMLTabBox::inputRange(std::uint64_t family, const std::string& deviceType, std::int64_t inputSelect,
                              double range1, double range2) {
  if (family == kFamilyKT7) return 0;
  if (family != kFamilyQMB && family != kFamilyWX) {
    VQ_THROW(VQException("Device family not handled for device type " + deviceType, VQException::kGeneral));
  }
  if (inputSelect == 0) return range1;
  if (inputSelect == 1) return range2;
  if (inputSelect == 2 || inputSelect == 3) return 1.0;
  if (inputSelect >= 4 && inputSelect <= 9) return 10.0;
  VQLOG(warning) << "Illegal scope input selection for QMB.";
  return 1.0;
}

double HTMLTabBox::copyFrequency() const { return frequency_i->get(); }

void HTMLTabBox::setSpectrumReadOnly(bool spectrum) { copyFromBoxCursors_i->setReadOnlyUI(spectrum); }

void HTMLTabBox::newWave() {
  if (!rangeChanged_i) return;
  updateRange();
  rangeChanged_i = false;
}

void HTMLTabBox::onChangeRange(const std::string&) { rangeChanged_i = true; }

void HTMLTabBox::updateRange() {
  const Device& device = context_i->device_i;
  const std::uint64_t family = device.familyCode();
  if (family == kFamilyKT7) return;
  const double r = inputRange(family, device.deviceType(), pwaInputSelect_i->get(), sigin1Range_i->get(),
                              sigin2Range_i->get());
  VQLOG(debug) << "Changed BOX PWA limits " << r;
  // An input that reports no range gives no span to show: the axis keeps the
  // one it has instead of collapsing onto a single value.
  if (!(r > 0)) return;
  if (pwaFrequencyDomain_i) {
    pwaPlot_i->yLimit().updateFullRangeIfChanged(kSpectrumFloor, r);
  } else {
    pwaPlot_i->yLimit().updateFullRangeIfChanged(-r, r);
  }
}

}  // namespace impl
}  // namespace norvex
