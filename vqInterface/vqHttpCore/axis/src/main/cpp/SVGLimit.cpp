/*
 * Keeps one plot axis: its full range (pMin to pMax), the visible part of it (pStart to pEnd), and
 * the labels and zoom steps derived from them. The bounds are stored in physical units, while
 * zooming, panning and label arithmetic happen in mapped space (linear, log10 or decibel); mapLow
 * and mapHigh lead there and unmap leads back. The scaling mode decides whether the view follows
 * the full range, and updateMinMax applies it to new data. Changes of the bounds or the look are
 * mostly announced through notifyChange, which calls one optional callback.
 */
#include "SVGLimit.hpp"

#include "SVGCommons.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>

namespace norvex {

namespace {

[[noreturn]] void illegalMapping() { VQ_THROW(VQException("Illegal mapping value.")); }
[[noreturn]] void illegalScaling() { VQ_THROW(VQException("Illegal scaling value.")); }

// A unit with a square, a cube or a caret: shown with exponents, not prefixes.
const boost::regex& raisedUnit() {
  // Compiled once, on the first call, and shared by all axes.
  static const boost::regex pattern("(&#178;|&#179;|\\^)");
  return pattern;
}
[[noreturn]] void illegalAlignment() { VQ_THROW(VQAPIException("Illegal alignment value.")); }

// The upper bounds stay between 1e-12 and 1e50 in logarithmic forms.
double cappedLog(double x) { return x <= 1e-12 ? -12.0 : std::min(std::log10(x), 50.0); }

}  // namespace

// ---- Fields -----------------------------------------------------------------

void Limit::setPMin(double value) {
  // The view's start moves along unless scaling is manual, so a user's zoom survives a new full
  // range only in manual mode. setPMax does the same for the end.
  pMin_i = value;
  if (scaling_i != SCALING_MANUAL) pStart_i = value;
  notifyChange();
}

void Limit::setPMax(double value) {
  pMax_i = value;
  if (scaling_i != SCALING_MANUAL) pEnd_i = value;
  notifyChange();
}

void Limit::setPStart(double value) {
  pStart_i = value;
  notifyChange();
}

void Limit::setPEnd(double value) {
  pEnd_i = value;
  notifyChange();
}

void Limit::setAlignment(std::int32_t alignment) {
  // Stored without a check; a value outside 0 to 2 throws later, where the alignment is used.
  alignment_i = alignment;
  notifyChange();
}

void Limit::setMapping(std::int32_t mapping) {
  // Stored without a check as well; the mapping functions throw on a value outside 0 to 2.
  mapping_i = mapping;
  notifyChange();
}

void Limit::setLabel(const std::string& label) {
  label_i = label;
  notifyChange();
}

void Limit::setSymbol(const std::string& symbol) {
  symbol_i = symbol;
  notifyChange();
}

// Sets the factor back to 1, so a factor that belonged to the previous unit does not linger. Use
// the overload below to set both with a single notification.
void Limit::setUnit(const std::string& unit) {
  unit_i = unit;
  unitFactor_i = 1.0;
  notifyChange();
}

void Limit::setUnit(const std::string& unit, double factor) {
  unit_i = unit;
  unitFactor_i = factor;
  notifyChange();
}

void Limit::setUnitFactor(double factor) {
  unitFactor_i = factor;
  notifyChange();
}

void Limit::setScreenOffset(std::int64_t offset) {
  screenOffset_i = offset;
  notifyChange();
}

void Limit::setScreenLength(std::int64_t length) {
  screenLength_i = length;
  notifyChange();
}

void Limit::setPower(bool power) {
  power_i = power;
  // A power is an amplitude squared: its log floor lies as far below.
  smallestPositive_i = power ? 1e-30 : 1e-15;
}

void Limit::notifyChange() {
  if (callback_i) callback_i(std::string());
}

// Gate for bounds that come from data or from a division: callers skip the change when it returns
// false. The flag lets one warning through per axis, since a live trace could otherwise log on
// every poll.
bool Limit::finiteBounds(double a, double b, const char* operation) {
  if (std::isfinite(a) && std::isfinite(b)) return true;
  if (!nonFiniteLogged_i) {
    VQLOG(warning) << "Axis range '" << label_i << "' ignores the bounds " << a << " and " << b << " in " << operation
                   << ": they are not finite.";
    nonFiniteLogged_i = true;
  }
  return false;
}

// ---- Mapped space -----------------------------------------------------------

void Limit::requireMapping() const {
  // For methods whose switch treats decibels as the default case or that must not start work on a
  // bad mapping.
  if (mapping_i < 0 || mapping_i > 2) illegalMapping();
}

// Maps a lower bound. Zero and negative values have no logarithm, so they are raised to the floor:
// a start of 0 becomes -15 in log10, or -30 for a power.
double Limit::mapLow(double x) const {
  switch (mapping_i) {
    case 0: return x;
    case 1: return std::log10(std::max(x, smallestPositive_i));
    case 2: return decibelFactor() * std::log10(std::max(x, smallestPositive_i));
    default: illegalMapping();
  }
}

// Maps an upper bound, with limits of its own: 0 gives -12 here, which is above the -15 that
// mapLow gives, so a log axis from 0 to 0 still has a positive width.
double Limit::mapHigh(double x) const {
  switch (mapping_i) {
    case 0: return x;
    case 1: return cappedLog(x);
    case 2: return decibelFactor() * cappedLog(x);
    default: illegalMapping();
  }
}

// Inverse of the mapping, but not of its clamps: a start of 0 on a log axis comes back as 1e-15
// after a round trip.
double Limit::unmap(double m) const {
  switch (mapping_i) {
    case 0: return m;
    case 1: return std::pow(10.0, m);
    case 2: return std::pow(10.0, m / decibelFactor());
    default: illegalMapping();
  }
}

double Limit::secureMappedMin() const { return mapLow(pMin_i); }
double Limit::secureMappedMax() const { return mapHigh(pMax_i); }
double Limit::secureMappedStart() const { return mapLow(pStart_i); }
double Limit::secureMappedEnd() const { return mapHigh(pEnd_i); }

// ---- Axis labels ------------------------------------------------------------

std::pair<std::string, double> Limit::getSiPrefix(const double& value) const {
  if (mapping_i == 2) return {std::string(), 1.0};
  const bool exponents = boost::regex_search(unit_i, raisedUnit());
  const double v = std::fabs(value);
  if (v == 0 || !std::isfinite(v)) return {std::string(), 1.0};
  // Truncation goes toward zero, so a prefix starts late for large values: 1500 gives 3, which is
  // not above 3, and stays 1500, while 20000 gives 4 and becomes 20 k. 0.5 gives 0 and stays; 0.05
  // gives -1 and becomes 50 m.
  const double d = std::trunc(std::log10(v));
  struct Step {
    double below;  // the row holds d when d > below
    const char* prefix;
    const char* exponent;
    double factor;
  };
  static const Step kSteps[] = {
      {9, "G", "e9", 1e-9},     {6, "M", "e6", 1e-6},       {3, "k", "e3", 1e-3},   {-1, "", "", 1},
      {-4, "m", "e-3", 1e3},    {-7, "&#956;", "e-6", 1e6}, {-10, "n", "e-9", 1e9}, {-13, "p", "e-12", 1e12},
      {-16, "f", "e-15", 1e15}, {-19, "a", "e-18", 1e18},
  };
  // The rows run from large to small, so the first match wins; reordering them would change the
  // result. What falls through is at or below 1e-19.
  for (const Step& step : kSteps) {
    if (d > step.below) return {exponents ? step.exponent : step.prefix, step.factor};
  }
  return {exponents ? "e-21" : "z", 1e21};
}

// A common part to take off the labels when the numbers are large against the width of the full
// range; 0 means none. The result is in prefixed units. For 1000000 to 1000005, p is 1 and c is 7,
// the gap of 6 reaches 4, and the offset is 1000000.
double Limit::getFullRangeLabelOffset() const {
  if (mapping_i == 1) return std::floor(secureMappedMax());
  const double width = secureMappedLimit();
  const double s = getSiPrefix(width).second;
  const double p = std::ceil(std::fabs(std::log10(width * s)));
  const double top = secureMappedMax();
  const double c = std::ceil(std::log10(std::fabs(top * s)));
  // Written as a negation so that a NaN, as well as a top of 0 (c is minus infinity), ends in no
  // offset.
  if (!(c - p >= 4)) return 0;
  const double scale = std::pow(10.0, p);
  return (top > 0 ? 1.0 : -1.0) * std::floor(std::fabs(top) * s / scale) * scale;
}

// The same idea for the visible part, used once the view is narrower than about 1e-4 in prefixed
// units. For 5 to 5.00005, e is -4 and the scale 10000, so the end is cut to 50000 / 10000 and the
// offset is 5.
double Limit::getVisibleLabelOffset() const {
  if (mapping_i == 1) return std::floor(secureMappedEnd());
  if (mapping_i == 2) return 0;
  const double end = secureMappedEnd();
  const double start = secureMappedStart();
  const double larger = std::fabs(end) > std::fabs(start) ? std::fabs(end) : std::fabs(start);
  const double s = getSiPrefix(larger).second;
  const double e = std::ceil(std::log10(secureMappedRange() * s));
  if (!(e <= -4)) return 0;
  const double scale = std::pow(10.0, std::fabs(e));
  const double offset = (end > 0 ? 1.0 : -1.0) * std::floor(std::fabs(end * s) * scale) / scale;
  // Turns a negative zero, which a tiny negative end produces, into a plain one.
  return offset == 0 ? 0.0 : offset;
}

// Decimals needed so that neighbouring pixels get different labels. Linear example: a step of
// 0.002 picks milli, and a range of 0.01 over 500 pixels is 0.02 m per pixel, so two decimals.
int Limit::getLabelDigits(double step) const {
  const double s = getSiPrefix(step).second;
  const double range = secureMappedRange();
  const double length = static_cast<double>(screenLength_i);
  if (mapping_i == 1) {
    // On a log axis the spacing grows with the decade, so the range is first turned back into a
    // ratio. With a range of 1, a step of 1 and 500 pixels, v is 9 / 500 = 0.018, which gives 2 +
    // 1 = 3 digits.
    const double v = (std::pow(10.0, range) - 1) * step * s / length;
    const double lv = std::log10(std::max(v, smallestPositive_i));
    if (!(lv < 0)) return 4;
    return static_cast<int>(std::ceil(std::fabs(lv))) + 1;
  }
  return pixelDecimals(s);
}

int Limit::pixelDecimals(double factor) const {
  const double range = secureMappedRange();
  const double length = static_cast<double>(screenLength_i);
  const double u = range * factor / length;
  // A screen length of 0 makes this infinite or NaN, and both end here with no decimals.
  if (!(u < 1)) return 0;
  return static_cast<int>(std::ceil(std::fabs(std::log10(std::max(range * factor, smallestPositive_i) / length))));
}

// ---- Changes ----------------------------------------------------------------

void Limit::fullRange(double minValue, double maxValue) {
  if (!finiteBounds(minValue, maxValue, "fullRange")) return;
  pMin_i = minValue;
  pMax_i = maxValue;
  if (scaling_i != SCALING_MANUAL) {
    pStart_i = minValue;
    pEnd_i = maxValue;
  }
  notifyChange();
}

bool Limit::updateFullRangeIfChanged(double minValue, double maxValue) {
  if (!finiteBounds(minValue, maxValue, "updateFullRangeIfChanged")) return false;
  // A move below a thousandth of the range redraws nothing: a live trace's
  // bounds shift a little with every poll.
  const double tolerance = 0.001 * std::min(std::fabs(maxValue - minValue), std::fabs(pMax_i - pMin_i));
  if (std::fabs(minValue - pMin_i) > tolerance || std::fabs(maxValue - pMax_i) > tolerance) {
    fullRange(minValue, maxValue);
    return true;
  }
  return false;
}

// Takes over the description and the bounds but leaves the screen geometry and the callback of
// this axis alone, and notifies once for the whole change.
void Limit::updateFrom(const Limit& other) {
  pMin_i = other.pMin_i;
  pMax_i = other.pMax_i;
  pStart_i = other.pStart_i;
  pEnd_i = other.pEnd_i;
  alignment_i = other.alignment_i;
  mapping_i = other.mapping_i;
  scaling_i = other.scaling_i;
  label_i = other.label_i;
  symbol_i = other.symbol_i;
  unit_i = other.unit_i;
  unitFactor_i = other.unitFactor_i;
  fixedFullRange_i = other.fixedFullRange_i;
  power_i = other.power_i;
  smallestPositive_i = other.smallestPositive_i;
  notifyChange();
}

// Takes the geometry, the bounds and the modes; label, symbol, unit and power flag stay those of
// this axis.
void Limit::updateScopeFrom(const Limit& other) {
  screenOffset_i = other.screenOffset_i;
  screenLength_i = other.screenLength_i;
  pMin_i = other.pMin_i;
  pMax_i = other.pMax_i;
  pStart_i = other.pStart_i;
  pEnd_i = other.pEnd_i;
  alignment_i = other.alignment_i;
  mapping_i = other.mapping_i;
  scaling_i = other.scaling_i;
  notifyChange();
}

void Limit::updateScreenFrom(const Limit& other) {
  screenOffset_i = other.screenOffset_i;
  screenLength_i = other.screenLength_i;
  notifyChange();
}

void Limit::setAutoScaling(std::int32_t mode) {
  // Checked before anything is written, so a bad mode leaves the axis as it was.
  if (mode < 0 || mode > 2) illegalScaling();
  if (mode != SCALING_MANUAL) {
    pStart_i = pMin_i;
    pEnd_i = pMax_i;
  }
  scaling_i = mode;
  notifyChange();
}

void Limit::resetZoom() {
  pStart_i = pMin_i;
  pEnd_i = pMax_i;
  notifyChange();
}

bool Limit::updateMinMax(const MinMax<double>& data) {
  if (!data.valid()) return false;
  double low = data.min();
  double high = data.max();
  if (!finiteBounds(low, high, "updateMinMax")) return false;
  // A flat trace still gets a range of its own: an axis of no width has no
  // scale to label.
  const double e = std::max(std::fabs(low + high) * 5e-10, power_i ? 1e-24 : 1e-12);
  if (high - low < e) {
    low -= e;
    high += e;
  }
  // A margin on linear axes, so that the trace does not run along the frame.
  if (mapping_i == 0) {
    const double d = (high - low) * 0.02;
    low -= d;
    high += d;
  }
  // A scratch axis with the same mapping and power floor, so that the data's bounds are clamped
  // and mapped exactly like those of the view they are compared with.
  Limit dataRange;
  dataRange.pMin_i = dataRange.pStart_i = low;
  dataRange.pMax_i = dataRange.pEnd_i = high;
  dataRange.mapping_i = mapping_i;
  dataRange.setPower(power_i);
  // The view moves only when the data leaves it or falls far inside: an
  // axis that followed every poll would never hold still to be read.
  const double deadBand = 0.4 * dataRange.secureMappedLimit();
  const double dataLow = dataRange.secureMappedMin();
  const double dataHigh = dataRange.secureMappedMax();

  bool moved = false;
  const double below = dataLow - secureMappedStart();
  if (below > deadBand || below < 0) {
    switch (scaling_i) {
      case SCALING_AUTO:
        // Automatic mode only widens the range; data that shrinks leaves it alone.
        if (low < pMin_i && !fixedFullRange_i) pMin_i = pStart_i = low;
        break;
      case SCALING_MANUAL:
        // Manual mode lets the full range grow but does not touch the view.
        if (low < pMin_i && !fixedFullRange_i) pMin_i = low;
        break;
      case SCALING_FOLLOW:
        // setPMin also moves the start of the view in this mode, so the comparison below finds a
        // difference only when the full range is fixed.
        if (!fixedFullRange_i) setPMin(low);
        if (pStart_i != low) {
          pStart_i = low;
          moved = true;
        }
        break;
      default: illegalScaling();
    }
  } else if (scaling_i == SCALING_FOLLOW && fixedFullRange_i && pStart_i > low) {
    // Reached on logarithmic axes below the floor, where different physical bounds map to the same
    // value.
    pStart_i = low;
    moved = true;
  }

  const double above = secureMappedEnd() - dataHigh;
  if (above > deadBand || above < 0) {
    switch (scaling_i) {
      case SCALING_AUTO:
        if (high > pMax_i && !fixedFullRange_i) pMax_i = pEnd_i = high;
        break;
      case SCALING_MANUAL:
        if (high > pMax_i && !fixedFullRange_i) pMax_i = high;
        break;
      case SCALING_FOLLOW:
        if (!fixedFullRange_i) setPMax(high);
        if (pEnd_i != high) {
          pEnd_i = high;
          notifyChange();
          return true;
        }
        break;
      default: illegalScaling();
    }
  } else if (scaling_i == SCALING_FOLLOW && fixedFullRange_i && high > pEnd_i) {
    pEnd_i = high;
    notifyChange();
    return true;
  }
  if (moved) notifyChange();
  return moved;
}

void Limit::setDataScreenExtent(const MinMax<std::int64_t>& extent) {
  // An invalid extent is ignored, so the last valid one remains for zoomToData.
  if (extent.valid()) dataScreenExtent_i = extent;
}

void Limit::zoomToData() {
  if (!dataScreenExtent_i.valid()) return;
  const std::int64_t low = dataScreenExtent_i.min();
  const std::int64_t high = dataScreenExtent_i.max();
  if (low != high) {
    // Two percent of the extent on each side: pixels 100 to 200 become 98 to 202.
    const double margin = screenLength_i > 0 ? double(high - low) * 0.02 : 0.0;
    zoomRect(double(low) - margin, double(high) + margin);
  } else if (low == kScreenCoordinateMax || low == kScreenCoordinateMin) {
    resetZoom();
  } else {
    zoomRect(double(low) - 1, double(low) + 1);
  }
}

// Takes two pixel positions along the axis, measured from the start of the view. With a view of 0
// to 10 on 500 pixels, 100 and 200 become 2 and 4.
void Limit::zoomRect(double a, double b) {
  const double range = secureMappedRange();
  const double length = static_cast<double>(screenLength_i);
  const double start = secureMappedStart();
  double lo = a * range / length + start;
  double hi = b * range / length + start;
  // Also catches a screen length of 0, whose division gives no finite bounds.
  if (finiteBounds(lo, hi, "zoomRect")) {
    const double centre = (lo + hi) / 2;
    const double reference = mapping_i == 1 ? 10.0 : centre;
    // No narrower than a double can tell apart: the labels would repeat.
    if (std::fabs((hi - lo) / reference) < 1e-14) {
      lo = centre * 0.999999999999995;
      hi = centre * 1.000000000000005;
    }
    // An empty or reversed selection leaves the view unchanged; listeners are notified all the
    // same.
    if (hi > lo) {
      pStart_i = unmap(lo);
      pEnd_i = unmap(hi);
    }
  }
  notifyChange();
}

// Zooms around a pixel position that keeps its value on the screen. A view of 0 to 10 on 500
// pixels, zoomed by 2 at pixel 250, has p = 0.5, width 5 and shift 2.5, and becomes 2.5 to 7.5.
void Limit::zoom(double factor, double position) {
  requireMapping();
  const double length = static_cast<double>(screenLength_i);
  double p = position / length;
  // 0 / 0 on an axis without length counts as its start. The check must come before the clamp,
  // because comparisons with NaN would not limit it.
  if (std::isnan(p)) p = 0;
  p = std::min(std::max(p, 0.0), 1.0);
  const double range = secureMappedRange();
  // The lower limit on the factor also covers zero and negative ones: a single step widens the
  // view at most a thousandfold.
  double width = range / std::max(factor, 0.001);
  const double f = decibelFactor();
  const double centre = (pStart_i + pEnd_i) / 2;
  const double reference = mapping_i == 0 ? centre : mapping_i == 2 ? f * std::log10(centre) : 10.0;
  if (std::fabs(width / reference) < 1e-14) width = std::fabs(reference) * 1e-14;
  const double shift = (range - width) * p;
  switch (mapping_i) {
    case 0:
      pStart_i = pStart_i + shift;
      // Builds on the start just stored, so the two assignments must keep their order.
      pEnd_i = pStart_i + width;
      break;
    case 1:
      pStart_i = std::pow(10.0, secureMappedStart() + shift);
      // Adding a width in log space is multiplying by a power of ten in physical units.
      pEnd_i = pStart_i * std::pow(10.0, width);
      break;
    default:
      pStart_i = std::pow(10.0, (secureMappedStart() + shift) / f);
      pEnd_i = pStart_i * std::pow(10.0, width / f);
  }
  notifyChange();
}

// Without a pointer position the anchor comes from the alignment: start, middle or end of the
// axis.
void Limit::zoom(double factor) {
  const double length = static_cast<double>(screenLength_i);
  switch (alignment_i) {
    case 0: zoom(factor, 0.0); break;
    case 1: zoom(factor, length / 2); break;
    case 2: zoom(factor, length); break;
    default: illegalAlignment();
  }
}

void Limit::doPan(double shift) {
  switch (mapping_i) {
    case 0:
      pStart_i += shift;
      pEnd_i += shift;
      break;
    case 1:
    case 2: {
      // Shifted in mapped space, so a log or decibel view keeps its width in decades while its
      // physical width changes.
      const double start = unmap(secureMappedStart() + shift);
      const double end = unmap(secureMappedEnd() + shift);
      pStart_i = start;
      pEnd_i = end;
      break;
    }
    default: illegalMapping();
  }
  notifyChange();
}

// The view moves against the pixels, as when the plot itself is dragged: 50 pixels to the right on
// a view of 0 to 10 over 500 pixels shift it by -1.
void Limit::panPixels(std::int64_t pixels) { doPan(-double(pixels) * secureMappedRange() / double(screenLength_i)); }

// Here the pixels stand for the full range and the view moves with them, as with a scroll bar.
void Limit::panGlobalPixels(std::int64_t pixels) {
  doPan(double(pixels) * secureMappedLimit() / double(screenLength_i));
}

// Places the view at a pixel position measured over the full range and keeps its width. For a
// range of 0 to 100 on 500 pixels and a view 10 wide, position 250 is 50, and middle alignment
// gives 45 to 55.
void Limit::setAbsolutePosition(std::int64_t position) {
  if (screenLength_i <= 0) return;
  requireMapping();
  const double q = double(position) / double(screenLength_i) * secureMappedLimit() + secureMappedMin();
  double width = secureMappedRange();
  const double reference = mapping_i == 1 ? 10.0 : q;
  if (std::fabs(width / reference) < 1e-14) width = std::fabs(reference) * 1e-14;
  double lo = q;
  switch (alignment_i) {
    case 0: lo = q; break;
    case 1: lo = q - width / 2; break;
    case 2: lo = q - width; break;
    default: illegalAlignment();
  }
  pStart_i = unmap(lo);
  pEnd_i = unmap(lo + width);
  notifyChange();
}

// Writes the bounds and modes only; label, unit and screen geometry are not part of the settings.
// The keys must match those in loadSettings.
void Limit::saveSettings(boost::property_tree::ptree& tree) const {
  tree.put("pMin", pMin_i);
  tree.put("pMax", pMax_i);
  tree.put("pStart", pStart_i);
  tree.put("pEnd", pEnd_i);
  tree.put("alignment", alignment_i);
  tree.put("mapping", mapping_i);
  tree.put("autoScaling", scaling_i);
}

void Limit::loadSettings(const boost::property_tree::ptree& tree) {
  // An entry that is missing or cannot be converted leaves the current value in place.
  if (const auto v = tree.get_optional<double>("pMin")) setPMin(*v);
  if (const auto v = tree.get_optional<double>("pMax")) setPMax(*v);
  if (const auto v = tree.get_optional<std::int32_t>("alignment")) setAlignment(*v);
  if (const auto v = tree.get_optional<std::int32_t>("mapping")) setMapping(*v);
  // The scaling before the view: a scaling other than manual resets the
  // view to the full range, which would undo the saved zoom.
  setAutoScaling(tree.get_optional<std::int32_t>("autoScaling").value_or(scaling_i));
  if (const auto v = tree.get_optional<double>("pStart")) setPStart(*v);
  if (const auto v = tree.get_optional<double>("pEnd")) setPEnd(*v);
}

// With a raised unit the prefix is an exponent such as e3: a tick label appends it straight to its
// number, while a title has no number and puts a 1 in front, giving 1e3. Other units get the
// prefix attached, kV for example, with a thin space before it in tick labels.
std::string formatUnitLabel(const std::string& prefix, const std::string& unit, bool title) {
  const char* const thinSpace = "&#8201;";
  if (boost::regex_search(unit, raisedUnit())) {
    if (!prefix.empty()) return (title ? "1" : "") + prefix + thinSpace + unit;
    return (title ? "" : thinSpace) + unit;
  }
  if (title || unit.empty()) return prefix + unit;
  return thinSpace + prefix + unit;
}

// ---- Axis descriptions ------------------------------------------------------

void applyAxisDescription(Limit& target, const Limit& source) {
  target.setLabel(source.label());
  target.setSymbol(source.symbol());
  // Compared before the unit is taken: a matching unit keeps the zoom.
  if (source.unit() != target.unit()) {
    if (source.mapping() < 0 || source.mapping() > 2) illegalMapping();
    // Physical bounds for every mapping: the axis maps them itself.
    target.fullRange(source.pMin(), source.pMax());
    target.setMapping(source.mapping());
  }
  // Must come last: set earlier, it would make the units equal and the block above would never
  // run.
  target.setUnit(source.unit(), source.unitFactor());
}

}  // namespace norvex
