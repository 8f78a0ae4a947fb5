/*
 * Runs one PLL tab: it binds the loop settings of one PLL on the device and the inputs and results
 * of its advisor module to page parameters, and draws the advised response as an amplitude plot
 * above a phase plot. The constructor gives the parameters start values. init then registers the
 * module, subscribes the parameters to their paths and builds the plots, so whatever touches the
 * plots needs init first. From there, work is driven by change handlers, which convert between
 * time constant and bandwidth, lock or unlock fields and copy settings between device and advisor.
 * Zooming and panning act on both plots together, so they share one frequency axis.
 */
#include "detail/HTMLTabPll.hpp"

#include "DemodulatorFilter.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "PlotExport.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "SubscriptionHandlers.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "detail/SharedFrequencyAxis.hpp"

#include <boost/lexical_cast.hpp>

#include <algorithm>

namespace norvex {
namespace impl {
namespace {

// Covers parameters built from a context and one start value. bwTc_i needs a third argument and
// result_i takes no value, so those two call make_shared themselves.
template <typename Parameter, typename Value>
std::shared_ptr<Parameter> make(SessionContext* context, const Value& value) {
  return std::make_shared<Parameter>(context, value);
}

}  // namespace

// These are only start values, with no path attached yet. The plots and the module accessor are
// still null when the constructor returns, as init creates them.
HTMLTabPll::HTMLTabPll(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                       SessionContext* context)
    : HTMLFigureBase("Bode", id, valueFormat, parentId, context),
      statusFlags_i(make<LocalParameterInt>(context, 0)),
      manualCoeff_i(make<LocalParameterBool>(context, false)),
      // Muted until the first device time constant is shown, so the start
      // value never reaches the device.
      bwTc_i(std::make_shared<LocalParameterDouble>(context, 1000.0, true)),
      qbwLabel_i(make<LocalParameterString>(context, std::string())),
      locked_i(make<LocalParameterBool>(context, false)),
      toAdvisor_i(make<LocalParameterBool>(context, false)),
      toDevice_i(make<LocalParameterBool>(context, false)),
      enable_i(make<LocalParameterBool>(context, false)),
      rate_i(make<LocalParameterDouble>(context, 1000.0)),
      center_i(make<LocalParameterDouble>(context, 200000.0)),
      zero_i(make<LocalParameterBool>(context, false)),
      limitUpper_i(make<LocalParameterDouble>(context, 2000.0)),
      limitLower_i(make<LocalParameterDouble>(context, -2000.0)),
      p_i(make<LocalParameterDouble>(context, -4.0)),
      i_i(make<LocalParameterDouble>(context, 0.0)),
      d_i(make<LocalParameterDouble>(context, 0.0)),
      demodSelect_i(make<LocalParameterInt>(context, 0)),
      oscSelect_i(make<LocalParameterInt>(context, 0)),
      order_i(make<LocalParameterInt>(context, 1)),
      timeconstant_i(make<LocalParameterDouble>(context, 1e-6)),
      autoBw_i(make<LocalParameterBool>(context, true)),
      lowBw_i(make<LocalParameterBool>(context, false)),
      autoCoeff_i(make<LocalParameterBool>(context, false)),
      setpoint_i(make<LocalParameterDouble>(context, 10000000.0)),
      pidShift_i(make<LocalParameterDouble>(context, 0.0)),
      advisorP_i(make<LocalParameterDouble>(context, -1.0)),
      advisorI_i(make<LocalParameterDouble>(context, 0.0)),
      advisorD_i(make<LocalParameterDouble>(context, 0.0)),
      advisorTargetBw_i(make<LocalParameterDouble>(context, 1000.0)),
      advisorDemodBw_i(make<LocalParameterDouble>(context, 1000.0)),
      advisorCenter_i(make<LocalParameterDouble>(context, 10000000.0)),
      advisorQ_i(make<LocalParameterDouble>(context, 1000.0)),
      advisorOrder_i(make<LocalParameterInt>(context, 4)),
      advisorRate_i(make<LocalParameterDouble>(context, 0.0)),
      advisorPllBw_i(make<LocalParameterDouble>(context, 0.0)),
      advisorPm_i(make<LocalParameterDouble>(context, 0.0)),
      advisorPmFreq_i(make<LocalParameterDouble>(context, 0.0)),
      advisorStable_i(make<LocalParameterBool>(context, false)),
      advisorCalculate_i(make<LocalParameterInt>(context, 0)),
      advisorTargetFail_i(make<LocalParameterBool>(context, false)),
      advisorMode_i(make<LocalParameterInt>(context, 0)),
      result_i(std::make_shared<LocalCallbackProxy>(context)),
      zoominx_i(make<LocalParameterInt>(context, 0)),
      homex_i(make<LocalParameterInt>(context, 0)),
      zoomoutx_i(make<LocalParameterInt>(context, 0)),
      scalingx_i(make<LocalParameterInt>(context, 0)),
      mappingx_i(make<LocalParameterInt>(context, 1)),
      cursormodex_i(make<LocalParameterInt>(context, 1)) {}

// The accessor is null if init never ran, and then there is no advisor to stop.
HTMLTabPll::~HTMLTabPll() {
  // A closed tab's advisor stops, so the session drops it and a tab of the
  // same id can register again.
  if (!moduleAccessor_i) return;
  // An exception that left a destructor would end the program, so a failed stop is only logged.
  try {
    moduleAccessor_i->stop();
  } catch (const std::exception& e) {
    VQLOG(warning) << "Stopping the PLL advisor of " << id_i << " failed: " << e.what();
  }
}

// The order of steps matters here: the module is registered before its paths are subscribed, and
// the plots are built after that because they take the module accessor. The wave lists come last
// because they are set on the finished plots.
void HTMLTabPll::init() {
  using T = HTMLTabPll;
  // The names between dollar signs in the patterns below are filled in from these arguments. For
  // PLL 1, "/local/$tab$/$pll$/homex" on a tab with id "t" becomes "/local/t/1/homex".
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  pather.arg<unsigned long>("pll", index());
  const auto p = [&](const char* pattern) { return pather.str(pattern); };
  // Parameters subscribed with this empty callback trigger no code in this class when they change.
  // Their values are read when a handler needs them.
  const LocalCallback none;

  subscribe<T>(zoominx_i, p("/local/$tab$/$pll$/zoominx"), &T::onChangeXZoomIn);
  subscribe<T>(homex_i, p("/local/$tab$/$pll$/homex"), &T::onChangeXZoomHome);
  subscribe<T>(zoomoutx_i, p("/local/$tab$/$pll$/zoomoutx"), &T::onChangeXZoomOut);
  subscribe<T>(scalingx_i, p("/local/$tab$/$pll$/scalingx"), &T::onChangeXScaling);
  subscribe<T>(mappingx_i, p("/local/$tab$/$pll$/mappingx"), &T::onChangeXMapping);
  subscribe<T>(cursormodex_i, p("/local/$tab$/$pll$/cursormodex"), &T::onChangeXCursorMode);
  subscribe<T>(statusFlags_i, p("/$device$/status/flags/binary"), &T::onChangeStatusFlags);

  // Module paths have handlers only once the module is registered.
  modulePath_i = p("/module/$tab$$pll$/pllAdvisor");
  // The path joins tab id and PLL index, such as "/module/t1/pllAdvisor" for tab "t" and PLL 1, so
  // tabs with different ids get advisors of their own.
  moduleAccessor_i = std::make_shared<ModuleAccessorBase>(*context_i, modulePath_i);
  context_i->modules_i.registerModule(moduleAccessor_i);

  subscribe<T>(manualCoeff_i, p("/local/$tab$/$pll$/manualcoeff"), &T::onChangeManualCoeff);
  subscribe<T>(bwTc_i, p("/local/$tab$/$pll$/bwtc"), &T::onChangeBwTc);
  subscribe(qbwLabel_i, p("/local/$tab$/$pll$/qbwlabel"), none);
  subscribe(locked_i, p("/local/$tab$/$pll$/locked"), none);
  // The transfer buttons act once per press: the value falls back to false
  // at the next update, which the page then shows (a value set back within
  // its own change would not reach the page).
  subscribe<T>(toAdvisor_i, p("/local/$tab$/$pll$/toadvisor"), &T::onChangeToAdvisor);
  context_i->paths_i.setAutoReset(p("/local/$tab$/$pll$/toadvisor"));
  subscribe<T>(toDevice_i, p("/local/$tab$/$pll$/todevice"), &T::onChangeToDevice);
  context_i->paths_i.setAutoReset(p("/local/$tab$/$pll$/todevice"));
  subscribe(enable_i, p("/$device$/plls/$pll$/enable"), none);
  subscribe(rate_i, p("/$device$/plls/$pll$/rate"), none);
  subscribe(center_i, p("/$device$/plls/$pll$/center"), none);
  subscribe<T>(zero_i, p("/local/$tab$/$pll$/zero"), &T::onChangeCenterZero);
  subscribe(limitUpper_i, p("/$device$/plls/$pll$/limitupper"), none);
  subscribe(limitLower_i, p("/$device$/plls/$pll$/limitlower"), none);
  subscribe(p_i, p("/$device$/plls/$pll$/p"), none);
  subscribe(i_i, p("/$device$/plls/$pll$/i"), none);
  subscribe(d_i, p("/$device$/plls/$pll$/d"), none);
  dLimitTc_i = make<LocalParameterDouble>(context_i, 0.0);
  subscribe(dLimitTc_i, p("/$device$/plls/$pll$/dlimittimeconstant"), none);
  subscribe(demodSelect_i, p("/$device$/plls/$pll$/demodselect"), none);
  subscribe(oscSelect_i, p("/$device$/plls/$pll$/oscselect"), none);
  subscribe<T>(order_i, p("/$device$/plls/$pll$/order"), &T::onChangePllOrder);
  subscribe<T>(timeconstant_i, p("/$device$/plls/$pll$/timeconstant"), &T::onChangePllTimeconstant);
  subscribe<T>(autoBw_i, p("/$device$/plls/$pll$/autobw"), &T::onChangeAutoBw);
  subscribe(lowBw_i, p("/$device$/plls/$pll$/lowbw"), none);
  subscribe<T>(autoCoeff_i, p("/$device$/plls/$pll$/autocoeff"), &T::onChangeAutoCoeff);
  subscribe(setpoint_i, p("/$device$/plls/$pll$/setpoint"), none);
  // The shift is read from the pids branch under the same index as the PLL. onChangeCenterZero
  // adds it to the center frequency.
  subscribe(pidShift_i, p("/$device$/pids/$pll$/shift"), none);

  const std::string m = modulePath_i + "/";
  subscribe(advisorP_i, m + "p", none);
  subscribe(advisorI_i, m + "i", none);
  subscribe(advisorD_i, m + "d", none);
  subscribe(advisorTargetBw_i, m + "targetbw", none);
  subscribe(advisorDemodBw_i, m + "demodbw", none);
  subscribe(advisorCenter_i, m + "center", none);
  subscribe(advisorQ_i, m + "q", none);
  subscribe(advisorOrder_i, m + "order", none);
  // The advisor's model has a filter for orders 1 to 8 only: another order
  // typed on the page is refused before the advisor computes with it.
  if (const SubscriptionHandlerPtr order = context_i->paths_i.findHandler(m + "order")) {
    // The check throws for a number such as 0 or 9, while 1 and 8 pass. Text such as "abc" returns
    // without an error, because turning it down is left to the handler.
    order->setValueCheck([](const std::string& value) {
      std::int64_t typed = 0;
      try {
        typed = textToInt(value);
      } catch (const boost::bad_lexical_cast&) {
        return;  // the handler ignores text that is no integer
      }
      if (typed < 1 || typed > 8) VQ_THROW(VQAPIException("Illegal order for demodulator."));
    });
  }
  subscribe(advisorRate_i, m + "rate", none);
  subscribe(advisorPllBw_i, m + "pllbw", none);
  subscribe(advisorPm_i, m + "pm", none);
  subscribe(advisorPmFreq_i, m + "pmfreq", none);
  subscribe(advisorStable_i, m + "stable", none);
  subscribe(advisorCalculate_i, m + "calculate", none);
  subscribe(advisorTargetFail_i, m + "targetfail", none);
  subscribe<T>(advisorMode_i, m + "mode", &T::onChangeMode);
  // This is the same path that setBodeWaves gives to both plots, so a new advisor result reaches
  // onChangeResult and marks their curves for redrawing.
  subscribe<T>(result_i, m + "bode", &T::onChangeResult);

  if (moduleAccessor_i->stopped()) moduleAccessor_i->start();
  moduleAccessor_i->execute();

  const std::string figure = id_i;
  // The last argument is what tells the two plots apart: true for amplitude, false for phase. Both
  // get this tab as their figure, which is how their zoom and pan actions can be applied to the
  // pair.
  amplitudePlot_i = std::make_shared<SVGPlotBode>(p("$tab$pamp$pll$"), "svg", figure, this, context_i,
                                                  moduleAccessor_i.get(), index(), true);
  amplitudePlot_i->init();
  phasePlot_i = std::make_shared<SVGPlotBode>(p("$tab$pphase$pll$"), "svg", figure, this, context_i,
                                              moduleAccessor_i.get(), index(), false);
  phasePlot_i->init();
  addChild(amplitudePlot_i);
  addChild(phasePlot_i);
  setBodeWaves();
}

void HTMLTabPll::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on HTMLTabPll. This is usually not needed.";
  invalidate();
}

// The inner block ends before the children write, so the HTMLData wrapper for the tab's own
// element is destroyed by then. The two empty div elements carry the plot ids and are the places
// the plots fill.
void HTMLTabPll::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  {
    // Each plot writes its picture in a chunk of its own, into the place
    // this element offers it. The element too: inside the page's markup it
    // would stand beside the page's element of the tab's id instead of
    // taking its place.
    ResponseChunk& own = builder.createResponseChunk();
    HTMLData data(own, id_i, "replace", true);
    own << "<div id=\"" << escapeXml(id_i) << "\" class=\"vq-figure\"><div id=\"" << escapeXml(amplitudePlot_i->id())
        << "\"></div><div id=\"" << escapeXml(phasePlot_i->id()) << "\"></div></div>\n";
  }
  writeChildren(chunk, builder);
}

