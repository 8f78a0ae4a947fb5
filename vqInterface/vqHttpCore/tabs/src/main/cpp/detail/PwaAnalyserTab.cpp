/*
 * Ties the settings of one analyser unit on the device to the fields of a page and to the plot of
 * its wave. bindAnalyser has to run first, because it creates the plot and the parameters that the
 * callbacks read. An arriving wave updates the frequency and the bin count, which decide where the
 * axes end. The analysed window is held in degrees; its times in seconds are derived through the
 * wave frequency, and a typed time is turned back into degrees. The chosen transformation sets
 * three view flags, and the callbacks branch on these to decide which fields and ranges to touch.
 */
#include "detail/PwaAnalyserTab.hpp"

#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "DAQSamples.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLPlotMath.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "PlotMathLookup.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/split.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace norvex {
namespace impl {

namespace {

// In Hz. harmonicsRange ends the spectrum at the last whole multiple of the wave frequency that
// does not pass this.
constexpr double kHighestFrequency = 9e8;
// In seconds of acquisition time: at exactly 1.5 the progress is still hidden.
constexpr double kProgressShownAbove = 1.5;
// In degrees. 360 divided by this is 3.6e14, the harmonic that harmonicOfWidth returns for smaller
// widths.
constexpr double kSmallestWidth = 1e-12;
constexpr std::int64_t kCommensurableAbove = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct AxisRow {
  const char* label;
  const char* symbol;
  const char* unit;
  // Handed to setUnit along with the unit: 180 / pi for the phase row, 1 for the others.
  double factor;
};
const AxisRow kPhaseAxis{"Phase", "&#920;", "deg", 57.29577951308232};
const AxisRow kTimeAxis{"Time", "T", "s", 1.0};
const AxisRow kFrequencyAxis{"Frequency", "f", "Hz", 1.0};
const AxisRow kHarmonicAxis{"Harmonic", "", "", 1.0};

// Leaves range, alignment and mapping alone and announces nothing, so the caller still has to call
// notifyChange.
void applyRow(Limit& limit, const AxisRow& row) {
  limit.setLabel(row.label);
  limit.setSymbol(row.symbol);
  limit.setUnit(row.unit, row.factor);
}

}  // namespace

// The plot and the parameters do not exist yet after construction; bindAnalyser makes them.
PwaAnalyserTab::PwaAnalyserTab(const Layout& layout, const std::string& id, const std::string& valueFormat,
                               const std::string& parentId, SessionContext* context)
    : HTMLFigureBase(layout.figureName, id, valueFormat, parentId, context), layout_i(layout) {}

// Stops the unit only if this view switched it on: a unit that was already enabled when startRun
// ran is left running for whoever started it. The write goes straight to the connection, and an
// exception must not leave a destructor, since that would end the program.
PwaAnalyserTab::~PwaAnalyserTab() {
  plotMath_i.reset();
  pwaPlot_i.reset();
  if (!running_i || !startedHere_i) return;
  // The session may be ending with its connection: a failure is only logged.
  try {
    context_i->connection_i.setInt("/" + context_i->device_i.deviceSerial() + "/" + layout_i.unitFolder + "/" +
                                       std::to_string(index()) + "/enable",
                                   0);
  } catch (const std::exception& e) {
    VQLOG(warning) << "The unit of a closed analyser view could not be stopped: " << e.what();
  }
}

// ---- Pure rules

std::pair<std::uint64_t, double> PwaAnalyserTab::harmonicsRange(std::int64_t N, std::int64_t M, double F) {
  // Gives the last harmonic to show and the frequency where the spectrum ends. With N = 1024, M =
  // 32 and F = 1 MHz the end is 31 MHz and the count 31, below the half of 512. With F = 100 MHz
  // the limit of 9e8 wins, giving 900 MHz and 9.
  const std::int64_t half = N / 2;
  const std::int32_t k = static_cast<std::int32_t>(M - 1);
  const std::int32_t h = k <= 0 ? 1 : k;
  const double e = std::min(double(h) * F, std::floor(kHighestFrequency / F) * F);
  const double n = std::round(e / F);
  std::uint64_t count = static_cast<std::uint64_t>(std::max<std::int64_t>(half, 0));
  // A frequency of 0 makes n NaN. The finite test then keeps half the bins as the count, and the
  // NaN never reaches the integer cast.
  if (std::isfinite(n) && n >= 0 && static_cast<std::uint64_t>(n) < count) count = static_cast<std::uint64_t>(n);
  // An axis that ends at harmonic 0 would have no length, so at least one harmonic is counted.
  if (count == 0) count = 1;
  return {count, e};
}

// The quotient is cut, not rounded, so a width between two harmonics takes the lower one: 100
// degrees gives 3.6 and so harmonic 3, whose width is 120. Widths of 0 or below take the same
// large value as tiny ones, which also keeps the division away from 0.
std::int64_t PwaAnalyserTab::harmonicOfWidth(double W) {
  if (W < kSmallestWidth) return 360000000000000;
  if (W > 360) return 1;
  // A width the harmonic h gave, 360 / h, may give back a quotient a last
  // bit below h: it asks for h again, not h - 1 (which the device would then
  // hold in place of the harmonic it reported).
  const double quotient = 360.0 / W;
  return static_cast<std::int64_t>(quotient * (1 + 4 * std::numeric_limits<double>::epsilon()));
}

// Turns a range of the axis into a start and a width in degrees. On the time axis the range is in
// seconds: 0.00025 to 0.0005 at 1000 Hz becomes a start of 90 and a width of 90.
std::pair<double, double> PwaAnalyserTab::windowOfRange(double vs, double ve, bool timeAxis, double f,
                                                        double currentWidth) {
  double start = vs;
  double w = ve - vs;
  if (timeAxis) {
    start = vs * f * 360;
    w = (ve - vs) * f * 360;
  }
  // A width equal to the current one keeps its fraction, such as 360 / 7, so copying an unchanged
  // range does not alter it. Widths of a degree or less are not rounded, because they could become
  // 0.
  if (std::fabs(w) > 1 && w != currentWidth) w = std::round(w);
  // fmod keeps the sign, so 400 becomes 40, while -90 stays as it is and turns into 270 below.
  if (std::fabs(w) > 360) w = std::fmod(w, 360.0);
  // Whole periods (720 degrees and its like) are one period, not a width of
  // 0 that would ask for an endless harmonic.
  if (w <= 0) w += 360;
  return {start, w};
}

// The result is never below 2, even when half the bins is less. With 1024 bins a request of 600
// gives 512 and a request of 0 gives 2; with 2 bins a request of 32 gives 2.
std::int64_t PwaAnalyserTab::clampMaxHarmonics(std::int64_t requested, std::int64_t bins) {
  const std::int64_t half = bins / 2;
  if (requested <= 1) return 2;
  if (half < requested) return std::max<std::int64_t>(half, 2);
  return requested;
}

std::pair<std::uint64_t, double> PwaAnalyserTab::fftRange() const {
  return harmonicsRange(pwaBins_i->get(), maxHarmonics_i->get(), pwaWaveFrequency_i->get());
}

// ---- Page-object operations

void PwaAnalyserTab::bindAnalyser() {
  using T = PwaAnalyserTab;
  // The index has to be set before init, because the plot's boxcar bars build their paths from it.
  pwaPlot_i = std::make_shared<SVGPlotOutPWA>(layout_i.plotKind, id_i + "p0", "svg", id_i, this, context_i,
                                              layout_i.boxcarMarkers);
  pwaPlot_i->setIndex(index());
  pwaPlot_i->init();
  mainPlot_i = pwaPlot_i;
  addChild(pwaPlot_i, {});

  // Three kinds of path follow: unit is a node of the device, local belongs to this tab, and shown
  // is local with the layout's prefix added.
  Pather p;
  p.arg("tab", id_i);
  p.arg("device", context_i->device_i.deviceSerial());
  p.arg("unit", index());
  const std::string unit = p.str(std::string("/$device$/") + layout_i.unitFolder + "/$unit$/");
  const std::string local = localPath("");
  const std::string shown = local + layout_i.localPrefix;
  bindBool<T>(run_i, local + "run", layout_i.runAtStart, &T::onChangeRunSingle);
  bindBool<T>(single_i, local + "single", false, &T::onChangeRunSingle);
  bindString<T>(signal_i, local + "signal", "X", &T::onChangeSignal);
  bindPlain(pwaOscSelect_i, unit + "oscselect", std::int64_t(0));
  bindInt<T>(pwaInputSelect_i, unit + "inputselect", 0, &T::onChangeInputSelect);
  bindBool<T>(pwaEnable_i, unit + "enable", false, &T::onChangeEnable);
  bindBool<T>(pwaSingle_i, unit + "single", false, &T::onChangeSingleTrigger);
  const std::string copy = local + "copyfrom" + layout_i.localPrefix + "range";
  bindBool<T>(copyFromPwaRange_i, copy, false, &T::onCopyFromRange);
  // A press of the button counts once.
  context_i->paths_i.setAutoReset(copy);
  bindBool<T>(startWidthReset_i, local + "startwidthreset", false, &T::onChangeStartWidthReset);
  bindPlain(startLabel_i, shown + "startlabel", std::string("Start Phase (deg)"));
  bindDouble<T>(pwaShift_i, unit + "shift", 0.0, &T::onChangeStartPhase);
  bindDouble<T>(pwaStartTime_i, shown + "starttime", 0.0, &T::onChangeStartTime);
  bindPlain(widthLabel_i, shown + "widthlabel", std::string("Width (deg)"));
  // The width is local to the tab. The unit takes a harmonic instead, and the callbacks translate
  // between the two as 360 / harmonic.
  bindDouble<T>(pwaWidth_i, shown + "widthphase", 360.0, &T::onChangeWidthPhase);
  bindDouble<T>(pwaWidthTime_i, shown + "widthtime", 0.0, &T::onChangeWidthTime);
  bindInt<T>(pwaHarmonic_i, unit + "harmonic", 1, &T::onChangeHarmonic);
  bindDouble<T>(pwaWave_i, unit + "wave", 0.0, &T::onChangeWave);
  bindInt<T>(commensurability_i, local + "commensurability", 0, &T::onChangeCommensurability);
  bindPlain(commensurabilityLed_i, local + "commensurabilityled", std::int64_t(0));
  bindPlain(pwaOverflow_i, shown + "overflow", false);
  bindDouble<T>(pwaWaveFrequency_i, shown + "wavefrequency", 0.0, &T::onChangeWaveFrequency);
  bindPlain(pwaBins_i, local + "pwawavenofpoints", std::int64_t(1024));
  bindInt<T>(pwaTransformation_i, shown + "transformation", 0, &T::onChangeTransformation);
  bindPlain(pwaProgress_i, unit + "progress", 0.0);
  bindDouble<T>(pwaAcquisitionTime_i, unit + "acquisitiontime", 0.0, &T::onChangeAcquisitionTime);
  // For layouts without this text neverFinish_i stays null, so its users test it first.
  if (layout_i.neverFinishText) {
    bindPlain(neverFinish_i, local + "acquisitiontimeinf", std::string("Will never finish"));
  }
  bindPlain(acquisitionLabel_i, shown + "acqtimelabel", std::string("Acq Time (s)"));
  bindPlain(pwaResolution_i, shown + "resolution", 0.0);
  bindInt<T>(maxHarmonics_i, shown + "maxfftharmonics", 32, &T::onChangeMaxFFTHarmonics);
  bindPlain(maxHarmonicsLabel_i, shown + "maxfftharmonicslabel", std::string("Max Harmonics"));
  // A time typed before the wave's frequency is known has no phase to
  // become: it is refused with a word, never dropped in silence.
  const std::weak_ptr<LocalParameterDouble> frequency = pwaWaveFrequency_i;
  for (const std::string& path : {shown + "starttime", shown + "widthtime"}) {
    if (const SubscriptionHandlerPtr handler = context_i->paths_i.findHandler(path)) {
      // The weak pointer keeps the check from prolonging the parameter's life. If the parameter is
      // gone, the value passes unchecked.
      handler->setValueCheck([frequency](const std::string&) {
        const auto known = frequency.lock();
        if (known && known->get() == 0) VQ_THROW(VQAPIException("no wave frequency is known yet; press Run first"));
      });
    }
  }
}

void PwaAnalyserTab::onChildrenConstructed() {
  // A page without a plot-math panel is normal: no lookup, no warning.
  if (context_i->ids_i.has(id_i + "plotmath") && !pwaPlot_i->id().empty()) {
    plotMath_i = detail::bindPlotMathOf(*context_i, id_i);
  }
}

void PwaAnalyserTab::onResize(std::int64_t, std::int64_t) {
  const std::int64_t w = plotAreaWidth();
  const std::int64_t h = std::max(minHeight(), height() - 10);
  for (const auto& child : children()) {
    auto* plot = dynamic_cast<SVGPlotOutPWA*>(child.get());
    if (plot == nullptr || (plot->width() == w && plot->height() == h)) continue;
    // The old size is read before setSize overwrites it, because onResize is told what the plot
    // had before. The plot's own minimum wins over the space the tab offers.
    const std::int64_t oldWidth = plot->width();
    const std::int64_t oldHeight = plot->height();
    plot->setSize(std::max(plot->minWidth(), w), std::max(plot->minHeight(), h));
    plot->onResize(oldWidth, oldHeight);
  }
}

void PwaAnalyserTab::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  {
    // The plot writes its picture in a chunk of its own, into the place this
    // element offers it; in a chunk of its own too, so that it never stands
    // beside the page's element under the same id.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    own << "<div id=\"" << escapeXml(id_i) << "\" class=\"" << layout_i.cssClass << "\"><div id=\""
        << escapeXml(pwaPlot_i->id()) << "\"></div></div>\n";
  }
  writeChildren(chunk, builder);
}

