/*
 * Binds the settings of one boxcar unit, its baseline window and its rate display, on top of the
 * analyser tab it derives from. init calls bindAnalyser before its own bindings, then subscribes
 * device nodes next to local values that express the same window in other units. A changed
 * overflow count lights an indicator, and the system time handler puts it out again later. The
 * display modes travel through the settings tree in saveOwnSettings and loadOwnSettings.
 */
#include "detail/HTMLTabBox.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLPlotMath.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>

namespace norvex {
namespace impl {

namespace {

// The input analyser of the boxcar's unit, its display parameters named
// "pwa...". Opening the view leaves the analyser as the device has it: it
// runs when the user presses Run, as the scope does.
const PwaAnalyserTab::Layout kBoxLayout{"BOX",
                                        "InputPWA",
                                        true,
                                        "inputpwas",
                                        "pwa",
                                        "pwaTransformation",
                                        "vq-figure vq-boxcar",
                                        /*runAtStart*/ false,
                                        /*neverFinishText*/ false,
                                        /*emptyWaveResets*/ false,
                                        /*emptySignalDraws*/ false};

}  // namespace

HTMLTabBox::HTMLTabBox(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : PwaAnalyserTab(kBoxLayout, id, valueFormat, parentId, context) {}

HTMLTabBox::~HTMLTabBox() = default;

// Reached for changes without a handler of their own; it redraws the whole tab instead of one
// value.
void HTMLTabBox::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on HTMLTabBox. This is usually not needed.";
  invalidate();
}

void HTMLTabBox::init() {
  using T = HTMLTabBox;
  bindAnalyser();

  Pather p;
  p.arg("tab", id_i);
  // pwaPlot_i has to exist from here on: its id is read now, and its cursor path is the base of
  // the two cursor subscriptions further down.
  p.arg("figure", pwaPlot_i->id());
  p.arg("device", context_i->device_i.deviceSerial());
  p.arg("boxcar", index());
  SessionContext* c = context_i;
  // Both input ranges share one handler, so a change of either input runs the same code.
  bindDouble<T>(sigin1Range_i, p.str("/$device$/sigins/0/range"), 1.0, &T::onChangeRange);
  bindDouble<T>(sigin2Range_i, p.str("/$device$/sigins/1/range"), 1.0, &T::onChangeRange);
  bindBool<T>(pwaInterlock_i, p.str("/$device$/inputpwas/$boxcar$/inputinterlock"), false, &T::onChangeInterlock);
  bindBool<T>(copyBaselineFromCursor_i, p.str("/local/$tab$/baseline/$boxcar$/copyfromcursor"), false,
              &T::onCopyFromBaselineCursor);
  // For the baseline, the start phase is the value held on the device. The start time and both
  // offsets are local to this tab, each with its own handler.
  bindDouble<T>(baselineStart_i, p.str("/$device$/boxcars/$boxcar$/baseline/windowstart"), 0.0,
                &T::onChangeBaselineStartPhase);
  bindDouble<T>(baselineStartTime_i, p.str("/local/$tab$/baseline/timewindowstart"), 0.0,
                &T::onChangeBaselineStartTime);
  bindDouble<T>(baselineOffset_i, p.str("/local/$tab$/baseline/phasewindowoffset"), 0.0,
                &T::onChangeBaselineOffsetPhase);
  bindDouble<T>(baselineOffsetTime_i, p.str("/local/$tab$/baseline/timewindowoffset"), 0.0,
                &T::onChangeBaselineOffsetTime);
  bindInt<T>(baselineMode_i, p.str("/local/$tab$/baseline/startmodesel"), 0, &T::onChangeBaselineBoxStartMode);
  bindInt<T>(oscSelect_i, p.str("/$device$/boxcars/$boxcar$/oscselect"), 0, &T::onChangeOscSelect);
  bindPlain(inputSelect_i, p.str("/$device$/boxcars/$boxcar$/inputselect"), std::int64_t(0));
  // Parameters bound with bindPlain get no handler here; other code reads or writes them when it
  // needs to.
  bindPlain(frequency_i, p.str("/local/$tab$/frequency"), 0.0);
  bindBool<T>(copyFromBoxCursors_i, p.str("/local/$tab$/copyfromboxcursors"), false, &T::onCopyFromBoxCursors);
  // The device holds the window as a start phase and a size in time. The width in phase, the start
  // in time and the width in samples are local counterparts, and each of the five has its own
  // handler so that an edit in one form can be told from an edit in another.
  bindDouble<T>(windowStart_i, p.str("/$device$/boxcars/$boxcar$/windowstart"), 0.0, &T::onChangePhaseWindowStart);
  bindDouble<T>(windowWidth_i, p.str("/local/boxcars/$boxcar$/phasewindowwidth"), 360.0, &T::onChangePhaseWindowWidth);
  bindDouble<T>(windowStartTime_i, p.str("/local/boxcars/$boxcar$/timewindowstart"), 0.0, &T::onChangeTimeWindowStart);
  bindDouble<T>(windowSize_i, p.str("/$device$/boxcars/$boxcar$/windowsize"), 1e-6, &T::onChangeTimeWindowWidth);
  bindInt<T>(periodOverflowEvents_i, p.str("/$device$/boxcars/$boxcar$/periodoverflowevents"), 0,
             &T::onChangePeriodOverflowEvents);
  bindDouble<T>(windowSamples_i, p.str("/local/boxcars/$boxcar$/samplewindowwidth"), 1.0,
                &T::onChangeSampleWindowWidth);
  bindPlain(cursorX1_i, pwaPlot_i->vCursorPath() + "/vert/0", 0.0);
  bindPlain(cursorX2_i, pwaPlot_i->vCursorPath() + "/vert/1", 0.0);
  bindPlain(periodOverflowLed_i, p.str("/local/boxcars/$boxcar$/periodoverflowled"), false);
  // This path names neither tab nor device. Its changes are the clock that onChangeSystemTime uses
  // to switch the overflow indicator off.
  bindInt<T>(systemTime_i, "/local/systemtime", 0, &T::onChangeSystemTime);
  bindInt<T>(startMode_i, p.str("/local/boxcars/$boxcar$/boxstartmodesel"), 0, &T::onChangeBoxStartMode);
  // The width mode starts at 1, unlike the start and rate modes, which start at 0.
  bindInt<T>(widthMode_i, p.str("/local/boxcars/$boxcar$/boxwidthmodesel"), 1, &T::onChangeBoxWidthMode);
  bindInt<T>(rateMode_i, p.str("/local/boxcars/$boxcar$/ratemodesel"), 0, &T::onChangeBoxRateMode);
  bindPlain(limitRate_i, p.str("/$device$/boxcars/$boxcar$/limitrate"), 0.0);
  bindPlain(rate_i, p.str("/$device$/boxcars/$boxcar$/rate"), 0.0);
  bindPlain(valueUnit_i, p.str("/local/boxcars/$boxcar$/setunit"), std::string());
  bindPlain(showMarkers_i, p.str("/local/$tab$/showboxcarmarkers"), true);
  bindBool<T>(unitChange_i, kUnitChangePath, false, &T::onChangeInputScalingUnit);

  const FeatureCapsRange_t oscs = context_i->device_i.getFeatureCaps("oscs");
  // The number of oscillators comes from the device's feature range, so a device without any gets
  // an empty list and the loop does not run.
  const auto count = static_cast<std::size_t>(std::distance(oscs.first, oscs.second));
  for (std::size_t i = 0; i < count; ++i) {
    p.arg("index", i);
    // Appending in index order makes the position in the list equal to the oscillator number. The
    // 10000.0 is the value held until the node reports its own.
    oscFrequency_i.push_back(std::make_shared<LocalParameterDouble>(c, 10000.0));
    subscribe(oscFrequency_i.back(), p.str("/$device$/oscs/$index$/freq"), &T::onChangeOscFrequency);
  }
  oscSelect_i->setReadOnlyUI(false);
  pwaOscSelect_i->setReadOnlyUI(false);
}

void HTMLTabBox::saveOwnSettings(boost::property_tree::ptree& tree) {
  tree.put("boxStartMode", startMode_i->get());
  tree.put("boxWidthMode", widthMode_i->get());
  tree.put("boxRateMode", rateMode_i->get());
  tree.put("showBoxCarMarkers", showMarkers_i->get());
}

// The keys must match those written by saveOwnSettings. The current value is the default for each
// key, so a key that is absent or cannot be converted leaves its setting unchanged.
void HTMLTabBox::loadOwnSettings(const boost::property_tree::ptree& tree) {
  startMode_i->setIfChanged(tree.get("boxStartMode", startMode_i->get()));
  widthMode_i->setIfChanged(tree.get("boxWidthMode", widthMode_i->get()));
  rateMode_i->setIfChanged(tree.get("boxRateMode", rateMode_i->get()));
  showMarkers_i->setIfChanged(tree.get("showBoxCarMarkers", showMarkers_i->get()));
}

// While the interlock is on, the analyser's own input and oscillator selections cannot be edited;
// switching it off releases both.
void HTMLTabBox::onChangeInterlock(const std::string&) {
  const bool locked = pwaInterlock_i->get();
  pwaInputSelect_i->setReadOnlyUI(locked);
  pwaOscSelect_i->setReadOnlyUI(locked);
}

void HTMLTabBox::onChangePeriodOverflowEvents(const std::string&) {
  const std::int64_t count = periodOverflowEvents_i->get();
  // A repeated report of the same count is no new overflow. The test is for difference, not
  // growth, so a count that falls back also lights the indicator.
  if (count == lastOverflowCount_i) return;
  periodOverflowLed_i->setIfChanged(true);
  lastOverflowCount_i = count;
  // Stored even when the indicator is already lit, so a further overflow prolongs the display.
  lastOverflowTime_i = systemTime_i->get();
}

void HTMLTabBox::onChangeSystemTime(const std::string&) {
  // The difference must exceed 1000000: with an overflow stored at 5000000, the indicator stays on
  // at 6000000 and goes out at 6000001. Testing the indicator first avoids needless work on
  // ordinary time changes.
  if (periodOverflowLed_i->get() && systemTime_i->get() - lastOverflowTime_i > 1000000) {
    periodOverflowLed_i->set(false);
  }
}

// Mode 0 shows the rate limit and mode 1 the rate itself. With another mode both are hidden.
void HTMLTabBox::onChangeBoxRateMode(const std::string&) {
  const std::int64_t mode = rateMode_i->get();
  limitRate_i->setHiddenUI(mode != 0);
  rate_i->setHiddenUI(mode != 1);
}

void HTMLTabBox::onChangeInputScalingUnit(const std::string&) {
  // Acts on true only, so a reset of the flag to false causes no second calculation.
  if (!unitChange_i->get()) return;
  const auto& units = context_i->device_i.unitCalculator();
  if (!units) return;
  const std::string path = "/" + context_i->device_i.deviceSerial() + "/boxcars/" + std::to_string(index()) + "/value";
  valueUnit_i->set(units->calculateUnit(path, context_i->connection_i).first);
}

}  // namespace impl
}  // namespace norvex