void HTMLTabPll::onResize(std::int64_t previousWidth, std::int64_t previousHeight) {
  // Past the figure base on purpose: the tab sizes its two plots itself below.
  HTMLObjectBase::onResize(previousWidth, previousHeight);  // NOLINT(bugprone-parent-virtual-call)
  // The plot takes what the control panel beside it leaves.
  const std::int64_t width = plotAreaWidth();
  // Both plots get the same base height, and the phase plot below adds room for the x axis and its
  // label. If the control took 40, the axis space 20 and the label 20, a height of 690 would give
  // (690 - 40 - 20 - 10 - 20) / 2 = 300 for amplitude and 340 for phase. Their sum of 640 is the
  // full height less the control and the margin of 10. In a low window minHeight() takes over and
  // the sum can exceed the space.
  const std::int64_t amplitude = std::max<std::int64_t>(
      (height_i - svgLayout::figureControlHeight() - svgLayout::xAxisSpace() - 10 - svgLayout::xAxisLabelHeight()) / 2,
      minHeight());
  const std::int64_t phase = amplitude + svgLayout::xAxisLabelHeight() + svgLayout::xAxisSpace();
  const std::pair<SVGPlotBode*, std::int64_t> targets[] = {{amplitudePlot_i.get(), amplitude},
                                                           {phasePlot_i.get(), phase}};
  for (const auto& target : targets) {
    SVGPlotBode& plot = *target.first;
    // A plot that already has its target size is left alone, which spares it a resize.
    if (plot.width() == width && plot.height() == target.second) continue;
    const std::int64_t oldWidth = plot.width();
    const std::int64_t oldHeight = plot.height();
    // The new size is stored before onResize runs, so the plot sees its new size in its own fields
    // and the old one in the arguments.
    plot.setSize(std::max(plot.minWidth(), width), std::max(plot.minHeight(), target.second));
    plot.onResize(oldWidth, oldHeight);
  }
}