// The plot saves into a subtree of its own, while plot math writes its keys beside those of the
// tab, so new keys here must not collide with them.
void PwaAnalyserTab::saveSettings(boost::property_tree::ptree& tree) {
  HTMLFigureBase::saveSettings(tree);
  tree.put("signal", signal_i->get());
  tree.put(layout_i.transformationKey, pwaTransformation_i->get());
  saveOwnSettings(tree);
  pwaPlot_i->saveSettings(tree.add_child("plot", boost::property_tree::ptree()));
  if (plotMath_i) plotMath_i->saveSettings(tree);
}

// A missing key keeps the current value. A missing plot subtree is replaced by an empty one, so
// the plot's own loading still runs.
void PwaAnalyserTab::loadSettings(const boost::property_tree::ptree& tree, int version) {
  HTMLFigureBase::loadSettings(tree, version);
  signal_i->set(tree.get("signal", signal_i->get()));
  pwaTransformation_i->set(tree.get(layout_i.transformationKey, pwaTransformation_i->get()));
  loadOwnSettings(tree);
  const auto plot = tree.get_child_optional("plot");
  pwaPlot_i->loadSettings(plot ? *plot : boost::property_tree::ptree(), version);
  if (plotMath_i) plotMath_i->loadSettings(tree, version);
}

