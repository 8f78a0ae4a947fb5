/*
 * Runs the boxcar tab with its periodic waveform analyser (PWA) plot: it binds device nodes and
 * local display values to handlers and keeps the run buttons, the LED and the settings in step
 * with them. init creates the plot before the bindings, since some paths are built from the plot.
 * Run control works in both directions: the buttons write the device's enable and single nodes,
 * and changes of those nodes move the buttons. Both ways meet in onChangeRunSingle, which compares
 * the buttons with running_i and starts, switches or stops.
 */
#include "detail/HTMLTabBox.hpp"

#include "DAQConnection.hpp"
#include "Escape.hpp"
#include "Device.hpp"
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

// Creates a parameter with its start value and subscribes it without a handler, for values the tab
// reads or writes but need not react to. Parameter is deduced from the pointer and Value from the
// start value, so one helper serves numbers, flags and texts. Whatever out held before is
// replaced.
template <typename Parameter, typename Value>
void makeBound(SubscriberBase& owner, SessionContext* context, std::shared_ptr<Parameter>& out,
               const std::string& path, const Value& value) {
  out = std::make_shared<Parameter>(context, value);
  owner.subscribe(out, path, LocalCallback());
}

}  // namespace

HTMLTabBox::HTMLTabBox(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : HTMLFigureBase("BOX", id, valueFormat, parentId, context) {}

HTMLTabBox::~HTMLTabBox() = default;

void HTMLTabBox::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on HTMLTabBox. This is usually not needed.";
  invalidate();
}