// ---- Settings and export

void HTMLTabPll::saveSettings(boost::property_tree::ptree& node) {
  // put_child returns a reference to the node it has just inserted, so each plot writes straight
  // into the tree that the caller stores. The keys must match those read in loadSettings.
  HTMLFigureBase::saveSettings(node);
  node.put("advancedMode", manualCoeff_i->get());
  amplitudePlot_i->saveSettings(node.put_child("gainPlot", boost::property_tree::ptree()));
  phasePlot_i->saveSettings(node.put_child("phasePlot", boost::property_tree::ptree()));
}

// Needs init to have run, since the plots are used here. A missing "advancedMode" keeps the
// current value, and a missing plot node leaves that plot's settings as they are.
void HTMLTabPll::loadSettings(const boost::property_tree::ptree& node, int version) {
  HTMLFigureBase::loadSettings(node, version);
  manualCoeff_i->set(node.get<bool>("advancedMode", manualCoeff_i->get()));
  if (const auto gain = node.get_child_optional("gainPlot")) amplitudePlot_i->loadSettings(*gain, version);
  if (const auto phase = node.get_child_optional("phasePlot")) phasePlot_i->loadSettings(*phase, version);
  // Set again after the plots have loaded, so that the curves come from this tab's own module path
  // whatever the stored settings held.
  setBodeWaves();
}