// ---- Run control

void PwaAnalyserTab::startRun() {
  // Read before the enable is set: afterwards it would be true in every case, and the destructor
  // would never stop the unit.
  startedHere_i = !pwaEnable_i->get();
  pwaEnable_i->set(true);
  running_i = true;
}

// Clearing both flags also tells the destructor that nothing is left to stop.
void PwaAnalyserTab::stopRun() {
  pwaEnable_i->set(false);
  running_i = false;
  startedHere_i = false;
}

void PwaAnalyserTab::applyRunMode() { pwaSingle_i->set(single_i->get()); }

void PwaAnalyserTab::onChangeRunSingle(const std::string& path) {
  // The buttons act once the device told the unit's enable and single: a
  // first report tells the state from before any write of the tab, and would
  // undo a start written before it (the run at start stopped for good, no
  // wave drawn).
  if (!enableReported_i || !singleReported_i) return;
  followRunSingle(path, *run_i, *single_i);
}

void PwaAnalyserTab::onChangeEnable(const std::string& path) {
  // Taken before the flag is set. A first report of a stopped unit must not release the buttons,
  // or a run asked for at start would be lost; later reports of a stop do release them.
  const bool first = !enableReported_i;
  enableReported_i = true;
  if (pwaEnable_i->get()) {
    (pwaSingle_i->get() ? single_i : run_i)->setIfChanged(true);
  } else if (!first) {
    run_i->setIfChanged(false);
    single_i->setIfChanged(false);
  }
  // A unit found stopped starts here when a button (the run at start) asks.
  onChangeRunSingle(path);
}

