/*
 * Binds one scope tab to its device: settings of the tab and scope nodes of the device become
 * parameters, and a single plot follows them. The constructor creates parameters with start
 * values, init() subscribes them to their paths and chooses the first signals, and later changes
 * arrive at the handlers named there. The device family decides which nodes are bound and how a
 * channel number maps to a vertical range; a family outside the two groups throws. Paths under
 * /local/$tab$ are particular to one tab, while /$device$ paths name nodes of the device itself.
 * saveSettings() and loadSettings() carry the tab's state through a property tree.
 */
#include "detail/HTMLFigureScope.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLPlotMath.hpp"
#include "PartBinding.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "PlotMathLookup.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "detail/SVGPlotScope.hpp"

#include <boost/property_tree/ptree.hpp>

#include <iterator>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

// The family code is a bit mask, so one test covers both families.
bool familyQMBOrWX(const Device& device) { return (device.familyCode() & (kFamilyQMB | kFamilyWX)) != 0; }
// QMB and WX take precedence: a code that also carries the KT7 bit does not count as KT7. The two
// predicates therefore exclude each other, and the order of the family branches below does not
// matter.
bool familyKT7(const Device& device) { return !familyQMBOrWX(device) && (device.familyCode() & kFamilyKT7) != 0; }

}  // namespace

HTMLFigureScope::HTMLFigureScope(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                                 SessionContext* context)
    : HTMLFigureBase("Scope", id, valueFormat, parentId, context), trigger_i(context) {
  // Reads the parameter class from the type of the shared pointer, so one lambda fills members of
  // different classes. The integer literals are cast to std::int64_t because the value's type is
  // deduced and passed on as it is.
  const auto make = [context](auto& out, auto value) {
    out = std::make_shared<typename std::decay_t<decltype(out)>::element_type>(context, value);
  };
  make(run_i, false);
  make(single_i, false);
  make(scopeMode_i, std::int64_t(0));
  make(sigin0Range_i, 1.0);
  make(sigin1Range_i, 1.0);
  make(time_i, std::int64_t(0));
  make(trigPreDelay_i, std::int64_t(0));
  make(lengthMode_i, std::int64_t(0));
  make(length_i, std::int64_t(2048));
  make(lengthTime_i, 0.0);
  make(enable_i, false);
  make(trigChannel_i, std::int64_t(0));
  make(deviceSingle_i, false);
  waveProxy_i = std::make_shared<LocalCallbackProxy>(context);
  make(invalidFrame_i, false);
  make(display0_i, true);
  make(display1_i, false);
  make(triggered_i, std::int64_t(0));
  make(forceTrigger_i, false);
  make(segmentNumber_i, std::int64_t(0));
  make(segmentCounter_i, std::int64_t(0));
  make(triggerNumber_i, std::int64_t(0));
  make(triggerCounter_i, std::int64_t(0));
  make(persistence_i, false);
  make(filterWeight_i, std::int64_t(10));
  make(avgFilter_i, std::int64_t(0));
  make(avgFilterReset_i, false);
  const Device& device = context->device_i;
  // Channel numbers start at 1 for QMB and WX, where 3 selects both channels, and at 0 for KT7.
  // updateRange() relies on this numbering, so the start value has to fit the family.
  if (familyQMBOrWX(device)) {
    make(channel_i, std::int64_t(1));
  } else if (familyKT7(device)) {
    make(channel_i, std::int64_t(0));
  } else {
    throwFamily();
  }
  // The plot's id is derived from the figure's id. write() puts an empty element with that id on
  // the page as the plot's place, so both must use the same id.
  plot_i = std::make_shared<SVGPlotScope>(id + "p0", "svg", id, this, context);
  mainPlot_i = plot_i;
  ctrlTabSel_i->setIfChanged(0);
}

