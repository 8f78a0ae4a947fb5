// The periodic waveform analyser of the boxcar tab: the shown signal and
// display, the read-outs of each new wave, the analysed window in its
// forms, and the plot's axes for each display.

#include "detail/HTMLTabBox.hpp"

#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "Device.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <cmath>
#include <limits>

namespace norvex {
namespace impl {

namespace {

// Ceiling for the spectrum's axis end: harmonicsRange never lets it go past this, whatever number
// of harmonics is asked for.
constexpr double kHighestFrequency = 9e8;
constexpr double kProgressShownAbove = 1.5;
constexpr double kSmallestWidth = 1e-12;
constexpr std::int64_t kCommensurableAbove = 20;
constexpr double kSpectrumFloor = 1e-7;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What one horizontal display writes on the axis. The transformation handler picks exactly one row
// for the chosen display.
struct AxisRow {
  const char* label;
  const char* symbol;
  const char* unit;
  double factor;
};
const AxisRow kPhaseAxis{"Phase", "&#920;", "deg", 57.29577951308232};
const AxisRow kTimeAxis{"Time", "T", "s", 1.0};
const AxisRow kFrequencyAxis{"Frequency", "f", "Hz", 1.0};
const AxisRow kHarmonicAxis{"Harmonic", "", "", 1.0};

// All four values are written each time, so nothing of the previous display stays behind. The
// harmonic row has an empty symbol and unit for that reason: they clear the "f" and "Hz" of the
// frequency row.
void applyRow(Limit& limit, const AxisRow& row) {
  limit.setLabel(row.label);
  limit.setSymbol(row.symbol);
  limit.setUnit(row.unit, row.factor);
}

}  // namespace

// Returns the last harmonic to show and the axis end in the unit of F, for N bins and at most M
// harmonics. M counts from zero, so the last one is M - 1, but at least 1. With N = 1024, M = 50
// and F = 1e8, 49 harmonics would reach 4.9e9; the ceiling cuts the end to 9e8 and the count to 9.
std::pair<std::uint64_t, double> HTMLTabBox::harmonicsRange(std::int64_t N, std::int64_t M, double F) {
  const std::int64_t half = N / 2;
  const std::int64_t h = M - 1 <= 0 ? 1 : M - 1;
  const double e = std::min(double(h) * F, std::floor(kHighestFrequency / F) * F);
  const double k = std::round(e / F);
  // Half the bins bound the count. With F = 0 the quotient k is NaN, the finite test fails and the
  // count stays at half, while the end is 0. The last step keeps the count at 1 or more, so the
  // harmonic axis never has zero length.
  std::uint64_t count = static_cast<std::uint64_t>(half);
  if (std::isfinite(k) && k >= 0 && static_cast<std::uint64_t>(k) < count) count = static_cast<std::uint64_t>(k);
  if (count == 0) count = 1;
  return {count, e};
}

// Number of whole windows of W degrees that fit in one period, rounded down: 90 gives 4, 100 gives
// 3. Zero, negative and tiny widths return 360 / 1e-12, the quotient at the smallest width, which
// avoids dividing by zero and keeps the result within 64 bits.
std::int64_t HTMLTabBox::harmonicOfWidth(double W) {
  if (W < kSmallestWidth) return 360000000000000;
  if (W > 360) return 1;
  return static_cast<std::int64_t>(360.0 / W);
}

// Full scale of the selected input. Only selections 0 and 1 depend on the range settings passed
// in; the others have fixed values. An unknown selection is logged and gets 1.0, whereas an
// unknown family throws, so callers must expect an exception.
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

// Turns a stretch of the horizontal axis into a start phase and a width in degrees. On the time
// axis seconds are scaled by f * 360: 0.00025 to 0.00075 at f = 1000 gives start 90 and width 180.
// The start is neither rounded nor wrapped.
std::pair<double, double> HTMLTabBox::windowOfRange(double vs, double ve, bool timeAxis, double f,
                                                    double currentWidth) {
  double start = vs;
  double w = ve - vs;
  if (timeAxis) {
    start = vs * f * 360;
    w = (ve - vs) * f * 360;
  }
  // A width equal to the current one is kept as it is, so copying an unchanged window does not
  // lose its fraction. The order of the next steps matters: folding 720 leaves 0, which the last
  // step turns into a full 360; 450 becomes 90, and -90 becomes 270.
  if (std::fabs(w) > 1 && w != currentWidth) w = std::round(w);
  if (std::fabs(w) > 360) w = std::fmod(w, 360.0);
  if (w <= 0) w += 360;
  return {start, w};
}

// Starts from the plot's present display and replaces only these four fields, so its other
// settings survive. The mode flags must be up to date before the call.
void HTMLTabBox::writeDisplay() {
  SVGPlotOutPWA::Display display = pwaPlot_i->display();
  display.spectrum = pwaFrequencyDomain_i;
  display.timeAxis = pwaTimeAxis_i;
  display.harmonicAxis = pwaHarmonicAxis_i;
  display.maxHarmonics = static_cast<std::int32_t>(maxHarmonics_i->get());
  pwaPlot_i->setDisplay(display);
}

void HTMLTabBox::setHorizontalFullRange(double from, double to) {
  pwaPlot_i->xLimit().updateFullRangeIfChanged(from, to);
}

// The scaling is kept both in the limit and in the plot's parameter, so both are set back to 0.
void HTMLTabBox::resetHorizontalScaling() {
  Limit& x = pwaPlot_i->xLimit();
  if (x.scaling() != 0) x.setAutoScaling(0);
  pwaPlot_i->parameter(SVGPlotBase::kScalingX)->set(std::int64_t(0));
}

void HTMLTabBox::onChangeSignal(const std::string&) {
  std::vector<std::string> items;
  const std::string& text = signal_i->get();
  // Splitting an empty text would yield one empty item and so a nameless wave; the test leaves the
  // list empty instead. Of several entries only the first is shown.
  if (!text.empty()) boost::algorithm::split(items, text, [](char c) { return c == ','; });
  Pather p;
  p.arg("device", context_i->device_i.deviceSerial());
  p.arg("tab", id_i);
  p.arg("index", index());
  PathSignalList_t list;
  if (!items.empty()) list.push_back(PathSignalPair(p.str("/$device$/inputpwas/$index$/wave"), items.front()));
  pwaPlot_i->setWaveList(list);
  writeDisplay();
}

void HTMLTabBox::onChangePwaTransformation(const std::string&) {
  const std::int64_t t = pwaTransformation_i->get();
  // Transformation 1 is time, 2 frequency, 3 harmonics, and other values mean phase. The flags are
  // set first because writeDisplay and the handlers of width, start and frequency choose their
  // branch by them.
  pwaFrequencyDomain_i = t == 2 || t == 3;
  pwaTimeAxis_i = t == 1;
  pwaHarmonicAxis_i = t == 3;
  writeDisplay();
  const bool spectrum = pwaFrequencyDomain_i;
  pwaWidth_i->publishReadOnlyUI(spectrum);
  copyFromPwaRange_i->publishReadOnlyUI(spectrum);
  copyFromBoxCursors_i->publishReadOnlyUI(spectrum);
  acquisitionLabel_i->setIfChanged(spectrum ? "Resolution (Hz)" : "Acq Time (s)");
  pwaResolution_i->publishHiddenUI(!spectrum);
  pwaAcquisitionTime_i->publishHiddenUI(spectrum);
  maxHarmonics_i->publishHiddenUI(!spectrum);
  maxHarmonicsLabel_i->publishHiddenUI(!spectrum);
  startLabel_i->setIfChanged(pwaTimeAxis_i ? "Start Time (s)" : "Start Phase (deg)");
  widthLabel_i->setIfChanged(pwaTimeAxis_i ? "Width (s)" : "Width (deg)");
  pwaStartTime_i->publishHiddenUI(!pwaTimeAxis_i);
  pwaWidthTime_i->publishHiddenUI(!pwaTimeAxis_i);
  pwaShift_i->publishHiddenUI(pwaTimeAxis_i);
  pwaWidth_i->publishHiddenUI(pwaTimeAxis_i);

  // The horizontal limit is changed in a copy and handed over in one go by updateFrom below, while
  // the vertical one is a reference and changes at once.
  Limit axis = pwaPlot_i->xLimit();
  Limit& vertical = pwaPlot_i->yLimit();
  const auto verticalMapping = [&](std::int32_t mapping) {
    if (vertical.mapping() != mapping) {
      vertical.setMapping(mapping);
      vertical.notifyChange();
    }
    pwaPlot_i->parameter(SVGPlotBase::kMappingY)->set(std::int64_t(mapping));
  };
  const double S = pwaShift_i->get();
  const double F = pwaWaveFrequency_i->get();
  if (spectrum) {
    // A spectrum is taken over the whole period, so the width is forced to 360 while its field is
    // read-only.
    pwaWidth_i->setIfChanged(360.0);
    verticalMapping(1);
    axis.setAlignment(0);
    const auto range = harmonicsRange(pwaBins_i->get(), maxHarmonics_i->get(), F);
    if (t == 3) {
      applyRow(axis, kHarmonicAxis);
      axis.fullRange(0, double(range.first));
    } else {
      applyRow(axis, kFrequencyAxis);
      axis.fullRange(0, range.second);
    }
  } else if (t == 1) {
    verticalMapping(0);
    axis.setAlignment(1);
    applyRow(axis, kTimeAxis);
    const double W = pwaWidth_i->get();
    // Without a frequency, phase cannot be turned into seconds, so the axis shows 0 to 1.
    // Otherwise S = 90 and W = 180 at F = 1000 give 0.00025 to 0.00075.
    if (F == 0) {
      axis.fullRange(0, 1);
    } else {
      axis.fullRange(S / 360 / F, S / 360 / F + W / 360 / F);
    }
    updatePwaTimes();
  } else {
    verticalMapping(0);
    axis.setAlignment(1);
    applyRow(axis, kPhaseAxis);
    axis.fullRange(S, S + pwaWidth_i->get());
  }
  axis.notifyChange();
  pwaPlot_i->xLimit().updateFrom(axis);
  resetHorizontalScaling();
  refreshPlots();
}

void HTMLTabBox::onChangePwaMaxFFTHarmonics(const std::string&) {
  // numeric_cast throws if the value does not fit an int, where a plain cast would silently change
  // it.
  const int half = boost::numeric_cast<int>(pwaBins_i->get() / 2);
  if (maxHarmonics_i->get() < 2) {
    maxHarmonics_i->set(2);
  } else if (half < maxHarmonics_i->get()) {
    // The change runs this handler again with the smaller count.
    maxHarmonics_i->setIfChanged(half);
    return;
  }
  writeDisplay();
  const auto range = harmonicsRange(pwaBins_i->get(), maxHarmonics_i->get(), pwaWaveFrequency_i->get());
  setHorizontalFullRange(0, pwaHarmonicAxis_i ? double(range.first) : range.second);
}

// The phase display needs nothing here, as degrees do not depend on the frequency.
void HTMLTabBox::onChangePwaWaveFrequency(const std::string&) {
  const double F = pwaWaveFrequency_i->get();
  if (pwaFrequencyDomain_i) {
    const auto range = harmonicsRange(pwaBins_i->get(), maxHarmonics_i->get(), F);
    setHorizontalFullRange(0, pwaHarmonicAxis_i ? double(range.first) : range.second);
  } else if (pwaTimeAxis_i) {
    if (F == 0) return;
    const double S = pwaShift_i->get();
    setHorizontalFullRange(S / 360 / F, S / 360 / F + pwaWidth_i->get() / 360 / F);
    updatePwaTimes();
  }
}

// The read-outs come first, as they bring in the new frequency and bin count. The flag is cleared
// only after updateRange returns, so an exception leaves the range change pending for the next
// wave.
void HTMLTabBox::onChangePwaWave(const std::string& path) {
  updatePwaWaveInfo(path);
  if (rangeChanged_i) {
    updateRange();
    rangeChanged_i = false;
  }
}

// Only notes the change: the vertical axis is adapted when the next wave arrives.
void HTMLTabBox::onChangeRange(const std::string&) { rangeChanged_i = true; }

// Takes the newest sample of the latest chunk. A path that is unknown, holds another data type or
// has no samples leaves the read-outs as they were.
void HTMLTabBox::updatePwaWaveInfo(const std::string& path) {
  DAQNodeTree& tree = getDataTree();
  const auto found = tree.find(path);
  if (found == tree.end()) return;
  const auto node = std::dynamic_pointer_cast<vqData<vqPwaWave>>(found->second);
  if (!node || node->empty() || node->latestChunk().samples.empty()) return;
  const vqPwaWave& wave = node->latestChunk().samples.back();
  commensurability_i->setIfChanged(wave.commensurable);
  pwaOverflow_i->setIfChanged(wave.overflow != 0);
  pwaWaveFrequency_i->setIfChanged(wave.frequency);
  pwaBins_i->setIfChanged(static_cast<std::int64_t>(wave.bins.size()));
}

void HTMLTabBox::updateRange() {
  const Device& device = context_i->device_i;
  const std::uint64_t family = device.familyCode();
  // inputRange gives 0 for this family, which would collapse the axis, so its limits are left
  // alone.
  if (family == kFamilyKT7) return;
  const double r = inputRange(family, device.deviceType(), pwaInputSelect_i->get(), sigin1Range_i->get(),
                              sigin2Range_i->get());
  VQLOG(debug) << "Changed BOX PWA limits " << r;
  // A spectrum runs from a small positive floor up to the full scale; a waveform lies
  // symmetrically around zero, so a range of 1.5 gives -1.5 to 1.5.
  if (pwaFrequencyDomain_i) {
    pwaPlot_i->yLimit().updateFullRangeIfChanged(kSpectrumFloor, r);
  } else {
    pwaPlot_i->yLimit().updateFullRangeIfChanged(-r, r);
  }
}

void HTMLTabBox::onChangePwaAcquisitionTime(const std::string&) {
  const double a = pwaAcquisitionTime_i->get();
  pwaProgress_i->publishHiddenUI(a <= kProgressShownAbove);
  // Resolution is the reciprocal of the acquisition time: 2 s gives 0.5 Hz.
  pwaResolution_i->setIfChanged(1.0 / a);
}

void HTMLTabBox::onChangeCommensurability(const std::string&) {
  // The bound itself does not count: 20 leaves the LED at 0, 21 sets it to 1.
  commensurabilityLed_i->setIfChanged(commensurability_i->get() > kCommensurableAbove ? 1 : 0);
}

void HTMLTabBox::onChangePwaHarmonic(const std::string&) {
  const std::int64_t h = pwaHarmonic_i->get();
  // Zero and negative harmonics are ignored, which also avoids a division by zero. Harmonic 4
  // gives a width of 90 degrees.
  if (h > 0) pwaWidth_i->setIfChanged(360.0 / double(h));
}

void HTMLTabBox::onChangePwaWidthPhase(const std::string&) {
  pwaHarmonic_i->set(harmonicOfWidth(pwaWidth_i->get()));
  if (pwaTimeAxis_i) {
    updatePwaTimes();
  } else if (!pwaFrequencyDomain_i) {
    pwaPlot_i->xLimit().fullRange(pwaShift_i->get(), pwaShift_i->get() + pwaWidth_i->get());
  }
}

// Derives the time fields from phase and width, which remain the leading values. NaN marks a time
// that has no meaning without a frequency; the handlers of both time fields return on NaN, so it
// never gets back into the phase or width.
void HTMLTabBox::updatePwaTimes() {
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) {
    pwaStartTime_i->setIfChanged(kNaN);
    pwaWidthTime_i->setIfChanged(kNaN);
    return;
  }
  pwaStartTime_i->setIfChanged(pwaShift_i->get() / 360 / F);
  pwaWidthTime_i->setIfChanged(pwaWidth_i->get() / 360 / F);
}

void HTMLTabBox::onChangePwaStartPhase(const std::string&) {
  if (pwaFrequencyDomain_i) return;
  const double S = pwaShift_i->get();
  const double W = pwaWidth_i->get();
  if (pwaTimeAxis_i) {
    const double F = pwaWaveFrequency_i->get();
    if (F == 0) {
      setHorizontalFullRange(0, 1);
    } else {
      setHorizontalFullRange(S / 360 / F, S / 360 / F + W / 360 / F);
    }
    updatePwaTimes();
  } else {
    pwaPlot_i->xLimit().fullRange(S, S + W);
  }
}

// The inverse of updatePwaTimes: 0.00025 s at 1000 Hz sets a phase of 90. The phase is written
// only in the time display, and a time entered while the frequency is 0 is replaced by NaN.
void HTMLTabBox::onChangePwaStartTime(const std::string&) {
  const double st = pwaStartTime_i->get();
  if (std::isnan(st)) return;
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) {
    pwaStartTime_i->setIfChanged(kNaN);
  } else if (pwaTimeAxis_i) {
    pwaShift_i->setIfChanged(st * 360 * F);
  }
}