// When the unit clears its single mode, the page's button is released too. The flag is set first,
// because onChangeRunSingle returns early until both reports have come.
void PwaAnalyserTab::onChangeSingleTrigger(const std::string& path) {
  singleReported_i = true;
  if (!pwaSingle_i->get()) single_i->set(false);
  onChangeRunSingle(path);
}

// ---- Read-outs

void PwaAnalyserTab::onChangeAcquisitionTime(const std::string&) {
  // A time of 2 s shows the progress. In the spectrum views the time is hidden and its inverse
  // shown instead, here 0.5 Hz.
  const double t = pwaAcquisitionTime_i->get();
  // Only infinity is greater than the largest double, so this tests for an acquisition that never
  // ends, and just for layouts that have the text for it.
  const bool endless = neverFinish_i && t > std::numeric_limits<double>::max();
  pwaProgress_i->setHiddenUI(t <= kProgressShownAbove || endless);
  pwaAcquisitionTime_i->setHiddenUI(endless || pwaFrequencyDomain_i);
  if (neverFinish_i) neverFinish_i->setHiddenUI(!endless || pwaFrequencyDomain_i);
  // A time of 0 (none told yet) gives no resolution: the read-out stays
  // empty rather than reading "inf".
  const bool told = t > 0;
  pwaResolution_i->setHiddenUI(!pwaFrequencyDomain_i || !told);
  pwaResolution_i->setIfChanged(told ? 1.0 / t : 0.0);
}

