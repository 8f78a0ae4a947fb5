#pragma once
// The value range of one plot axis: the full range the data may cover, the
// visible window inside it, the mapping onto the screen (linear, logarithmic,
// decibel), how the window follows the data, the axis texts and the pixel
// geometry. Every change ends in the owner's change callback. Data bounds
// that are not finite leave the range as it is (logged once per range).

#include "DAQMinMax.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace norvex {

enum scaling_enum : std::int32_t { SCALING_AUTO = 0, SCALING_MANUAL = 1, SCALING_FOLLOW = 2 };

class Limit {
public:
  using Callback = std::function<void(const std::string&)>;

  Limit() = default;
  virtual ~Limit() = default;
  Limit(const Limit&) = default;
  Limit& operator=(const Limit&) = default;

  // ---- Fields
  double pMin() const { return pMin_i; }
  double pMax() const { return pMax_i; }
  double pStart() const { return pStart_i; }
  double pEnd() const { return pEnd_i; }
  std::int32_t alignment() const { return alignment_i; }
  std::int32_t mapping() const { return mapping_i; }
  std::int32_t scaling() const { return scaling_i; }
  const std::string& label() const { return label_i; }
  const std::string& symbol() const { return symbol_i; }
  const std::string& unit() const { return unit_i; }
  double unitFactor() const { return unitFactor_i; }
  bool power() const { return power_i; }
  std::int64_t screenOffset() const { return screenOffset_i; }
  std::int64_t screenLength() const { return screenLength_i; }
  bool fixedFullRange() const { return fixedFullRange_i; }
  const MinMax<std::int64_t>& dataScreenExtent() const { return dataScreenExtent_i; }
  double smallestPositive() const { return smallestPositive_i; }

  // Each setter notifies, except the power and fixed-full-range flags. The
  // full-range bounds move the visible window too unless scaling is manual.
  void setPMin(double value);
  void setPMax(double value);
  void setPStart(double value);
  void setPEnd(double value);
  void setAlignment(std::int32_t alignment);
  void setMapping(std::int32_t mapping);
  void setLabel(const std::string& label);
  void setSymbol(const std::string& symbol);
  // Also sets the unit factor back to 1.
  void setUnit(const std::string& unit);
  void setUnit(const std::string& unit, double factor);
  void setUnitFactor(double factor);
  void setScreenOffset(std::int64_t offset);
  void setScreenLength(std::int64_t length);
  void setPower(bool power);
  void setFixedFullRange(bool fixed) { fixedFullRange_i = fixed; }
  void setChangeCallback(Callback callback) { callback_i = std::move(callback); }

  // ---- Mapped space, in which the screen is linear
  double secureMappedMin() const;
  double secureMappedMax() const;
  double secureMappedStart() const;
  double secureMappedEnd() const;
  double secureMappedLimit() const { return secureMappedMax() - secureMappedMin(); }
  double secureMappedRange() const { return secureMappedEnd() - secureMappedStart(); }

  // ---- Axis labels
  // The SI prefix (or exponent form for raised units) and the factor that
  // takes a value into it.
  std::pair<std::string, double> getSiPrefix(const double& value) const;
  double getFullRangeLabelOffset() const;
  double getVisibleLabelOffset() const;
  int getLabelDigits(double step) const;
  // The decimals that resolve one pixel of a linear axis, its values taken
  // into a prefix by `factor`.
  int pixelDecimals(double factor) const;

  // ---- Changes
  void fullRange(double minValue, double maxValue);
  bool updateFullRangeIfChanged(double minValue, double maxValue);
  void updateFrom(const Limit& other);
  void updateScopeFrom(const Limit& other);
  void updateScreenFrom(const Limit& other);
  void setAutoScaling(std::int32_t mode);
  void resetZoom();
  // The auto range; true when the visible window moved on its own.
  bool updateMinMax(const MinMax<double>& data);
  void setDataScreenExtent(const MinMax<std::int64_t>& extent);
  void zoomToData();
  void zoomRect(double a, double b);
  void zoom(double factor, double position);
  void zoom(double factor);
  void doPan(double shift);
  void panPixels(std::int64_t pixels);
  void panGlobalPixels(std::int64_t pixels);
  void setAbsolutePosition(std::int64_t position);
  void saveSettings(boost::property_tree::ptree& tree) const;
  void loadSettings(const boost::property_tree::ptree& tree);
  void notifyChange();

private:
  double decibelFactor() const { return power_i ? 10.0 : 20.0; }
  double mapLow(double x) const;
  double mapHigh(double x) const;
  double unmap(double m) const;
  void requireMapping() const;
  // False, once logged, when a bound from data is not finite.
  bool finiteBounds(double a, double b, const char* operation);

  double pMin_i = 0;
  double pMax_i = 1;
  double pStart_i = 0;
  double pEnd_i = 1;
  std::int32_t alignment_i = 0;
  std::int32_t mapping_i = 0;
  std::int32_t scaling_i = SCALING_AUTO;
  std::string label_i;
  std::string symbol_i;
  std::string unit_i;
  double unitFactor_i = 1.0;
  bool power_i = false;
  std::int64_t screenOffset_i = 0;
  std::int64_t screenLength_i = 100;
  Callback callback_i;
  bool fixedFullRange_i = false;
  MinMax<std::int64_t> dataScreenExtent_i;
  double smallestPositive_i = 1e-15;
  bool nonFiniteLogged_i = false;
};

// An SI prefix and a unit joined for a label: the title form, or the form
// that follows a number (a leading thin space). A unit with a power is never
// glued to its prefix.
std::string formatUnitLabel(const std::string& prefix, const std::string& unit, bool title);

// Takes the horizontal quantity `source` describes into a plot's axis
// `target`: its texts always, its unit and unit factor, and, when the unit
// changes, its full range (the physical bounds in every mapping, so that a
// logarithmic sweep shows from its start to its stop) and its mapping. A
// plot whose unit already matches keeps its range and zoom. A mapping other
// than linear, logarithmic or dB fails with "Illegal mapping value." after
// the texts were taken.
void applyAxisDescription(Limit& target, const Limit& source);

}  // namespace norvex
