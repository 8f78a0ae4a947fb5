// The wave's part of the math panel: which results the processor computes
// follows which result paths have listeners, and each result is published
// as text for the panel and as plain text for its export.

#include "SVGWave.hpp"

#include "AxisRenderer.hpp"
#include "Escape.hpp"
#include "FormatDouble.hpp"
#include "MathNames.hpp"
#include "PathIndex.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <algorithm>

namespace norvex {

namespace {

constexpr char kThinSpace[] = "&#8201;";
constexpr char kInvalidUnit[] = "#Invalid!";

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Turns the character references listed here into ASCII for the export, so a unit with a
// superscript two ends in ^2. A reference that is not listed stays in the text unchanged.
std::string plainUnit(std::string unit) {
  boost::algorithm::replace_all(unit, kThinSpace, " ");
  boost::algorithm::replace_all(unit, "&#178;", "^2");
  boost::algorithm::replace_all(unit, "&#179;", "^3");
  boost::algorithm::replace_all(unit, "&#956;", "u");
  return unit;
}

}  // namespace

std::string SVGWave::mathBase(const std::string& segment) const {
  return "/local/" + plot_i->id() + segment + pair_i.toString();
}

bool SVGWave::subscribed(const std::string& path) const { return context_i->paths_i.isSubscribed(path); }

// Derives the processor's options from the listeners. A group counts as wanted when one of its
// rows has a listener on its value path, so a listener on a unit or raw path alone switches
// nothing on. Without a processor the result is false.
bool SVGWave::updateNodePaths() {
  if (!processor_i) return false;
  const auto anyValue = [this](const std::vector<MathParameterInfo>& rows, const std::string& base) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const MathParameterInfo& row) { return subscribed(base + "/" + row.key + "/value"); });
  };
  // Stays at one when no peak row has a listener. Otherwise the highest index listened to decides:
  // listeners on indexes 0 and 2 ask for three peaks, index 1 included.
  std::size_t peakCount = 1;
  bool peaks = false;
  const std::string peakBase = mathBase("/math/peak");
  for (const MathParameterInfo& row : peakParameters) {
    if (!subscribed(peakBase + "/" + row.key + "/value")) continue;
    peaks = true;
    peakCount = std::max(peakCount, std::size_t(extractIndexFromPathLevel(row.key, 1)) + 1);
  }
  const bool wave = anyValue(waveParameters, mathBase("/math/wave"));
  // An active wave needs the histogram for its drawing even when nobody listens to the histogram
  // results.
  const bool histogram = active_i || anyValue(histogramParameters, mathBase("/math/hist"));
  const bool cursorArea = anyValue(cursorAreaParameters, mathBase("/math/cursorarea"));
  // The cursor area results are read from the same cursor statistics as the tracking results, and
  // those are refreshed while tracking, so wanting the area switches tracking on too.
  const bool tracking = cursorArea || anyValue(trackingParameters, mathBase("/math/tracking"));

  DataProcessorParameters parameters = processor_i->parameters();
  const bool histogramBefore = parameters.histogramEnabled_i;
  parameters.histogramEnabled_i = histogram;
  parameters.statisticsEnabled_i = wave;
  parameters.peaksEnabled_i = peaks;
  parameters.cursorAreaEnabled_i = cursorArea;
  parameters.trackingEnabled_i = tracking;
  parameters.peakCount_i = peakCount;
  // The options are edited in a copy and handed over in one call, so the old histogram flag had to
  // be saved before the copy was overwritten.
  const bool changed = processor_i->applyParameters(parameters);
  return histogram != histogramBefore || changed;
}

// Formats one result and picks its unit from the key. Value, unit, raw value and raw unit are
// checked for listeners separately, so a panel cell can follow one without the others.
void SVGWave::publishStatistic(const std::string& base, const std::string& key, double value) {
  const std::string path = base + "/" + key;
  HTMLPathSubscription& paths = context_i->paths_i;
  if (key == "count") {
    if (subscribed(path)) paths.setIfChanged(path, value);
    return;
  }
  const std::string horizontalUnit = hLimit_i != nullptr ? hLimit_i->unit() : std::string();
  std::string unit = limit_i.unit();
  if (key == "int") {
    // This result's unit is the product of both axes: V over s gives V and s with a thin space
    // between. The marker for an invalid unit is kept as it is, so that it stays recognisable.
    if (unit != kInvalidUnit) unit += kThinSpace + horizontalUnit;
  } else if (startsWith(key, "pos/") || startsWith(key, "vert/")) {
    unit = horizontalUnit;
  } else if (key.find("/ratio") != std::string::npos || key == "thd") {
    // Ratios have no dimension, so the wave's unit must not appear beside them.
    unit.clear();
  }
  const bool prefixed = prefixedUnits_i && prefixedUnits_i->get();
  const auto [text, prefix] = formatDouble(value, prefixed, unit, 9);
  if (subscribed(path + "/value")) paths.setIfChanged(path + "/value", text);
  // The unit a cell shows as text: its references as their characters.
  if (subscribed(path + "/unit"))
    paths.setIfChanged(path + "/unit", renderReferences(formatUnitLabel(prefix, unit, false)));
  // The raw pair is formatted without a prefix, so its number always belongs to the bare unit,
  // whatever the prefix setting is.
  if (subscribed(path + "/rawvalue")) paths.setIfChanged(path + "/rawvalue", formatDouble(value, false, unit, 9).first);
  if (subscribed(path + "/rawunit")) paths.setIfChanged(path + "/rawunit", plainUnit(unit));
}