void PwaAnalyserTab::onChangeCommensurability(const std::string&) {
  // A value of 20 leaves the LED at 0, and 21 sets it to 1.
  commensurabilityLed_i->setIfChanged(commensurability_i->get() > kCommensurableAbove ? 1 : 0);
}

// newWave runs even if updateWaveInfo returned early, and after it, so that it finds the new
// frequency and bin count.
void PwaAnalyserTab::onChangeWave(const std::string& path) {
  updateWaveInfo(path);
  newWave();
}

void PwaAnalyserTab::updateWaveInfo(const std::string& path) {
  DAQNodeTree& tree = getDataTree();
  const auto found = tree.find(path);
  if (found == tree.end()) return;
  const auto node = std::dynamic_pointer_cast<vqData<vqPwaWave>>(found->second);
  if (!node) return;
  const bool none = node->empty() || node->latestChunk().samples.empty();
  // Such layouts keep the values of the last wave that had samples. The others take the values of
  // a default wave, which clears what the old one left.
  if (none && !layout_i.emptyWaveResets) return;
  const vqPwaWave empty;
  // Of the latest chunk the newest sample counts; older ones in it are passed over.
  const vqPwaWave& wave = none ? empty : node->latestChunk().samples.back();
  commensurability_i->setIfChanged(wave.commensurable);
  pwaOverflow_i->setIfChanged(wave.overflow != 0);
  pwaWaveFrequency_i->setIfChanged(wave.frequency);
  pwaBins_i->setIfChanged(static_cast<std::int64_t>(wave.bins.size()));
}

// ---- The display

void PwaAnalyserTab::writeDisplay() {
  // Starting from the plot's present display keeps whatever is not set below.
  SVGPlotOutPWA::Display display = pwaPlot_i->display();
  display.spectrum = pwaFrequencyDomain_i;
  display.timeAxis = pwaTimeAxis_i;
  display.harmonicAxis = pwaHarmonicAxis_i;
  display.maxHarmonics = static_cast<std::int32_t>(maxHarmonics_i->get());
  pwaPlot_i->setDisplay(display);
}