HTMLFigureScope::~HTMLFigureScope() {
  // A scope this view set running stops with the view; the session may be
  // ending with its connection, so a failure is only logged.
  if (!running() || !startedHere_i) return;
  // An exception that left the destructor would end the program, hence the catch around the device
  // access. The value is written through the connection directly instead of through enable_i.
  try {
    context_i->connection_i.setInt("/" + context_i->device_i.deviceSerial() + "/scopes/0/enable", 0);
  } catch (const std::exception& e) {
    VQLOG(warning) << "The scope of a closed view could not be stopped: " << e.what();
  }
}

bool HTMLFigureScope::qmbOrWx() const { return familyQMBOrWX(context_i->device_i); }
bool HTMLFigureScope::kt7() const { return familyKT7(context_i->device_i); }

void HTMLFigureScope::throwFamily() const {
  VQ_THROW(VQException("Device family not handled for device type " + context_i->device_i.deviceType()));
}

bool HTMLFigureScope::apiLevel1() const { return context_i->connection_i.apiLevel() == VQ_API_VERSION_1; }

// For parameters that need no reaction to a change: the empty callback means that the value is
// simply read when needed. The pointer is replaced here, so a copy of it taken before the call
// would still refer to the earlier parameter.
template <typename Parameter, typename Value>
void HTMLFigureScope::bindPlain(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value) {
  out = std::make_shared<Parameter>(context_i, value);
  subscribe(out, path, LocalCallback());
}

// Looks the handler up by path, so the path has to be subscribed first; without a handler the call
// does nothing. That is why the calls in init() follow the matching subscribe().
void HTMLFigureScope::momentary(const std::string& path) {
  if (const auto handler = context_i->paths_i.findHandler(path)) handler->setAutoReset();
}