// The plot is set up first because the Pather takes its id and the cursor parameters take its
// cursor path. Of the bindings that follow, paths starting with /$device$/ are device nodes and
// those starting with /local/ are display values. A quantity shown in several units has one
// parameter and one handler for each.
void HTMLTabBox::init() {
  using T = HTMLTabBox;
  pwaPlot_i = std::make_shared<SVGPlotOutPWA>("InputPWA", id_i + "p0", "svg", id_i, this, context_i, true);
  pwaPlot_i->setIndex(index());
  pwaPlot_i->init();
  mainPlot_i = pwaPlot_i;
  addChild(pwaPlot_i, {});

  Pather p;
  p.arg("tab", id_i);
  p.arg("figure", pwaPlot_i->id());
  p.arg("device", context_i->device_i.deviceSerial());
  // The tab's index picks both the input PWA and the boxcar of that number. With serial dev1 and
  // index 0, /$device$/boxcars/$boxcar$/rate becomes /dev1/boxcars/0/rate.
  p.arg("boxcar", index());
  SessionContext* c = context_i;
  bindDouble<T>(sigin1Range_i, p.str("/$device$/sigins/0/range"), 1.0, &T::onChangeRange);
  bindDouble<T>(sigin2Range_i, p.str("/$device$/sigins/1/range"), 1.0, &T::onChangeRange);
  bindBool<T>(run_i, p.str("/local/$tab$/run"), true, &T::onChangeRunSingle);
  bindBool<T>(single_i, p.str("/local/$tab$/single"), false, &T::onChangeRunSingle);
  bindString<T>(signal_i, p.str("/local/$tab$/signal"), "X", &T::onChangeSignal);
  makeBound(*this, c, pwaOscSelect_i, p.str("/$device$/inputpwas/$boxcar$/oscselect"), std::int64_t(0));
  bindInt<T>(pwaInputSelect_i, p.str("/$device$/inputpwas/$boxcar$/inputselect"), 0, &T::onChangeRange);
  // This node is tied to the buttons both ways: startRun and stopRun write it, and
  // onChangePwaEnable moves the buttons when it changes.
  bindBool<T>(pwaEnable_i, p.str("/$device$/inputpwas/$boxcar$/enable"), false, &T::onChangePwaEnable);
  bindBool<T>(pwaSingle_i, p.str("/$device$/inputpwas/$boxcar$/single"), false, &T::onChangePwaSingleTrigger);
  bindBool<T>(copyFromPwaRange_i, p.str("/local/$tab$/copyfrompwarange"), false, &T::onCopyFromPwaRange);
  // A press of the button counts once.
  c->paths_i.setAutoReset(p.str("/local/$tab$/copyfrompwarange"));
  bindBool<T>(startWidthReset_i, p.str("/local/$tab$/startwidthreset"), false, &T::onChangePwaStartWidthReset);
  makeBound(*this, c, startLabel_i, p.str("/local/$tab$/pwastartlabel"), std::string("Start Phase (deg)"));
  bindDouble<T>(pwaShift_i, p.str("/$device$/inputpwas/$boxcar$/shift"), 0.0, &T::onChangePwaStartPhase);
  bindDouble<T>(pwaStartTime_i, p.str("/local/$tab$/pwastarttime"), 0.0, &T::onChangePwaStartTime);
  makeBound(*this, c, widthLabel_i, p.str("/local/$tab$/pwawidthlabel"), std::string("Width (deg)"));
  bindDouble<T>(pwaWidth_i, p.str("/local/$tab$/pwawidthphase"), 360.0, &T::onChangePwaWidthPhase);
  bindDouble<T>(pwaWidthTime_i, p.str("/local/$tab$/pwawidthtime"), 0.0, &T::onChangePwaWidthTime);
  bindInt<T>(pwaHarmonic_i, p.str("/$device$/inputpwas/$boxcar$/harmonic"), 1, &T::onChangePwaHarmonic);
  bindDouble<T>(pwaWave_i, p.str("/$device$/inputpwas/$boxcar$/wave"), 0.0, &T::onChangePwaWave);
  bindDouble<T>(pwaWaveFrequency_i, p.str("/local/$tab$/pwawavefrequency"), 0.0, &T::onChangePwaWaveFrequency);
  makeBound(*this, c, pwaBins_i, p.str("/local/$tab$/pwawavenofpoints"), std::int64_t(1024));
  bindInt<T>(commensurability_i, p.str("/local/$tab$/commensurability"), 0, &T::onChangeCommensurability);
  makeBound(*this, c, commensurabilityLed_i, p.str("/local/$tab$/commensurabilityled"), std::int64_t(0));
  makeBound(*this, c, pwaOverflow_i, p.str("/local/$tab$/pwaoverflow"), false);
  bindInt<T>(pwaTransformation_i, p.str("/local/$tab$/pwatransformation"), 0, &T::onChangePwaTransformation);
  makeBound(*this, c, pwaProgress_i, p.str("/$device$/inputpwas/$boxcar$/progress"), 0.0);
  bindDouble<T>(pwaAcquisitionTime_i, p.str("/$device$/inputpwas/$boxcar$/acquisitiontime"), 0.0,
                &T::onChangePwaAcquisitionTime);
  bindBool<T>(pwaInterlock_i, p.str("/$device$/inputpwas/$boxcar$/inputinterlock"), false, &T::onChangeInterlock);
  makeBound(*this, c, acquisitionLabel_i, p.str("/local/$tab$/pwaacqtimelabel"), std::string("Acq Time (s)"));
  makeBound(*this, c, pwaResolution_i, p.str("/local/$tab$/pwaresolution"), 0.0);
  bindInt<T>(maxHarmonics_i, p.str("/local/$tab$/pwamaxfftharmonics"), 32, &T::onChangePwaMaxFFTHarmonics);
  makeBound(*this, c, maxHarmonicsLabel_i, p.str("/local/$tab$/pwamaxfftharmonicslabel"),
            std::string("Max Harmonics"));
  bindBool<T>(copyBaselineFromCursor_i, p.str("/local/$tab$/baseline/$boxcar$/copyfromcursor"), false,
              &T::onCopyFromBaselineCursor);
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
  makeBound(*this, c, inputSelect_i, p.str("/$device$/boxcars/$boxcar$/inputselect"), std::int64_t(0));
  makeBound(*this, c, frequency_i, p.str("/local/$tab$/frequency"), 0.0);
  bindBool<T>(copyFromBoxCursors_i, p.str("/local/$tab$/copyfromboxcursors"), false, &T::onCopyFromBoxCursors);
  bindDouble<T>(windowStart_i, p.str("/$device$/boxcars/$boxcar$/windowstart"), 0.0, &T::onChangePhaseWindowStart);
  // The window width exists three times: here as a phase, in windowSize_i as a time and in
  // windowSamples_i as a number of samples. Only the time is a device node; the other two are
  // local and have to be kept in agreement with it.
  bindDouble<T>(windowWidth_i, p.str("/local/boxcars/$boxcar$/phasewindowwidth"), 360.0,
                &T::onChangePhaseWindowWidth);
  bindDouble<T>(windowStartTime_i, p.str("/local/boxcars/$boxcar$/timewindowstart"), 0.0,
                &T::onChangeTimeWindowStart);
  bindDouble<T>(windowSize_i, p.str("/$device$/boxcars/$boxcar$/windowsize"), 1e-6, &T::onChangeTimeWindowWidth);
  bindInt<T>(periodOverflowEvents_i, p.str("/$device$/boxcars/$boxcar$/periodoverflowevents"), 0,
             &T::onChangePeriodOverflowEvents);
  bindDouble<T>(windowSamples_i, p.str("/local/boxcars/$boxcar$/samplewindowwidth"), 1.0,
                &T::onChangeSampleWindowWidth);
  // These are the plot's own cursor nodes, so the tab and the plot share the two positions.
  makeBound(*this, c, cursorX1_i, pwaPlot_i->vCursorPath() + "/vert/0", 0.0);
  makeBound(*this, c, cursorX2_i, pwaPlot_i->vCursorPath() + "/vert/1", 0.0);
  makeBound(*this, c, periodOverflowLed_i, p.str("/local/boxcars/$boxcar$/periodoverflowled"), false);
  // The ticking of this value is what lets onChangeSystemTime switch the overflow LED off again.
  bindInt<T>(systemTime_i, "/local/systemtime", 0, &T::onChangeSystemTime);
  bindInt<T>(startMode_i, p.str("/local/boxcars/$boxcar$/boxstartmodesel"), 0, &T::onChangeBoxStartMode);
  bindInt<T>(widthMode_i, p.str("/local/boxcars/$boxcar$/boxwidthmodesel"), 1, &T::onChangeBoxWidthMode);
  bindInt<T>(rateMode_i, p.str("/local/boxcars/$boxcar$/ratemodesel"), 0, &T::onChangeBoxRateMode);
  makeBound(*this, c, limitRate_i, p.str("/$device$/boxcars/$boxcar$/limitrate"), 0.0);
  makeBound(*this, c, rate_i, p.str("/$device$/boxcars/$boxcar$/rate"), 0.0);
  makeBound(*this, c, valueUnit_i, p.str("/local/boxcars/$boxcar$/setunit"), std::string());
  makeBound(*this, c, showMarkers_i, p.str("/local/$tab$/showboxcarmarkers"), true);
  bindBool<T>(unitChange_i, kUnitChangePath, false, &T::onChangeInputScalingUnit);

  const FeatureCapsRange_t oscs = context_i->device_i.getFeatureCaps("oscs");
  const auto count = static_cast<std::size_t>(std::distance(oscs.first, oscs.second));
  // Element i of oscFrequency_i belongs to oscillator i, so the order of the push_back calls must
  // stay. All of them share one handler, and an empty feature range leaves the list empty.
  for (std::size_t i = 0; i < count; ++i) {
    p.arg("index", i);
    oscFrequency_i.push_back(std::make_shared<LocalParameterDouble>(c, 10000.0));
    subscribe(oscFrequency_i.back(), p.str("/$device$/oscs/$index$/freq"), &T::onChangeOscFrequency);
  }
  // Both oscillator selectors start out editable; onChangeInterlock later locks the PWA's one
  // while the interlock is on.
  oscSelect_i->publishReadOnlyUI(false);
  pwaOscSelect_i->publishReadOnlyUI(false);
}