void PwaAnalyserTab::setHorizontalFullRange(double from, double to) {
  pwaPlot_i->xLimit().updateFullRangeIfChanged(from, to);
}

// In seconds. A shift of 90 and a width of 180 degrees at 50 Hz give 0.005 to 0.015. With no
// frequency known, 0 to 1 stands in and avoids a division by 0.
std::pair<double, double> PwaAnalyserTab::timeRange() const {
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) return {0, 1};
  const double start = pwaShift_i->get() / 360 / F;
  return {start, start + pwaWidth_i->get() / 360 / F};
}

// In the units of the axis shown: a harmonic number or a frequency in Hz. Without a positive
// frequency the end would be 0 and the axis empty, so 1 is used.
double PwaAnalyserTab::spectrumEnd() const {
  const auto range = fftRange();
  if (pwaHarmonicAxis_i) return double(range.first);
  return pwaWaveFrequency_i->get() > 0 ? range.second : 1.0;
}

// The limit and the plot's scaling parameter each hold the mode, so both are set to keep them in
// step.
void PwaAnalyserTab::resetHorizontalScaling() {
  Limit& x = pwaPlot_i->xLimit();
  if (x.scaling() != 0) x.setAutoScaling(0);
  pwaPlot_i->parameter(SVGPlotBase::kScalingX)->set(std::int64_t(0));
}

void PwaAnalyserTab::onChangeSignal(const std::string&) {
  std::vector<std::string> items;
  const std::string& text = signal_i->get();
  // Splitting an empty text gives one empty item, so a layout with emptySignalDraws still gets a
  // wave, and the others get an empty list. Of several items, as in "X,Y", only the first is
  // drawn.
  if (!text.empty() || layout_i.emptySignalDraws) {
    boost::algorithm::split(items, text, [](char c) { return c == ','; });
  }
  Pather p;
  p.arg("device", context_i->device_i.deviceSerial());
  p.arg("tab", id_i);
  p.arg("index", index());
  PathSignalList_t list;
  if (!items.empty()) {
    list.push_back(
        PathSignalPair(p.str(std::string("/$device$/") + layout_i.unitFolder + "/$index$/wave"), items.front()));
  }
  pwaPlot_i->setWaveList(list);
  writeDisplay();
}