// Reads each cursor result from the plot's horizontal cursor path, or from the vertical one when
// the first has no handler. A row with neither is skipped, so getDouble is called just for paths
// that exist.
void SVGWave::publishCursorValues() {
  const std::string base = mathBase("/math/cursorloc");
  HTMLPathSubscription& paths = context_i->paths_i;
  for (const MathParameterInfo& row : cursorParameters) {
    const std::string horizontal = plot_i->hCursorPath() + "/" + row.key;
    const std::string vertical = plot_i->vCursorPath() + "/" + row.key;
    if (paths.findHandler(horizontal)) {
      publishStatistic(base, row.key, paths.getDouble(horizontal));
    } else if (paths.findHandler(vertical)) {
      publishStatistic(base, row.key, paths.getDouble(vertical));
    }
  }
}

// Publishes the groups whose options are on, normally as updateNodePaths set them from the
// listeners.
void SVGWave::publishMathStatistics() {
  if (!processor_i) return;
  const DataProcessorParameters& options = processor_i->parameters();
  if (options.peaksEnabled_i) {
    // Has to run before the loop, which reads the peak filter's results.
    processor_i->updatePeaks();
    const std::string base = mathBase("/math/peak");
    for (const MathParameterInfo& row : peakParameters) {
      publishStatistic(base, row.key, processor_i->peakFilter().getParameter(row.key));
    }
  }
  if (options.histogramEnabled_i) {
    const std::string base = mathBase("/math/hist");
    for (const MathParameterInfo& row : histogramParameters) {
      publishStatistic(base, row.key, processor_i->histogram().getParameter(row.key));
    }
  }
  if (options.statisticsEnabled_i) {
    processor_i->updateVisibleStatistics();
    const std::string base = mathBase("/math/wave");
    for (const MathParameterInfo& row : waveParameters) {
      publishStatistic(base, row.key, processor_i->statistics().getParameter(row.key));
    }
  }
  if (options.cursorAreaEnabled_i) {
    const std::string base = mathBase("/math/cursorarea");
    for (const MathParameterInfo& row : cursorAreaParameters) {
      // These come from the wave's own copy of the cursor statistics, taken when the tracking
      // markers were last written, and are not recomputed here.
      publishStatistic(base, row.key, cursorStatistics_i.getParameter(row.key));
    }
  }
  if (options.trackingEnabled_i) {
    const std::string base = mathBase("/math/tracking");
    for (const MathParameterInfo& row : trackingParameters) {
      publishStatistic(base, row.key, cursorStatistics_i.getParameter(row.key));
    }
  }
}

void SVGWave::publishClamping() {
  if (pair_i.toString().empty() || !processor_i || !processor_i->screenRange().valid()) return;
  const auto& range = processor_i->screenRange();
  const std::int64_t screen = vLimit_i != nullptr ? vLimit_i->screenLength() : 0;
  // With a screen length of 200, a range of -5 to 210 gives 2 + 1 = 3 and one of -5 to 150 gives
  // 2. A range that ends exactly at 0 or 200 is not clamped.
  const std::int64_t state = (range.min() < 0 ? 2 : 0) + (range.max() > screen ? 1 : 0);
  if (!waveClamping_i || state == waveClamping_i->get()) return;
  waveClamping_i->setIfChanged(state);
  // Raised after the new state is stored, so a legend that reacts at once reads the new value. The
  // early return above keeps an unchanged state from triggering it.
  if (legendUpdate_i) legendUpdate_i->set(true);
}

// Runs when the trigger is set to true and ignores its reset. The options are updated before the
// wave is invalidated, so the next drawing already computes what the panel now listens to.
void SVGWave::onChangeMathUpdate(const std::string&) {
  if (!mathUpdate_i || !mathUpdate_i->get()) return;
  updateNodePaths();
  invalidate();
  publishCursorValues();
  const std::string aliasPath = "/local/" + plot_i->id() + pair_i.toString() + "/nodealias";
  if (!subscribed(aliasPath)) return;
  const std::string path = nodePath();
  // A pair without a signal name takes the node's signal property, one with a name takes that
  // signal's display name. If both lookups below fail, the alias reads "unknown unknown".
  const std::string signal = pair_i.signal.empty()
                                 ? properties_i.getPropertyString(path, "signal", "unknown")
                                 : properties_i.getPropertyString(pair_i.toString(), "display", "unknown");
  const std::string display = properties_i.getPropertyString(path, "display", "unknown");
  context_i->paths_i.setIfChanged(aliasPath, display + " " + signal);
}

// The prefix setting affects just the formatting, so the results are published again without
// redrawing the wave.
void SVGWave::onChangePrefixedUnits(const std::string&) {
  publishMathStatistics();
  publishCursorValues();
}

}  // namespace norvex