void HTMLTabBox::onChildrenConstructed() {
  try {
    const std::string id = id_i + "plotmath";
    // Asking has first makes a page without plot maths a normal case that gives null instead of an
    // exception. An element of another type gives null as well, and saveSettings and loadSettings
    // then skip the plot maths.
    plotMath_i = context_i->ids_i.has(id) ? std::dynamic_pointer_cast<detail::HTMLPlotMath>(context_i->ids_i.get(id))
                                          : nullptr;
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception when geting HTMLPlotMath by id " << e.what();
  }
  if (plotMath_i && !pwaPlot_i->id().empty()) plotMath_i->bindFigure(id_i);
}

void HTMLTabBox::onResize(std::int64_t, std::int64_t) {
  // The plot gets the tab's size less 306 in width and 10 in height: a tab of 1000 by 600 gives
  // 694 by 590, provided minHeight() is not above 590. The plot's own minimum sizes are applied
  // further down.
  const std::int64_t w = width() - 306;
  const std::int64_t h = std::max(minHeight(), height() - 10);
  for (const auto& child : children()) {
    auto* plot = dynamic_cast<SVGPlotOutPWA*>(child.get());
    // Children of other types are passed over, and a plot that already has the wanted size is not
    // resized again.
    if (plot == nullptr || (plot->width() == w && plot->height() == h)) continue;
    // The old size has to be read before setSize replaces it, because onResize takes it as its
    // argument.
    const std::int64_t oldWidth = plot->width();
    const std::int64_t oldHeight = plot->height();
    plot->setSize(std::max(plot->minWidth(), w), std::max(plot->minHeight(), h));
    plot->onResize(oldWidth, oldHeight);
  }
}