void PwaAnalyserTab::onChangeTransformation(const std::string&) {
  const std::int64_t t = pwaTransformation_i->get();
  // 1 is the time view, 2 the frequency view, 3 the harmonic view, and other values the phase
  // view. The flags come first because writeDisplay, spectrumEnd and the callbacks set off below
  // read them.
  pwaFrequencyDomain_i = t == 2 || t == 3;
  pwaTimeAxis_i = t == 1;
  pwaHarmonicAxis_i = t == 3;
  writeDisplay();
  const bool spectrum = pwaFrequencyDomain_i;
  pwaWidth_i->setReadOnlyUI(spectrum);
  copyFromPwaRange_i->setReadOnlyUI(spectrum);
  setSpectrumReadOnly(spectrum);
  acquisitionLabel_i->setIfChanged(spectrum ? "Resolution (Hz)" : "Acq Time (s)");
  maxHarmonics_i->setHiddenUI(!spectrum);
  maxHarmonicsLabel_i->setHiddenUI(!spectrum);
  startLabel_i->setIfChanged(pwaTimeAxis_i ? "Start Time (s)" : "Start Phase (deg)");
  widthLabel_i->setIfChanged(pwaTimeAxis_i ? "Width (s)" : "Width (deg)");
  pwaStartTime_i->setHiddenUI(!pwaTimeAxis_i);
  pwaWidthTime_i->setHiddenUI(!pwaTimeAxis_i);
  pwaShift_i->setHiddenUI(pwaTimeAxis_i);
  pwaWidth_i->setHiddenUI(pwaTimeAxis_i);
  // Which of the time, resolution and endless fields is shown depends on the view, so this is
  // worked out again although the time has not changed.
  onChangeAcquisitionTime(std::string());

  // The horizontal limit is edited as a copy and put back in one step, so the plot never holds the
  // new unit with the old range. The vertical one is a reference and changes at once.
  Limit axis = pwaPlot_i->xLimit();
  Limit& vertical = pwaPlot_i->yLimit();
  const auto verticalMapping = [&](std::int32_t mapping) {
    if (vertical.mapping() != mapping) {
      vertical.setMapping(mapping);
      vertical.notifyChange();
    }
    // Set even when the limit already had the mapping, so that the plot's parameter agrees with
    // it.
    pwaPlot_i->parameter(SVGPlotBase::kMappingY)->set(std::int64_t(mapping));
  };
  if (spectrum) {
    // The spectrum views use the whole period. Once the device has told its harmonic, this also
    // sets the harmonic to 1 through onChangeWidthPhase.
    pwaWidth_i->setIfChanged(360.0);
    verticalMapping(1);
    axis.setAlignment(0);
    applyRow(axis, t == 3 ? kHarmonicAxis : kFrequencyAxis);
    axis.fullRange(0, spectrumEnd());
  } else if (t == 1) {
    verticalMapping(0);
    axis.setAlignment(1);
    applyRow(axis, kTimeAxis);
    const auto window = timeRange();
    axis.fullRange(window.first, window.second);
    updateTimesFromPhase();
  } else {
    verticalMapping(0);
    axis.setAlignment(1);
    applyRow(axis, kPhaseAxis);
    // A shift of 90 and a width of 120 give an axis from 90 to 210 degrees.
    axis.fullRange(pwaShift_i->get(), pwaShift_i->get() + pwaWidth_i->get());
  }
  axis.notifyChange();
  pwaPlot_i->xLimit().updateFrom(axis);
  // A zoomed range in the old unit means nothing in the new one.
  resetHorizontalScaling();
  refreshPlots();
}

void PwaAnalyserTab::onChangeMaxFFTHarmonics(const std::string&) {
  // A count beyond a 32-bit integer is refused before anything changed.
  (void)boost::numeric_cast<int>(pwaBins_i->get() / 2);
  const std::int64_t requested = maxHarmonics_i->get();
  // Bounded once and used at once: a parameter's own change made while its
  // path is announced is not announced again, and with fewer than four
  // points the two bounds would chase each other.
  const std::int64_t m = clampMaxHarmonics(requested, pwaBins_i->get());
  if (requested <= 1) {
    maxHarmonics_i->set(m);
  } else {
    maxHarmonics_i->setIfChanged(m);
  }
  writeDisplay();
  // harmonicsRange takes the maximum less one: 32 at 1 kHz with 1024 bins ends the frequency axis
  // at 31 kHz.
  setHorizontalFullRange(0, spectrumEnd());
}

// The phase view needs nothing here, since degrees do not depend on the frequency. In the time
// view a frequency of 0 keeps the last range and times.
void PwaAnalyserTab::onChangeWaveFrequency(const std::string&) {
  const double F = pwaWaveFrequency_i->get();
  if (pwaFrequencyDomain_i) {
    setHorizontalFullRange(0, spectrumEnd());
  } else if (pwaTimeAxis_i) {
    if (F == 0) return;
    const auto window = timeRange();
    setHorizontalFullRange(window.first, window.second);
    updateTimesFromPhase();
  }
}

// ---- The analysed window

void PwaAnalyserTab::onChangeHarmonic(const std::string&) {
  // Set before the width, because the width's callback tests it. The width given here leads back
  // to the same harmonic, so nothing is written to the device in return.
  harmonicReported_i = true;
  const std::int64_t h = pwaHarmonic_i->get();
  // Harmonic 3 gives 120 degrees. A harmonic of 0 or less has no width, and the old one stays.
  if (h > 0) pwaWidth_i->setIfChanged(360.0 / double(h));
}