// Extension and name are passed on by reference for the header writer to fill in. The amplitude
// data comes first in the stream and the phase data follows.
void HTMLTabPll::saveData(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeTextHeader(figureName_i, id_i, *context_i, out, extension, name);
  plotExport::writeTextData(*amplitudePlot_i, out);
  plotExport::writeTextData(*phasePlot_i, out);
}

void HTMLTabPll::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeFigureFile(phasePlot_i.get(), *amplitudePlot_i, figureName_i, id_i, *context_i, out, extension,
                              name);
}

// Both plots read the same advisor response and differ only in the signal they pick from it, "R"
// or "Theta". mainPlot_i is moved to each plot before its list is set, and stays on the phase plot
// afterwards.
void HTMLTabPll::setBodeWaves() {
  const std::string response = modulePath_i + "/bode";
  mainPlot_i = amplitudePlot_i;
  PathSignalList_t amplitude{PathSignalPair(response, "R")};
  amplitudePlot_i->setWaveList(amplitude);
  mainPlot_i = phasePlot_i;
  PathSignalList_t phase{PathSignalPair(response, "Theta")};
  phasePlot_i->setWaveList(phase);
}

// ---- Loop settings

void HTMLTabPll::onChangeStatusFlags(const std::string&) {
  const auto flags = static_cast<std::uint64_t>(statusFlags_i->get());
  // Each PLL has its lock flag at bit 20 plus its index. For PLL 1 that is bit 21, so flags of
  // 0x200000 show PLL 1 as locked and PLL 0 as not locked. The test against 64 comes first because
  // shifting a 64-bit value by 64 or more is undefined in C++.
  const unsigned bit = 20 + static_cast<unsigned>(index());
  locked_i->setIfChanged(bit < 64 && ((flags >> bit) & 1u) != 0);
}