void HTMLTabBox::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  {
    // The plot writes its picture in a chunk of its own, into the place this
    // element offers it; in a chunk of its own too, so that it never stands
    // beside the page's element under the same id.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    const std::string id = escapeXml(id_i);
    own << "<div id=\"" << id << "\" class=\"vq-figure vq-boxcar\"><div id=\"" << escapeXml(pwaPlot_i->id())
        << "\"></div></div>\n";
  }
  // The children follow the tab's own chunk, which holds the empty div the plot's picture goes
  // into.
  writeChildren(chunk, builder);
}

// The keys must match those in loadSettings. The plot gets a subtree of its own named plot, while
// the plot maths writes into the same tree as the tab, so its keys must not collide with the ones
// used here.
void HTMLTabBox::saveSettings(boost::property_tree::ptree& tree) {
  HTMLFigureBase::saveSettings(tree);
  tree.put("signal", signal_i->get());
  tree.put("pwaTransformation", pwaTransformation_i->get());
  tree.put("boxStartMode", startMode_i->get());
  tree.put("boxWidthMode", widthMode_i->get());
  tree.put("boxRateMode", rateMode_i->get());
  tree.put("showBoxCarMarkers", showMarkers_i->get());
  pwaPlot_i->saveSettings(tree.add_child("plot", boost::property_tree::ptree()));
  if (plotMath_i) plotMath_i->saveSettings(tree);
}

void HTMLTabBox::loadSettings(const boost::property_tree::ptree& tree, int version) {
  HTMLFigureBase::loadSettings(tree, version);
  // A missing key falls back to the current value, so incomplete settings load without an error.
  // The signal and the transformation are set even when equal, the parameters after them only when
  // they differ.
  signal_i->set(tree.get("signal", signal_i->get()));
  pwaTransformation_i->set(tree.get("pwaTransformation", pwaTransformation_i->get()));
  startMode_i->setIfChanged(tree.get("boxStartMode", startMode_i->get()));
  widthMode_i->setIfChanged(tree.get("boxWidthMode", widthMode_i->get()));
  rateMode_i->setIfChanged(tree.get("boxRateMode", rateMode_i->get()));
  showMarkers_i->setIfChanged(tree.get("showBoxCarMarkers", showMarkers_i->get()));
  const auto plot = tree.get_child_optional("plot");
  // Without a plot subtree the plot still gets its loadSettings call, with an empty tree.
  pwaPlot_i->loadSettings(plot ? *plot : boost::property_tree::ptree(), version);
  if (plotMath_i) plotMath_i->loadSettings(tree, version);
}

// ---- Run control

void HTMLTabBox::startRun() {
  // The device does the measuring, so a start is a write to its enable node. running_i records the
  // run for onChangeRunSingle, which decides by it whether to start or to stop.
  pwaEnable_i->set(true);
  running_i = true;
}

void HTMLTabBox::stopRun() {
  pwaEnable_i->set(false);
  running_i = false;
}