void PwaAnalyserTab::onChangeWidthPhase(const std::string&) {
  // Only a width the user gives writes the harmonic: the tab's first width
  // comes before the device told its harmonic, and the device's own
  // harmonic gives the width it already has.
  if (harmonicReported_i) {
    const std::int64_t h = pwaHarmonic_i->get();
    // A typed 100 at harmonic 1 asks for 3, whose change then sets the width to 120. Typed at
    // harmonic 3 it asks for nothing new, and the branch below sets 120.
    const std::int64_t wanted = harmonicOfWidth(pwaWidth_i->get());
    if (wanted != h) {
      pwaHarmonic_i->set(wanted);
    } else if (h > 0) {
      // The harmonic stays, so no echo snaps the width: it snaps here.
      pwaWidth_i->setIfChanged(360.0 / double(h));
    }
  }
  if (pwaTimeAxis_i) {
    updateTimesFromPhase();
  } else if (!pwaFrequencyDomain_i) {
    pwaPlot_i->xLimit().fullRange(pwaShift_i->get(), pwaShift_i->get() + pwaWidth_i->get());
  }
}

void PwaAnalyserTab::updateTimesFromPhase() {
  const double F = pwaWaveFrequency_i->get();
  // NaN marks a time that is not known. The callbacks of both time fields ignore it, so it is
  // never turned into a phase.
  if (F == 0) {
    pwaStartTime_i->setIfChanged(kNaN);
    pwaWidthTime_i->setIfChanged(kNaN);
    return;
  }
  pwaStartTime_i->setIfChanged(pwaShift_i->get() / 360 / F);
  pwaWidthTime_i->setIfChanged(pwaWidth_i->get() / 360 / F);
}

void PwaAnalyserTab::onChangeStartPhase(const std::string&) {
  // The spectrum's range does not depend on where the window starts.
  if (pwaFrequencyDomain_i) return;
  if (pwaTimeAxis_i) {
    const auto window = timeRange();
    setHorizontalFullRange(window.first, window.second);
    updateTimesFromPhase();
  } else {
    pwaPlot_i->xLimit().fullRange(pwaShift_i->get(), pwaShift_i->get() + pwaWidth_i->get());
  }
}

void PwaAnalyserTab::onChangeStartTime(const std::string&) {
  const double st = pwaStartTime_i->get();
  if (std::isnan(st)) return;
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) {
    pwaStartTime_i->setIfChanged(kNaN);
  } else if (pwaTimeAxis_i) {
    // 0.005 s at 50 Hz becomes 90 degrees. The shift's own callback then updates the axis and the
    // times.
    pwaShift_i->setIfChanged(st * 360 * F);
  }
}

void PwaAnalyserTab::onChangeWidthTime(const std::string&) {
  const double wt = pwaWidthTime_i->get();
  if (std::isnan(wt)) return;
  const double F = pwaWaveFrequency_i->get();
  if (F == 0) {
    pwaWidthTime_i->setIfChanged(kNaN);
  } else if (pwaTimeAxis_i) {
    // The time passes through the harmonic and may snap: 0.007 s at 50 Hz is 126 degrees, which
    // gives harmonic 2, so 180 degrees or 0.01 s.
    pwaWidth_i->setIfChanged(wt * 360 * F);
  }
}

void PwaAnalyserTab::onChangeStartWidthReset(const std::string&) {
  // The button going back to false is also announced and must do nothing.
  if (!startWidthReset_i->get()) return;
  pwaShift_i->setIfChanged(0.0);
  pwaWidth_i->setIfChanged(360.0);
}

void PwaAnalyserTab::onCopyFromRange(const std::string&) {
  if (!copyFromPwaRange_i->get()) return;
  if (pwaFrequencyDomain_i) return;
  const Limit& x = pwaPlot_i->xLimit();
  // Worked out before the setters below, because they move the range it is read from. A view from
  // 30 to 120 degrees gives a start of 30 and a width of 90, and so harmonic 4.
  const auto window = windowOfRange(x.pStart(), x.pEnd(), pwaTimeAxis_i, copyFrequency(), pwaWidth_i->get());
  pwaWidth_i->setIfChanged(window.second);
  pwaShift_i->setIfChanged(window.first);
  resetHorizontalScaling();
  if (pwaTimeAxis_i) updateTimesFromPhase();
}

}  // namespace impl
}  // namespace norvex
