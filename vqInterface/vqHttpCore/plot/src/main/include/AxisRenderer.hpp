#pragma once
// The axis renderer interface: an axis is decorated by a list of immutable,
// shared renderers (clip path, grid, ticks, labels, fade, title, outline and
// its handle); each streams SVG for the axis's current visible range. Also
// the tick placement every renderer shares: the 1-2-5 step, the pan
// extension, decades and the digit and fine positions within a decade.

#include "SVGLimit.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

// Page-wide rendering state the plot hands its axes.
struct RenderFlags {
  bool gridVisible = true;
  // While a standalone figure file is written: no pan extension ...
  bool exportingFigure = false;
  // ... and no clip regions.
  bool interactive = true;
};

// What a renderer reads of its axis.
class SVGAxisView {
public:
  virtual const Limit& limit() const = 0;
  // The plot's pixel extent across the axis: its height for the horizontal
  // axis, its width for the vertical one.
  virtual std::int64_t crossExtent() const = 0;
  virtual const std::string& axisId() const = 0;
  // The page object that receives the axis's events: the plot.
  virtual const std::string& plotId() const = 0;
  virtual std::string axisLetter() const = 0;
  virtual bool isVertical() const = 0;
  virtual const RenderFlags& renderFlags() const = 0;

protected:
  ~SVGAxisView() = default;
};

// Renderers are static objects that live for the whole process; lists hold
// them as pointers to const and never delete through the interface.
class SVGAxisRendererBase {
public:
  // Inside the axis's clipped group rather than directly under the axis.
  virtual bool isClipped() const = 0;
  // Moves with a pan gesture (its id joins the plot's pan handler).
  virtual bool isPannable() const = 0;
  virtual int position() const { return 2050; }
  virtual std::string elementId(const SVGAxisView& axis) const = 0;
  virtual void render(std::ostream& out, const SVGAxisView& axis) const = 0;

protected:
  ~SVGAxisRendererBase() = default;
  // The axis id, the kind word and the axis letter.
  static std::string kindId(const SVGAxisView& axis, const char* kind) {
    return axis.axisId() + kind + axis.axisLetter();
  }
};

// Linear and dB mappings take renderLinear, the logarithmic one renderLog,
// any other mapping draws nothing.
class SVGAxisLinLogRendererBase : public SVGAxisRendererBase {
public:
  void render(std::ostream& out, const SVGAxisView& axis) const override;
  virtual void renderLinear(std::ostream& out, const SVGAxisView& axis) const = 0;
  virtual void renderLog(std::ostream& out, const SVGAxisView& axis) const = 0;

protected:
  ~SVGAxisLinLogRendererBase() = default;
};

// ---- Tick placement

// A coordinate as written: clamped to +-10000 (NaN to -10000), then rounded.
std::int64_t toPixel(double v);

// The smallest 1, 2 or 5 times a power of ten not below g.
double niceStep(double g);

// log10 of the digits 1 to 10 to four places, index 1 to 10 (0 unused).
extern const double digitLogTable[11];
// The double 0.5 - 0.4771 gives: how far a digit interval may reach beyond
// the drawn interval and still count.
extern const double kDigitTolerance;

// 1 while the live page may pan an extending renderer's drawing by up to
// one screen, else 0 (a saved figure draws only the window).
double panExtension(const SVGAxisView& axis, bool extend);

// The drawn interval of an axis in mapped units: one visible span on each
// side while the live page may pan.
struct AxisSteps {
  double span = 0;
  double step = 0;
  double lo = 0;
  double hi = 0;
};

// False (draw nothing) when the visible span or the step is not a positive
// finite number.
bool axisSteps(const SVGAxisView& axis, double spacing, bool extend, AxisSteps& steps);

// Linear positions: first, first + s, ... (n + 1 of them, by repeated
// addition); none when the count is negative.
std::vector<double> linearPositions(double first, double s, double hi);

// Decades of a logarithmic axis.
struct Decades {
  double step = 1;
  double first = 0;
  std::vector<double> values;
};
Decades logDecades(const AxisSteps& steps);

// Digit lines and fine positions within decade p (only for a decade step of
// exactly 1), in the order of the digit intervals, as offsets within the
// decade.
struct DecadeMark {
  double offset;  // log10(m) for a fine position
  double value;   // m, in units of 10^p (fine positions)
  double step;    // the fine step s2 of its interval (fine positions)
  bool fine;
};
using DecadeMarks = std::vector<DecadeMark>;
// `considered`: test each digit interval against the drawn interval
// widened to whole leading digits (grid and ticks do, labels do not).
DecadeMarks decadeMarks(const AxisSteps& steps, double p, double spacing, double length, bool considered);

// printf "%0.<d>f", without the sign of a value that rounds to zero.
std::string formatFixed(double value, int decimals);
// Decimals of labels at a step: ceil(|log10(x)|) when x < 1, else 0.
int stepDecimals(double x);

// 0 begin, 0.5 centre, 1 end; another alignment throws
// "Illegal alignment value.".
double getAlignmentPos(std::int32_t alignment);

// "dB" before the unit under the dB mapping.
std::string axisUnitText(const Limit& limit);

// "10" with the exponent set small and raised against it; text after it
// stays raised unless it moves back down by kExponentRise.
std::string powerOfTen(double exponent);
// "×10" and the raised exponent.
std::string timesPowerOfTen(double exponent);
// The prefixed unit a title (or an offset, `title` false) shows for numbers
// scaled by `factor`; without a unit the prefix alone would read as a
// letter, so the multiplier shows as a power of ten.
std::string scaledUnitText(const std::string& prefix, double factor, const std::string& unit, bool title);

// How the renderers estimate a tick label's box: the plot's 10 pt text, a
// character's advance and the text's extent above and below its baseline,
// each rounded up from the widest font a page may fall back to.
inline constexpr double kLabelFontPx = 10.0 * 96.0 / 72.0;
inline constexpr double kLabelAdvance = 0.65 * kLabelFontPx;
inline constexpr double kLabelAscent = 0.95 * kLabelFontPx;
inline constexpr double kLabelDescent = 0.25 * kLabelFontPx;
// The labels' fade lays two bands of this width over each end of the label
// row: tick labels stand clear of both.
inline constexpr double kLabelFadeWidth = 5;
// An exponent's size against its base's, and how far it rises.
inline constexpr double kExponentScale = 0.7;
inline constexpr double kExponentRise = 5.6;  // pixels, about 0.4 of the base's size

// How the tick labels of the visible window write a mapped value v: the
// number factor * (v - shift), read with the prefix (linear: the SI prefix
// of the numbers shown beside the label offset, which the title carries) or
// the decade the title shows as a power of ten (logarithmic below a decade).
// Labels that are plain values or powers of ten have factor 1, shift 0.
struct LabelScale {
  std::string prefix;
  double factor = 1;
  double shift = 0;
  // The prefix of the axis's magnitude, in which the label offset counts.
  std::string magnitudePrefix;
  double magnitude = 1;
  // The decade of a logarithmic axis below one decade, else 0.
  double decade = 0;
};
LabelScale visibleLabelScale(const Limit& limit);

}  // namespace norvex
