// The gate and baseline windows of the boxcar tab: every form kept
// consistent with the entered one, and both copied from the plot's cursors.

#include "detail/HTMLTabBox.hpp"

#include "PathIndex.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <cmath>

namespace norvex {
namespace impl {

namespace {

// Shared fallback for a mode outside the handled values: it logs and leaves the fields that depend
// on that mode as they were.
void undefinedMode(std::int64_t mode) { VQLOG(status) << "No behavior defined for value " << mode; }

// A phase outside [0, 360] brought back by the remainder, which keeps the
// sign; false when it was inside.
bool reducePhase(double& p) {
  if (p >= 0 && p <= 360) return false;
  p = std::fmod(p, 360.0);
  return true;
}

}  // namespace

// Derives the other forms of the gate from the one each mode names as entered: start mode 0 phase,
// 1 time; width mode 0 phase, 1 time, 2 samples. One period is 360 degrees, so time = phase / (f *
// 360). At f = 1000, P = 90 gives T = 0.00025.
void HTMLTabBox::convertGate(double f, std::int64_t startMode, std::int64_t widthMode, Gate& g) {
  // Without a positive frequency phase and time cannot be converted, and the divisions below would
  // fail, so all forms stay untouched.
  if (!(f > 0)) return;
  if (startMode == 0) {
    g.T = g.P / (f * 360);
  } else if (startMode == 1) {
    double p = f * g.T * 360;
    // The entered time is rewritten only when the phase had to be reduced. At f = 1000, T =
    // 0.00125 gives 450 degrees, which becomes 90, and T becomes 0.00025. A time already within
    // one period keeps its exact value instead of picking up rounding.
    if (reducePhase(p)) g.T = p / (360 * f);
    g.P = p;
  } else {
    undefinedMode(startMode);
  }
  if (widthMode == 0) {
    const double t = g.WP / (f * 360);
    g.WT = t;
    g.WS = t * kSampleRate;
  } else if (widthMode == 1) {
    g.WP = f * g.WT * 360;
    g.WS = g.WT * kSampleRate;
  } else if (widthMode == 2) {
    const double t = g.WS / kSampleRate;
    g.WT = t;
    g.WP = f * t * 360;
  } else {
    undefinedMode(widthMode);
  }
}

// Same idea for the baseline, whose start has four forms: phase (mode 0), time (1), and phase or
// time offset from the gate start P, T (2 and 3). P and T are inputs only; the gate is not changed
// here.
void HTMLTabBox::convertBaseline(double f, std::int64_t mode, double P, double T, Baseline& b) {
  if (!(f > 0)) return;
  switch (mode) {
    case 0:
      b.BT = b.BP / (f * 360);
      b.BPO = b.BP - P;
      b.BTO = b.BT - T;
      break;
    case 1: {
      double p = f * b.BT * 360;
      if (reducePhase(p)) b.BT = p / (360 * f);
      b.BP = p;
      b.BPO = p - P;
      b.BTO = b.BT - T;
      break;
    }
    case 2:
      // With P = 90 and BPO = 30 the baseline starts at 120 degrees. BP comes first because the
      // time, and from it the time offset, is derived from it.
      b.BP = P + b.BPO;
      b.BT = b.BP / (360 * f);
      b.BTO = b.BT - T;
      break;
    case 3:
      b.BP = (T + b.BTO) * f * 360;
      b.BT = b.BP / (360 * f);
      b.BPO = b.BP - P;
      break;
    default: undefinedMode(mode);
  }
}

// Fills just the form each mode names as entered. The cursors may be given in either order; the
// smaller one becomes the start. On a time axis both are first turned into degrees, so the rest
// works in one unit.
void HTMLTabBox::copyGateFromCursors(double x1, double x2, bool timeAxis, double f, std::int64_t startMode,
                                     std::int64_t widthMode, Gate& g) {
  double a = std::min(x1, x2);
  double b = std::max(x1, x2);
  if (timeAxis) {
    a *= f * 360;
    b *= f * 360;
  }
  // The width is reduced to less than one period: cursors at 10 and 400 degrees are 390 apart and
  // give a width of 30.
  double w = std::fmod(b - a, 360.0);
  if (w < 0) w += 360;
  if (startMode == 0) {
    g.P = a;
  } else if (startMode == 1) {
    if (f > 0) g.T = a / (f * 360);
  } else {
    undefinedMode(startMode);
  }
  if (widthMode == 0) {
    g.WP = w;
  } else if (widthMode == 1) {
    if (f > 0) g.WT = w / (f * 360);
  } else if (widthMode == 2) {
    if (f > 0) g.WS = w * kSampleRate / (f * 360);
  } else {
    undefinedMode(widthMode);
  }
}

// The baseline needs only a start, so the left cursor alone is used. The offset modes subtract the
// gate's start phase P: a cursor at 120 with P = 90 gives an offset of 30 degrees.
void HTMLTabBox::copyBaselineFromCursor(double x1, double x2, bool timeAxis, double f, std::int64_t mode, double P,
                                        Baseline& b) {
  double c = std::min(x1, x2);
  if (timeAxis) c *= f * 360;
  switch (mode) {
    case 0: b.BP = c; break;
    case 1:
      if (f > 0) b.BT = c / (f * 360);
      break;
    case 2: b.BPO = c - P; break;
    case 3:
      if (f > 0) b.BTO = (c - P) / (f * 360);
      break;
    default: undefinedMode(mode);
  }
}

HTMLTabBox::Gate HTMLTabBox::gate() const {
  // The initialiser is positional: start phase, start time, then width as phase, time and samples.
  // It has to match the member order of Gate and the pairing in setGate.
  return Gate{windowStart_i->get(), windowStartTime_i->get(), windowWidth_i->get(), windowSize_i->get(),
              windowSamples_i->get()};
}

HTMLTabBox::Baseline HTMLTabBox::baseline() const {
  return Baseline{baselineStart_i->get(), baselineStartTime_i->get(), baselineOffset_i->get(),
                  baselineOffsetTime_i->get()};
}

double HTMLTabBox::frequency() const { return frequency_i->get(); }

// Writes back all forms, but only those that differ, so a handler that recomputes the same values
// causes no further change.
void HTMLTabBox::setGate(const Gate& g) {
  windowStartTime_i->setIfChanged(g.T);
  windowStart_i->setIfChanged(g.P);
  windowWidth_i->setIfChanged(g.WP);
  windowSize_i->setIfChanged(g.WT);
  windowSamples_i->setIfChanged(g.WS);
}

void HTMLTabBox::setBaseline(const Baseline& b) {
  baselineStartTime_i->setIfChanged(b.BT);
  baselineStart_i->setIfChanged(b.BP);
  baselineOffset_i->setIfChanged(b.BPO);
  baselineOffsetTime_i->setIfChanged(b.BTO);
}

void HTMLTabBox::onChangeOscSelect(const std::string&) {
  const std::int64_t o = oscSelect_i->get();
  // An index outside the oscillator list is ignored, and frequency and gate stay as they are. The
  // sign is tested first because a negative value cast to size_t would become huge.
  if (o < 0 || static_cast<std::size_t>(o) >= oscFrequency_i.size()) return;
  // The frequency is set before the update, because updateBoxWindow reads it back for the
  // conversion.
  frequency_i->set(oscFrequency_i[static_cast<std::size_t>(o)]->get());
  updateBoxWindow();
}

void HTMLTabBox::onChangeOscFrequency(const std::string& path) {
  const std::size_t i = extractIndexFromPathLevel(path, 2);
  // Only the selected oscillator sets the reference frequency. Its index is the path element at
  // level 2, and changes to the others are dropped.
  if (static_cast<std::int64_t>(i) != oscSelect_i->get()) return;
  frequency_i->set(oscFrequency_i.at(i)->get());
  updateBoxWindow();
}

void HTMLTabBox::updateBoxWindow() {
  Gate g = gate();
  convertGate(frequency_i->get(), startMode_i->get(), widthMode_i->get(), g);
  setGate(g);
}

void HTMLTabBox::updateBaselineWindow() {
  Baseline b = baseline();
  convertBaseline(frequency_i->get(), baselineMode_i->get(), windowStart_i->get(), windowStartTime_i->get(), b);
  setBaseline(b);
}

void HTMLTabBox::onChangeBoxStartMode(const std::string&) {
  const std::int64_t m = startMode_i->get();
  // Only the field for the chosen mode stays visible; for a mode other than 0 or 1 both are
  // hidden.
  windowStart_i->setHiddenUI(m != 0);
  windowStartTime_i->setHiddenUI(m != 1);
  updateBoxWindow();
}

void HTMLTabBox::onChangeBoxWidthMode(const std::string&) {
  const std::int64_t m = widthMode_i->get();
  windowWidth_i->setHiddenUI(m != 0);
  windowSize_i->setHiddenUI(m != 1);
  windowSamples_i->setHiddenUI(m != 2);
  updateBoxWindow();
}

void HTMLTabBox::onChangePhaseWindowStart(const std::string&) {
  // The gate comes first so that the baseline update reads a start time that already matches the
  // new phase. The baseline is refreshed in either start mode, since its offsets are measured from
  // the gate start.
  if (startMode_i->get() == 0) updateBoxWindow();
  updateBaselineWindow();
}

void HTMLTabBox::onChangeTimeWindowStart(const std::string&) {
  if (startMode_i->get() == 1) updateBoxWindow();
}

void HTMLTabBox::onChangePhaseWindowWidth(const std::string&) {
  if (widthMode_i->get() == 0) updateBoxWindow();
}

void HTMLTabBox::onChangeSampleWindowWidth(const std::string&) {
  if (widthMode_i->get() == 2) updateBoxWindow();
}

void HTMLTabBox::onChangeTimeWindowWidth(const std::string&) {
  if (widthMode_i->get() == 1) {
    updateBoxWindow();
    return;
  }
  // The device's width wins over the entered form.
  const double f = frequency_i->get();
  // convertGate would recompute the time width from the phase or sample form here and so overwrite
  // the new value; the other two forms are therefore derived from it directly.
  windowWidth_i->setIfChanged(windowSize_i->get() * f * 360);
  windowSamples_i->setIfChanged(windowSize_i->get() * kSampleRate);
}

void HTMLTabBox::onChangeBaselineBoxStartMode(const std::string&) {
  const std::int64_t m = baselineMode_i->get();
  baselineStart_i->setHiddenUI(m != 0);
  baselineStartTime_i->setHiddenUI(m != 1);
  baselineOffset_i->setHiddenUI(m != 2);
  baselineOffsetTime_i->setHiddenUI(m != 3);
  updateBaselineWindow();
}

void HTMLTabBox::onChangeBaselineStartPhase(const std::string&) {
  if (baselineMode_i->get() == 0) updateBaselineWindow();
}

void HTMLTabBox::onChangeBaselineStartTime(const std::string&) {
  if (baselineMode_i->get() == 1) updateBaselineWindow();
}

void HTMLTabBox::onChangeBaselineOffsetPhase(const std::string&) {
  if (baselineMode_i->get() == 2) updateBaselineWindow();
}

void HTMLTabBox::onChangeBaselineOffsetTime(const std::string&) {
  if (baselineMode_i->get() == 3) updateBaselineWindow();
}

void HTMLTabBox::onCopyFromBoxCursors(const std::string&) {
  if (!copyFromBoxCursors_i->get()) return;
  Gate g = gate();
  copyGateFromCursors(cursorX1_i->get(), cursorX2_i->get(), pwaTimeAxis_i, frequency_i->get(), startMode_i->get(),
                      widthMode_i->get(), g);
  // Only the entered forms: their handlers complete the conversion.
  setGate(g);
}

void HTMLTabBox::onCopyFromBaselineCursor(const std::string&) {
  // Acts only while the flag reads true, so a change to false copies nothing.
  if (!copyBaselineFromCursor_i->get()) return;
  Baseline b = baseline();
  copyBaselineFromCursor(cursorX1_i->get(), cursorX2_i->get(), pwaTimeAxis_i, frequency_i->get(), baselineMode_i->get(),
                         windowStart_i->get(), b);
  setBaseline(b);
}

}  // namespace impl
}  // namespace norvex