void HTMLFigureScope::init() {
  // The plot binds its parameters only now, the figure being under a shared
  // pointer.
  plot_i->init();
  addChild(plot_i);

  using F = HTMLFigureScope;
  using T = ScopeTriggerControls;
  ScopeTriggerControls& tr = trigger_i;
  // Trigger parameters and their handlers live in trigger_i, but the subscription is made in the
  // name of this figure. The handler is therefore bound to the address of trigger_i, which is a
  // direct member and lives as long as the figure.
  const auto toTrigger = [this, &tr](const auto& parameter, const std::string& path,
                                     void (T::*handler)(const std::string&)) {
    detail::bindPart(parameter, path, *this, detail::handlerOf(&tr, handler));
  };
  Pather pather("device", context_i->device_i.deviceSerial());
  pather.arg("tab", id_i);
  const auto p = [&pather](const std::string& pattern) { return pather.str(pattern); };
  const std::string wavePath = p("/$device$/scopes/0/wave");

  subscribeInt<HTMLFigureBase>(ctrlTabSel_i, p("/local/$tab$/ctrltabsel"), &HTMLFigureBase::onChangeCtrlTabSel);
  bindInt<F>(mappingX_i, p("/local/$tab$/mappingx"), 0, &F::onChangeXMapping);
  bindString<F>(signalSelect_i, p("/local/$tab$/signalselect"), "", &F::onChangeSignal);
  // Starts with the device's wave path. The default signals further down are built from this
  // parameter, so it must be bound before them.
  bindString<F>(signalToAdd_i, p("/local/$tab$/signaltoadd"), wavePath, &F::onChangeSignalToAdd);
  bindPlain(channelToAdd_i, p("/local/$tab$/channeltoadd"), std::string("0"));
  bindInt<F>(signalAdd_i, p("/local/$tab$/signaladd"), 0, &F::onChangeSignalAdd);
  bindString<F>(groupSelect_i, p("/local/$tab$/groupselect"), "", &F::onChangeGroupSelect);
  bindString<F>(signalDelete_i, p("/local/$tab$/signaldelete"), "", &F::onChangeSignalDelete);
  bindString<F>(signalActive_i, p("/local/$tab$/signalactive"), "", &F::onChangeSignalActive);
  subscribeBool<F>(run_i, p("/local/$tab$/run"), &F::onChangeRunSingle);
  subscribeBool<F>(single_i, p("/local/$tab$/single"), &F::onChangeRunSingle);
  subscribeInt<F>(scopeMode_i, p("/local/$tab$/scopemode"), &F::onChangeMode);
  subscribeInt<F>(time_i, p("/$device$/scopes/0/time"), &F::onChangeTime);
  subscribeInt<F>(trigPreDelay_i, p("/$device$/scopes/0/trigpredelay"), &F::onChangeWindow);
  subscribeInt<F>(lengthMode_i, p("/local/$tab$/lengthmode"), &F::onChangeLengthMode);
  subscribeInt<F>(length_i, p("/$device$/scopes/0/length"), &F::onChangeLengthPoints);
  subscribeDouble<F>(lengthTime_i, p("/local/$tab$/lengthtime"), &F::onChangeLengthTime);
  subscribeBool<F>(enable_i, p("/$device$/scopes/0/enable"), &F::onChangeEnable);
  // When the device comes back, a view that is still running sets the enable node again, so that
  // acquisition goes on. KT7 is left out of this. The listener captures this and is kept in a
  // member of the figure.
  deviceReturn_i = std::make_shared<DataArrivals::Listener>([this] {
    if (running() && !kt7()) enable_i->set(true);
  });
  context_i->deviceReturns_i.add(deviceReturn_i);
  subscribeInt<F>(filterWeight_i, p("/local/$tab$/filterweight"), &F::onChangeFilter);
  subscribeInt<F>(avgFilter_i, p("/local/$tab$/avgfilter"), &F::onChangeAvgFilter);
  subscribeBool<F>(avgFilterReset_i, p("/local/$tab$/avgfilterreset"), &F::onChangeFilter);
  subscribeInt<F>(channel_i, p("/$device$/scopes/0/channel"), &F::onChangeChannel);
  subscribeInt<F>(trigChannel_i, p("/$device$/scopes/0/trigchannel"), &F::onChangeTriggerChannel);
  toTrigger(tr.trigRising_i, p("/$device$/scopes/0/trigrising"), &T::onChangeEdgeNodes);
  toTrigger(tr.trigFalling_i, p("/$device$/scopes/0/trigfalling"), &T::onChangeEdgeNodes);
  toTrigger(tr.trigEdge_i, p("/local/$tab$/trigedge"), &T::onChangeEdge);
  subscribeBool<F>(deviceSingle_i, p("/$device$/scopes/0/single"), &F::onChangeSingleTrigger);
  subscribeProxy<F>(waveProxy_i, wavePath, &F::onChangeWave);
  toTrigger(tr.segmentsEnable_i, p("/$device$/scopes/0/segments/enable"), &T::onChangeSegmentsEnable);
  subscribe(tr.segmentCount_i, p("/$device$/scopes/0/segments/count"), LocalCallback());
  subscribe(forceTrigger_i, p("/$device$/scopes/0/trigforce"), LocalCallback());
  // Shared by every scope tab of the session.
  subscribe(invalidFrame_i, "/local/scopes/0/invalidframe", LocalCallback());
  momentary("/local/scopes/0/invalidframe");
  bindPlain(segmentNumber_i, p("/local/$tab$/segmentnumber"), std::int64_t(0));
  bindPlain(triggerNumber_i, p("/local/$tab$/triggernumber"), std::int64_t(0));
  subscribe(segmentCounter_i, p("/local/$tab$/segmentcount"), LocalCallback());
  subscribe(triggerCounter_i, p("/local/$tab$/triggercount"), LocalCallback());
  toTrigger(tr.hysteresisMode_i, p("/$device$/scopes/0/trighysteresis/mode"), &T::onChangeHysteresisMode);
  bindPlain(tr.hysteresisAbsolute_i, p("/$device$/scopes/0/trighysteresis/absolute"), 0.0);
  bindPlain(tr.hysteresisRelative_i, p("/$device$/scopes/0/trighysteresis/relative"), 0.0);
  toTrigger(tr.holdoffMode_i, p("/$device$/scopes/0/trigholdoffmode"), &T::onChangeTrigholdoffMode);
  bindPlain(tr.holdoffTime_i, p("/$device$/scopes/0/trigholdoff"), 0.0);
  bindPlain(tr.holdoffCount_i, p("/$device$/scopes/0/trigholdoffcount"), std::int64_t(0));

  // Default signals are the wave path paired with a channel index: two entries for QMB and WX, one
  // for KT7.
  PathSignalList_t defaults;
  if (qmbOrWx()) {
    defaults.emplace_back(signalToAdd_i->get(), "0");
    defaults.emplace_back(signalToAdd_i->get(), "1");
    bindDouble<F>(fullScale0_i, p("/$device$/scopes/0/channels/0/fullscale"), 1.0, &F::onChangeRange);
    bindDouble<F>(fullScale1_i, p("/$device$/scopes/0/channels/1/fullscale"), 1.0, &F::onChangeRange);
    bindInt<F>(inputSelect0_i, p("/$device$/scopes/0/channels/0/inputselect"), 0, &F::onChangeInputSelect);
    bindInt<F>(inputSelect1_i, p("/$device$/scopes/0/channels/1/inputselect"), 0, &F::onChangeInputSelect);
    bindPlain(limitLower0_i, p("/$device$/scopes/0/channels/0/limitlower"), 0.0);
    bindPlain(limitUpper0_i, p("/$device$/scopes/0/channels/0/limitupper"), 0.0);
    bindPlain(limitLower1_i, p("/$device$/scopes/0/channels/1/limitlower"), 0.0);
    bindPlain(limitUpper1_i, p("/$device$/scopes/0/channels/1/limitupper"), 0.0);
    bindPlain(tr.trigGateInput_i, p("/$device$/scopes/0/triggate/inputselect"), std::int64_t(0));
    bindPlain(tr.trigGateEnable_i, p("/$device$/scopes/0/triggate/enable"), false);
    bindPlain(bwLimit1_i, p("/$device$/scopes/0/channels/1/bwlimit"), false);
    subscribeBool<F>(display0_i, p("/local/$tab$/channels/0/display"), &F::onChangeDisplayCh1);
    subscribeBool<F>(display1_i, p("/local/$tab$/channels/1/display"), &F::onChangeDisplayCh2);
  } else if (kt7()) {
    defaults.emplace_back(signalToAdd_i->get(), "0");
    subscribeDouble<F>(sigin0Range_i, p("/$device$/sigins/0/range"), &F::onChangeRange);
    subscribeDouble<F>(sigin1Range_i, p("/$device$/sigins/1/range"), &F::onChangeRange);
    // The features come as an iterator pair, and their distance is the number of signal outputs.
    // No outputs means an empty sigoutRanges_i, which updateRange() checks before it uses an
    // index.
    const auto outputs = context_i->device_i.getFeatureCaps("sigouts");
    const auto count = static_cast<std::size_t>(std::distance(outputs.first, outputs.second));
    for (std::size_t i = 0; i < count; ++i) {
      // The index must be set before the path is built, because the pattern takes its value from
      // pather at that moment. Entry i holds the range of scope channel i + 2.
      pather.arg("index", i);
      sigoutRanges_i.emplace_back();
      bindDouble<F>(sigoutRanges_i.back(), p("/$device$/sigouts/$index$/range"), 1.0, &F::onChangeRange);
    }
  } else {
    throwFamily();
  }

  subscribe(triggered_i, p("/local/$tab$/triggered"), LocalCallback());
  subscribeBool<F>(persistence_i, p("/local/$tab$/persistence"), &F::onChangePersistence);
  bindInt<F>(fftWindow_i, p("/local/$tab$/window"), 1, &F::onChangeFFTWindow);
  bindPlain(resolution_i, p("/local/$tab$/resolution"), 1.0);
  bindBool<F>(power_i, p("/local/$tab$/power"), false, &F::onChangePower);
  bindBool<F>(normalize_i, p("/local/$tab$/normalize"), false, &F::onChangeSpectralDensity);
  momentary(p("/local/$tab$/triggered"));

  // Joins the defaults with commas, without one at the front. The selection is set last, when the
  // parameters above are bound and a handler reacting to it can read them.
  std::string keys;
  for (const PathSignalPair& pair : defaults) keys += (keys.empty() ? "" : ",") + pair.toString();
  signalSelect_i->setIfChanged(keys);
  forceTrigger_i->setReadOnlyUI(true);
}