// The label names the quantity that goes with the advisor mode. A mode other than 0 or 1 keeps the
// label shown before.
void HTMLTabPll::onChangeMode(const std::string&) {
  switch (advisorMode_i->get()) {
    case 0: qbwLabel_i->setIfChanged("Bandwidth (Hz)"); break;
    case 1: qbwLabel_i->setIfChanged("Q"); break;
    default: break;
  }
}

// Callers ask this before they build a DemodulatorFilter. The test is made on the signed value,
// because the cast to unsigned that follows would turn -1 into a huge order.
bool HTMLTabPll::convertible() const {
  // An order outside 1 to 8 has no filter: the values stay as they are.
  if (order_i->get() >= 1 && order_i->get() <= 8) return true;
  VQLOG(warning) << "PLL tab " << id_i << ": Illegal order for demodulator.";
  return false;
}

// Shows the device's time constant as a 3 dB bandwidth for the current order. onChangeBwTc is the
// way back, so a change on either side updates the other, and setIfChanged keeps equal values from
// setting off another round.
void HTMLTabPll::onChangePllTimeconstant(const std::string&) {
  if (!convertible()) return;
  const DemodulatorFilter filter(static_cast<std::uint64_t>(order_i->get()));
  // A time constant of zero or below is converted as 1e-15, so the filter is given a positive
  // number.
  bwTc_i->setIfChanged(filter.tc2bw3dB(std::max(timeconstant_i->get(), 1e-15)));
}

