#include "AxisRenderer.hpp"

#include "AxisRendererLists.hpp"

#include "VQAPIException.hpp"

#include <boost/regex.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

namespace norvex {

void SVGAxisLinLogRendererBase::render(std::ostream& out, const SVGAxisView& axis) const {
  switch (axis.limit().mapping()) {
    case 0:
    case 2: renderLinear(out, axis); break;
    case 1: renderLog(out, axis); break;
    default: break;
  }
}

std::int64_t toPixel(double v) {
  if (std::isnan(v)) return -10000;
  return static_cast<std::int64_t>(std::floor(std::clamp(v, -10000.0, 10000.0) + 0.5));
}

double niceStep(double g) {
  const auto candidate = [g](double base) { return base * std::pow(10.0, std::ceil(std::log10(g / base))); };
  return std::min({candidate(5.0), candidate(2.0), candidate(1.0)});
}

const double digitLogTable[11] = {0.0, 0.0, 0.301, 0.4771, 0.6021, 0.699, 0.7782, 0.8451, 0.9031, 0.9542, 1.0};
const double kDigitTolerance = 0.5 - 0.4771;

double panExtension(const SVGAxisView& axis, bool extend) {
  return extend && !axis.renderFlags().exportingFigure ? 1.0 : 0.0;
}

bool axisSteps(const SVGAxisView& axis, double spacing, bool extend, AxisSteps& steps) {
  const Limit& limit = axis.limit();
  steps.span = limit.secureMappedRange();
  if (!(steps.span > 0) || !std::isfinite(steps.span)) return false;
  const double g = steps.span / (static_cast<double>(limit.screenLength()) / spacing);
  steps.step = niceStep(g);
  if (!(steps.step > 0) || !std::isfinite(steps.step)) return false;
  const double e = panExtension(axis, extend);
  const double start = limit.secureMappedStart();
  steps.lo = start - e * steps.span;
  steps.hi = start + (e + 1.0) * steps.span;
  return true;
}

std::vector<double> linearPositions(double first, double s, double hi) {
  std::vector<double> positions;
  const double n = std::trunc((hi - first) / s);
  if (!(n >= 0)) return positions;
  double v = first;
  for (double i = 0; i <= n; ++i, v += s) positions.push_back(v);
  return positions;
}

Decades logDecades(const AxisSteps& steps) {
  Decades d;
  d.step = steps.step;
  if (d.step < 1) d.step = std::max(1.0, std::floor(steps.span / 5.0 + 0.5));
  d.first = d.step * std::floor(steps.lo / d.step);
  d.values = linearPositions(d.first, d.step, steps.hi);
  return d;
}

namespace {

// Far above the error of a logarithm and its power, far below a step.
constexpr double kFineStartSlack = 1e-12;

// The drawn interval widened to whole leading digits, in decades.
double leadingDigitBound(double v, bool up) {
  const double decade = std::pow(10.0, std::floor(v));
  const double digits = std::pow(10.0, v) / decade;
  return std::log10(decade * (up ? std::ceil(digits) : std::floor(digits)));
}

}  // namespace

DecadeMarks decadeMarks(const AxisSteps& steps, double p, double spacing, double length, bool considered) {
  DecadeMarks marks;
  const double lo = steps.lo;
  const double hi = steps.hi;
  const double loD = leadingDigitBound(lo, false);
  const double hiD = leadingDigitBound(hi, true);
  for (int i = 1; i <= 9; ++i) {
    const double t0 = digitLogTable[i];
    const double t1 = digitLogTable[i + 1];
    if (considered && !(loD - kDigitTolerance <= p + t0 && p + t1 <= hiD + kDigitTolerance)) continue;
    if (i != 1 && lo <= p + t0 && p + t1 <= hi) marks.push_back({t0, 0, 0, false});
    if (!(steps.span > 0 && steps.span < 1)) continue;
    const double s2 = niceStep(spacing / (length * (t1 - t0) / steps.span));
    if (!(s2 > 0) || !std::isfinite(s2)) continue;
    // A start on a fine position comes back from its logarithm a hair above
    // it, which must not push the first position one step on.
    const double a = std::max(t0, std::log10(s2 * std::ceil(std::pow(10.0, lo - p) / s2 * (1 - kFineStartSlack))));
    const double b = std::min(t1, std::log10(s2 * std::ceil(std::pow(10.0, hi - p) / s2)));
    const double end = std::pow(10.0, b) - s2 / 2;
    // A step below the resolution of m would never end the walk.
    for (double m = std::pow(10.0, a); m < end && m + s2 != m; m += s2) marks.push_back({std::log10(m), m, s2, true});
  }
  return marks;
}

std::string formatFixed(double value, int decimals) {
  const int size = std::snprintf(nullptr, 0, "%0.*f", decimals, value);
  std::vector<char> text(static_cast<std::size_t>(std::max(size, 0)) + 1);
  std::snprintf(text.data(), text.size(), "%0.*f", decimals, value);
  // A value that rounds to zero reads as zero, whatever its sign: a tiny
  // negative difference is no "-0.000".
  const char* written = text.data();
  if (written[0] == '-' && written[1 + std::strspn(written + 1, "0.")] == '\0') ++written;
  return written;
}

int stepDecimals(double x) {
  if (!(x > 0) || !std::isfinite(x) || x >= 1) return 0;
  return static_cast<int>(std::ceil(std::fabs(std::log10(x))));
}

double getAlignmentPos(std::int32_t alignment) {
  switch (alignment) {
    case 0: return 0.0;
    case 1: return 0.5;
    case 2: return 1.0;
    default: VQ_THROW(VQAPIException("Illegal alignment value."));
  }
}

std::string axisUnitText(const Limit& limit) { return limit.mapping() == 2 ? "dB" + limit.unit() : limit.unit(); }

std::string powerOfTen(double exponent) {
  // Sized and raised on the element itself: the live page and a saved figure
  // read it alike, whatever their style sheets say.
  return "10<tspan class=\"explabel\" font-size=\"70%\" dy=\"-" + formatFixed(kExponentRise, 1) + "\">" +
         formatFixed(exponent, 0) + "</tspan>";
}

std::string timesPowerOfTen(double exponent) { return "&#215;" + powerOfTen(exponent); }

std::string scaledUnitText(const std::string& prefix, double factor, const std::string& unit, bool title) {
  if (!unit.empty() || prefix.empty()) return formatUnitLabel(prefix, unit, title);
  return timesPowerOfTen(std::round(-std::log10(factor)));
}

LabelScale visibleLabelScale(const Limit& limit) {
  LabelScale scale;
  const double offset = limit.getVisibleLabelOffset();
  if (limit.mapping() == 0) {
    const double m = std::max(std::fabs(limit.secureMappedEnd()), std::fabs(limit.secureMappedStart()));
    std::tie(scale.magnitudePrefix, scale.magnitude) = limit.getSiPrefix(m);
    scale.shift = offset / scale.magnitude;
    // Beside an offset the labels show differences from it: they take the
    // prefix of the largest difference in the window.
    const double shown = offset == 0 ? m
                                     : std::max(std::fabs(limit.secureMappedEnd() - scale.shift),
                                                std::fabs(limit.secureMappedStart() - scale.shift));
    const auto residual = limit.getSiPrefix(shown);
    scale.prefix = residual.first;
    scale.factor = residual.second;
  } else if (limit.mapping() == 1 && limit.secureMappedRange() < 1) {
    scale.decade = offset;
    scale.factor = std::pow(10.0, -offset);
  }
  return scale;
}

}  // namespace norvex