void HTMLFigureScope::onChildrenConstructed() {
  // The tab may have no plot math, so the pointer can be null and is tested before each use in
  // this class's code here. The lookup waits until the children exist.
  plotMath_i = detail::plotMathOf(*context_i, id_i);
  if (plotMath_i && !plot_i->id().empty()) plotMath_i->bindFigure(id_i);
}

void HTMLFigureScope::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  {
    // The figure's element gives way to one holding the plot's place, in a
    // chunk of its own (inside the page's markup it would stand beside that
    // element under the same id).
    ResponseChunk& own = builder.createResponseChunk();
    // The block limits the lifetime of data: it is destroyed before writeChildren() runs, so the
    // plot's place is complete before the plot itself is written.
    HTMLData data(own, id_i, "replace", true);
    const std::string id = escapeXml(id_i);
    own << "<div id=\"" << id << "\" class=\"vq-figure vq-scope\"><div id=\"" << escapeXml(plot_i->id())
        << "\"></div></div>\n";
  }
  writeChildren(chunk, builder);
}

// ---- Range ------------------------------------------------------------------

void HTMLFigureScope::updateRange() {
  // Chooses the full scale r from the selected channel, then applies it to the vertical axis and
  // to the processing of the data. For QMB and WX an illegal choice is logged and replaced by a
  // fallback, while for KT7 it throws before anything has been changed.
  double r = 1.0;
  const std::int64_t c = channel_i->get();
  if (qmbOrWx()) {
    const double a = fullScale0_i->get();
    const double b = fullScale1_i->get();
    if (c == 1) {
      r = a;
    } else if (c == 2) {
      r = b;
    } else if (c == 3 && apiLevel1()) {
      // With API level 1 and both channels selected, the input selection of channel 0 alone
      // decides the range. Selections 2 and 3 give 1.0, and 4 to 9 give 10.0; a value outside 0 to
      // 9 falls back to the full scale of channel 0.
      const std::int64_t d = inputSelect0_i->get();
      if (d == 0) {
        r = sigin0Range_i->get();
      } else if (d == 1) {
        r = sigin1Range_i->get();
      } else if (d == 2 || d == 3) {
        r = 1.0;
      } else if (d >= 4 && d <= 9) {
        r = 10.0;
      } else {
        VQLOG(warning) << "Illegal scope input selection for QMB.";
        r = a;
      }
    } else if (c == 3) {
      // Both channels share one axis, so the larger full scale wins: with 1.0 and 10.0 the range
      // becomes 10.0, and neither wave is cut off.
      r = b > a ? b : a;
    } else {
      VQLOG(warning) << "Illegal scope channel selection for QMB.";
      r = 1.0;
    }
  } else if (kt7()) {
    if (c == 0) {
      r = sigin0Range_i->get();
    } else if (c == 1) {
      r = sigin1Range_i->get();
    } else if ((c == 2 || c == 3) && sigoutRanges_i.size() > static_cast<std::size_t>(c - 2)) {
      r = sigoutRanges_i[static_cast<std::size_t>(c - 2)]->get();
    } else {
      VQ_THROW(VQAPIException("Illegal scope channel selection."));
    }
  } else {
    throwFamily();
  }
  VQLOG(debug) << "Changed scope limits " << r;
  // A spectrum has no negative values, so its range starts just above zero; a time signal gets a
  // range symmetric about zero. With r = 2 that is 1e-7 to 2, or -2 to 2.
  const bool moved = frequencyDomain_i ? plot_i->yLimit().updateFullRangeIfChanged(1e-7, r)
                                       : plot_i->yLimit().updateFullRangeIfChanged(-r, r);
  // The refit is requested only if the limits really changed, so a repeated notification with the
  // same range leaves the user's zoom alone.
  if (moved && !frequencyDomain_i) plot_i->fitToNextShot();
  // The scale is inverse to the range: r = 1 gives 0.5 and r = 10 gives 0.05. The lambda copies r,
  // so it does not depend on this call's locals.
  applyProcessing([r](DataProcessorParameters& s) { s.fullScale_i = 0.5 / r; });
  averagingHandOver(true);
}