// The time constant stays as it is when the order changes. The bandwidth it stands for depends on
// the order, so it is worked out again at the end.
void HTMLTabPll::onChangePllOrder(const std::string& path) {
  // The advisor refuses an order without a filter as well.
  if (!convertible()) return;
  advisorOrder_i->setIfChanged(order_i->get());
  onChangePllTimeconstant(path);
}

// Turns a bandwidth typed on the page into the time constant that the device takes. Nothing is
// written while the order has no filter.
void HTMLTabPll::onChangeBwTc(const std::string&) {
  if (!convertible()) return;
  const DemodulatorFilter filter(static_cast<std::uint64_t>(order_i->get()));
  timeconstant_i->setIfChanged(filter.bw3dB2tc(std::max(bwTc_i->get(), 1e-15)));
}

void HTMLTabPll::onChangeAutoCoeff(const std::string&) { updateReadOnlyState(); }
void HTMLTabPll::onChangeAutoBw(const std::string&) { updateReadOnlyState(); }
void HTMLTabPll::onChangeManualCoeff(const std::string&) { updateReadOnlyState(); }

// Works out every lock from the three switches afresh, so it gives the same result whichever of
// them changed. With manual mode on and only autoCoeff_i set, the gains and the rate are locked
// but the bandwidth and the limits stay open. Setting autoBw_i as well locks those too. With
// manual mode off the limits can still be edited, unless both automatic switches are on.
void HTMLTabPll::updateReadOnlyState() {
  const bool manual = manualCoeff_i->get();
  const bool coefficients = autoCoeff_i->get();
  const bool both = autoBw_i->get() && coefficients;
  for (const auto& device : {p_i, i_i, d_i, dLimitTc_i, rate_i}) device->setReadOnlyUI(!manual || coefficients);
  for (const auto& advisor : {advisorP_i, advisorI_i, advisorD_i, advisorRate_i}) advisor->setReadOnlyUI(!manual);
  order_i->setReadOnlyUI(!manual);
  advisorDemodBw_i->setReadOnlyUI(!manual);
  advisorOrder_i->setReadOnlyUI(!manual);
  bwTc_i->setReadOnlyUI(!manual || both);
  limitUpper_i->setReadOnlyUI(both);
  limitLower_i->setReadOnlyUI(both);
}

void HTMLTabPll::onChangeCenterZero(const std::string&) {
  // Moves the center by the present shift: 200000 with a shift of 150 becomes 200150. Switching
  // zero_i off changes nothing, so the old center is not restored.
  if (zero_i->get()) center_i->set(center_i->get() + pidShift_i->get());
}

// ---- Transfers

void HTMLTabPll::onChangeToDevice(const std::string&) {
  if (!toDevice_i->get()) return;
  // The advised bandwidth is for the advised order, and the conversion is
  // checked before anything is written: a bad order changes nothing.
  double timeConstant = 0;
  try {
    timeConstant = DemodulatorFilter(static_cast<std::uint64_t>(advisorOrder_i->get()))
                       .bw3dB2tc(std::max(advisorDemodBw_i->get(), 1e-15));
  } catch (const VQException& e) {
    VQLOG(warning) << "PLL tab " << id_i << ": " << e.what();
    return;
  }
  // The automatic modes go off before the values are written, and the handlers of the first two
  // unlock the matching fields if manual mode is on.
  autoCoeff_i->setIfChanged(false);
  autoBw_i->setIfChanged(false);
  lowBw_i->setIfChanged(false);
  rate_i->set(advisorRate_i->get());
  p_i->set(advisorP_i->get());
  i_i->set(advisorI_i->get());
  d_i->set(advisorD_i->get());
  timeconstant_i->set(timeConstant);
  // Once the order is written, its handler works out the shown bandwidth from the new time
  // constant and the new order together.
  order_i->set(advisorOrder_i->get());
}