// Passes the single button on to the device. onChangeRunSingle calls this before startRun, so that
// the device is enabled with the mode already chosen.
void HTMLTabBox::applyRunMode() { pwaSingle_i->set(single_i->get()); }

// Decides from the button states and running_i; the path matters only when both buttons are on
// during a run. A path ending in run then keeps run, and any other path, including the device
// nodes handed on by onChangePwaEnable and onChangePwaSingleTrigger, keeps single. One button on
// during a run changes nothing.
void HTMLTabBox::onChangeRunSingle(const std::string& path) {
  const bool r = run_i->get();
  const bool s = single_i->get();
  if (!running_i) {
    if (r || s) {
      applyRunMode();
      startRun();
    }
  } else if (r && s) {
    // The user pressed the other button: only that one stays.
    if (boost::algorithm::ends_with(path, "run")) {
      single_i->setIfChanged(false);
    } else {
      run_i->setIfChanged(false);
    }
    // The device is already enabled here, so switching between continuous and single takes only
    // the mode.
    applyRunMode();
  } else if (!r && !s) {
    stopRun();
  }
}

// Makes the buttons follow the device. Enabled with the single flag set switches the single button
// on, enabled without it the run button, and disabled clears both. The call at the end brings
// running_i into line: if the device goes off during a run, both buttons are off and stopRun is
// reached.
void HTMLTabBox::onChangePwaEnable(const std::string& path) {
  if (pwaEnable_i->get()) {
    (pwaSingle_i->get() ? single_i : run_i)->setIfChanged(true);
  } else {
    run_i->setIfChanged(false);
    single_i->setIfChanged(false);
  }
  onChangeRunSingle(path);
}

void HTMLTabBox::onChangePwaSingleTrigger(const std::string& path) {
  // When the device drops its single flag, the single button goes off too. If run is also off,
  // onChangeRunSingle finds both off and ends the run.
  if (!pwaSingle_i->get()) single_i->set(false);
  onChangeRunSingle(path);
}

void HTMLTabBox::onChangeInterlock(const std::string&) {
  const bool locked = pwaInterlock_i->get();
  // Only the editing in the user interface is locked; the selected values stay as they are.
  pwaInputSelect_i->publishReadOnlyUI(locked);
  pwaOscSelect_i->publishReadOnlyUI(locked);
}

void HTMLTabBox::onChangePeriodOverflowEvents(const std::string&) {
  const std::int64_t count = periodOverflowEvents_i->get();
  // The node carries a running count, so only a count that differs from the last one means new
  // overflows. Without this test a repeated value would light the LED again.
  if (count == lastOverflowCount_i) return;
  periodOverflowLed_i->setIfChanged(true);
  lastOverflowCount_i = count;
  // The time is taken from systemTime_i because onChangeSystemTime subtracts it from that same
  // clock.
  lastOverflowTime_i = systemTime_i->get();
}

void HTMLTabBox::onChangeSystemTime(const std::string&) {
  // The LED goes off once the clock is more than 1000000 past the last change of the count. With a
  // change at 5000000 it is still on at 6000000 and goes off at the next later value. A new
  // overflow before that moves the start of the wait.
  if (periodOverflowLed_i->get() && systemTime_i->get() - lastOverflowTime_i > 1000000) {
    periodOverflowLed_i->set(false);
  }
}

void HTMLTabBox::onChangeBoxRateMode(const std::string&) {
  const std::int64_t mode = rateMode_i->get();
  // Mode 0 shows the rate limit and mode 1 the rate; with any other value both are hidden.
  limitRate_i->publishHiddenUI(mode != 0);
  rate_i->publishHiddenUI(mode != 1);
}

void HTMLTabBox::onChangeInputScalingUnit(const std::string&) {
  // The change to false needs no work, and a device without a unit calculator keeps the unit text
  // it has.
  if (!unitChange_i->get()) return;
  const auto& units = context_i->device_i.unitCalculator();
  if (!units) return;
  const std::string path =
      "/" + context_i->device_i.deviceSerial() + "/boxcars/" + std::to_string(index()) + "/value";
  valueUnit_i->set(units->getUnit(path, context_i->connection_i).first);
}

}  // namespace impl
}  // namespace norvex