// ---- Settings ---------------------------------------------------------------

void HTMLFigureScope::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  node.put("mode", scopeMode_i->get());
  node.put("lengthmode", lengthMode_i->get());
  node.put("persistence", persistence_i->get());
  node.put("window", fftWindow_i->get());
  node.put("power", power_i->get());
  node.put("normalize", normalize_i->get());
  node.put("filter", avgFilter_i->get());
  // The weight in use is the user's own only while the averaging filter is 1. For other values the
  // remembered weight is stored: with filter 0, a current weight of 1 and a remembered 10, the
  // file gets 10, and the user's choice survives.
  const std::int64_t weight = avgFilter_i->get() == 1 ? filterWeight_i->get() : savedFilterWeight_i;
  node.put("userdefinedfilterweight", weight);
  node.put("filterweight", weight);
  // put() returns a reference to the new child, so the plot writes into its own subtree and its
  // keys cannot clash with those of the tab.
  pt::ptree& plot = node.put("plot", "");
  plot_i->saveSettings(plot);
  if (plotMath_i) plotMath_i->saveSettings(node);
}

void HTMLFigureScope::loadSettings(const pt::ptree& node, int version) {
  // Running and single shot are switched off first, so the settings below are not applied one by
  // one to a running scope.
  run_i->set(false);
  single_i->set(false);
  HTMLFigureBase::loadSettings(node, version);
  // The current value serves as default throughout, so a key missing from the settings leaves its
  // parameter as it is.
  scopeMode_i->set(node.get<std::int64_t>("mode", scopeMode_i->get()));
  lengthMode_i->setIfChanged(node.get<std::int64_t>("lengthmode", lengthMode_i->get()));
  persistence_i->set(node.get<bool>("persistence", persistence_i->get()));
  fftWindow_i->set(node.get<std::int64_t>("window", fftWindow_i->get()));
  power_i->set(node.get<bool>("power", power_i->get()));
  normalize_i->set(node.get<bool>("normalize", normalize_i->get()));
  avgFilter_i->set(node.get<std::int64_t>("filter", avgFilter_i->get()));
  filterWeight_i->set(node.get<std::int64_t>("filterweight", filterWeight_i->get()));
  // Assigned after the filter and its weight have been set, so the stored value stands whatever
  // their handlers did to this member. Settings without the key keep the remembered weight.
  if (const auto saved = node.get_optional<std::int64_t>("userdefinedfilterweight")) savedFilterWeight_i = *saved;
  const auto plot = node.get_child_optional("plot");
  // The plot is loaded even without a stored subtree; it then gets an empty tree and finds no keys
  // in it.
  plot_i->loadSettings(plot ? *plot : pt::ptree(), version);
  if (plotMath_i) plotMath_i->loadSettings(node, version);
  // The plot may have brought its own list of waves, so the selection is rebuilt from it. An empty
  // list keeps the present selection instead of clearing it.
  std::string keys;
  for (const PathSignalPair& pair : plot_i->waveList()) keys += (keys.empty() ? "" : ",") + pair.toString();
  if (!keys.empty()) signalSelect_i->setIfChanged(keys);
}

}  // namespace impl
}  // namespace norvex