void HTMLTabBox::onChangePwaWidthTime(const std::string&) {
  const double wt = pwaWidthTime_i->get();
  if (std::isnan(wt)) return;
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) {
    pwaWidthTime_i->setIfChanged(kNaN);
  } else if (pwaTimeAxis_i) {
    pwaWidth_i->setIfChanged(wt * 360 * F);
  }
}

void HTMLTabBox::onChangePwaStartWidthReset(const std::string&) {
  if (!startWidthReset_i->get()) return;
  pwaShift_i->setIfChanged(0.0);
  pwaWidth_i->setIfChanged(360.0);
}

void HTMLTabBox::onCopyFromPwaRange(const std::string&) {
  if (!copyFromPwaRange_i->get()) return;
  if (pwaFrequencyDomain_i) return;
  const Limit& x = pwaPlot_i->xLimit();
  // The window is worked out before anything is written, because x refers to the plot's live
  // limit, which the new phase and width and the scaling reset may move.
  const auto window = windowOfRange(x.pStart(), x.pEnd(), pwaTimeAxis_i, frequency_i->get(), pwaWidth_i->get());
  pwaShift_i->setIfChanged(window.first);
  pwaWidth_i->setIfChanged(window.second);
  resetHorizontalScaling();
  if (pwaTimeAxis_i) updatePwaTimes();
}

}  // namespace impl
}  // namespace norvex