// The reverse of onChangeToDevice. The advisor takes a bandwidth where the device has a time
// constant, so the value is converted with the device's order, and a failed conversion leaves the
// advisor's inputs untouched.
void HTMLTabPll::onChangeToAdvisor(const std::string&) {
  if (!toAdvisor_i->get()) return;
  double bandwidth = 0;
  try {
    bandwidth =
        DemodulatorFilter(static_cast<std::uint64_t>(order_i->get())).tc2bw3dB(std::max(timeconstant_i->get(), 1e-15));
  } catch (const VQException& e) {
    VQLOG(warning) << "PLL tab " << id_i << ": " << e.what();
    return;
  }
  advisorRate_i->set(rate_i->get());
  advisorP_i->set(p_i->get());
  advisorI_i->set(i_i->get());
  advisorD_i->set(d_i->get());
  advisorDemodBw_i->set(bandwidth);
  advisorOrder_i->set(order_i->get());
}

// Both plots draw from the one response, so the curves of both are marked as out of date together.
void HTMLTabPll::onChangeResult(const std::string&) {
  for (const auto& plot : {amplitudePlot_i, phasePlot_i}) {
    for (const auto& wave : plot->waves()) wave->invalidate();
  }
}

// ---- The shared frequency axis

std::vector<SVGPlotBase*> HTMLTabPll::plots() const { return {amplitudePlot_i.get(), phasePlot_i.get()}; }

// Called after each zoom or pan made by the user, so that the scaling setting matches an axis
// range chosen by hand. With setIfChanged, a run of wheel steps changes the setting only once.
void HTMLTabPll::xManual() { scalingx_i->setIfChanged(SCALING_MANUAL); }

void HTMLTabPll::onChangeXScaling(const std::string&) {
  sharedaxis::scaling(plots(), static_cast<std::int32_t>(scalingx_i->get()));
}

void HTMLTabPll::onChangeXMapping(const std::string&) {
  sharedaxis::mapping(plots(), static_cast<std::int32_t>(mappingx_i->get()));
}

void HTMLTabPll::onChangeXCursorMode(const std::string&) {
  sharedaxis::cursorMode(plots(), static_cast<std::int32_t>(cursormodex_i->get()));
}

// A value of 0 is the button at rest and does nothing. The factor 2.0 here and 0.5 in
// onChangeXZoomOut are reciprocal.
void HTMLTabPll::onChangeXZoomIn(const std::string&) {
  if (zoominx_i->get() == 0) return;
  sharedaxis::zoomButton(plots(), 2.0);
  xManual();
}

void HTMLTabPll::onChangeXZoomOut(const std::string&) {
  if (zoomoutx_i->get() == 0) return;
  sharedaxis::zoomButton(plots(), 0.5);
  xManual();
}

void HTMLTabPll::onChangeXZoomHome(const std::string&) {
  if (homex_i->get() == 0) return;
  // The factor 0.0 is what marks the home button, as opposed to a real zoom factor. The scaling
  // ends as manual here too, unlike after a double click.
  sharedaxis::zoomButton(plots(), 0.0);
  xManual();
}

void HTMLTabPll::plotZoomWheelX(double delta, double position) {
  sharedaxis::wheel(plots(), delta, position);
  xManual();
}

// Only the horizontal distance counts for the shared axis; the other arguments are ignored.
void HTMLTabPll::plotPanX(std::int64_t dx, std::int64_t, const std::string&, bool, double) {
  sharedaxis::pan(plots(), dx);
  xManual();
}

void HTMLTabPll::plotZoomRectX(std::int64_t start, std::int64_t width) {
  sharedaxis::zoomRect(plots(), start, width);
  xManual();
}

// xManual is left out here, because it would at once undo the automatic scaling. The change of
// scalingx_i reaches the plots through onChangeXScaling, whereas the vertical axes have no such
// parameter in this class and are set directly.
void HTMLTabPll::plotDoubleClick() {
  // Back to the full range through the x scaling, the vertical axes follow
  // their data again.
  scalingx_i->setIfChanged(SCALING_AUTO);
  sharedaxis::verticalScaling(plots(), SCALING_FOLLOW);
}

}  // namespace impl
}  // namespace norvex
