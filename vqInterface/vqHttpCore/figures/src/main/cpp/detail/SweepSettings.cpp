// The sweeper tab's controls: their bindings, their settings, the downloads
// and what an application preset sets.

#include "Device.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "PlotExport.hpp"
#include "SessionContext.hpp"
#include "SweeperPresets.hpp"
#include "VQAPIException.hpp"
#include "WebServerProperties.hpp"
#include "detail/HTMLFigureSweep.hpp"

#include <boost/algorithm/string.hpp>

#include <string>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

// The order matches plots_i: 0 is the single plot, 1 the upper and 2 the lower plot of the dual
// view. Saving and loading both use these keys, so a renamed key would no longer find the plots in
// settings already saved.
const char* const kPlotKeys[] = {"singleAmplitudePlot", "dualAmplitudePlot", "dualPhasePlot"};

}  // namespace

// ---- The bindings: every control with its path, default and handler, in
// the order they bind. Module paths take the defaults as the module's first
// settings, so the module hears them in this order.

void HTMLFigureSweep::bindParameters() {
  using F = HTMLFigureSweep;
  // For controls without a handler of their own: their value is stored and read when needed.
  const auto plain = [this](auto& out, const std::string& path, const auto& value) { bindPlain(out, path, value); };
  Pather pather("device", context_i->device_i.deviceSerial());
  // Both names stand for id_i, so paths written with $tab$ and with $figure$ end up under the same
  // node. Two controls must therefore not share a last part, even if one uses $tab$ and the other
  // $figure$.
  pather.arg("tab", id_i);
  pather.arg("figure", id_i);
  const auto p = [&](const char* pattern) { return pather.str(pattern); };
  const std::string m = modulePath_i;
  using X = SweepXAxis;
  using B = SweepBandwidth;
  using P = SweepPresets;
  using S = SweepSignalList;
  SweepXAxis& x = xAxis_i;
  SweepBandwidth& bw = bandwidth_i;
  SweepPresets& ps = presets_i;
  SweepSignalList& sl = signals_i;

  // Subscribed and not bound, so unlike the controls below it is given no default here.
  subscribeInt<HTMLFigureBase>(ctrlTabSel_i, p("/local/$tab$/ctrltabsel"), &HTMLFigureBase::onChangeCtrlTabSel);
  bindToPart(x.zoominx_i, p("/local/$figure$/zoominx"), 0, x, &X::onChangeXZoomIn);
  bindToPart(x.homex_i, p("/local/$figure$/homex"), 0, x, &X::onChangeXZoomHome);
  bindToPart(x.zoomoutx_i, p("/local/$figure$/zoomoutx"), 0, x, &X::onChangeXZoomOut);
  bindToPart(x.scalingx_i, p("/local/$figure$/scalingx"), 0, x, &X::onChangeXScaling);
  // The default 1 agrees with the default true of xmapping below, which onChangeSweepMapping
  // translates to 1.
  bindToPart(x.mappingx_i, p("/local/$figure$/mappingx"), 1, x, &X::onChangeXMapping);
  bindToPart(x.cursormodex_i, p("/local/$figure$/cursormodex"), 1, x, &X::onChangeXCursorMode);
  bindBool<F>(xmapping_i, m + "/xmapping", true, &F::onChangeSweepMapping);
  // Together with the default grid node, an oscillator frequency, the two limits give a first
  // sweep from 1 kHz to 1 MHz.
  bindDouble<F>(start_i, m + "/start", 1000.0, &F::onChangeStart);
  bindDouble<F>(stop_i, m + "/stop", 1000000.0, &F::onChangeStop);
  bindInt<F>(scan_i, m + "/scan", 0, &F::onChangeModuleUpdate);
  bindInt<F>(samplecount_i, m + "/samplecount", 100, &F::onChangeModuleUpdate);
  bindInt<F>(loopcount_i, m + "/loopcount", 1, &F::onChangeModuleUpdate);
  // The module takes the node relative to the device, while treegridnode on the next line holds
  // the full path. onChangeTreeGridnode derives the first from the second, so the two defaults
  // have to name the same node.
  bindString<F>(gridnode_i, m + "/gridnode", "oscs/0/freq", &F::onChangeGridnode);
  bindString<F>(treegridnode_i, p("/local/$tab$/treegridnode"), p("/$device$/oscs/0/freq"), &F::onChangeTreeGridnode);
  bindDouble<F>(settlingTime_i, m + "/settling/time", 0.0, &F::onChangeModuleUpdate);
  bindDouble<F>(settlingInaccuracy_i, m + "/settling/inaccuracy", 0.0001, &F::onChangeModuleUpdate);
  bindInt<F>(averagingSample_i, m + "/averaging/sample", 100, &F::onChangeModuleUpdate);
  bindDouble<F>(averagingTc_i, m + "/averaging/tc", 5.0, &F::onChangeModuleUpdate);
  // The default 0 leaves the bandwidth to the module. It belongs with bandwidthcontrol 2 and
  // bandwidthmode 0 further down, the combination onChangeBandwidthMode sets up for a frequency
  // sweep, so these defaults should change together.
  bindToPart(bw.moduleBandwidth_i, m + "/bandwidth", 0.0, bw, &B::onChangeBandwidth);
  bindDouble<F>(maxbandwidth_i, m + "/maxbandwidth", 1250000.0, &F::onChangeModuleUpdate);
  bindDouble<F>(omegasuppression_i, m + "/omegasuppression", 40.0, &F::onChangeModuleUpdate);
  plain(bw.bandwidthcontrol_i, m + "/bandwidthcontrol", 2);
  bindBool<F>(run_i, p("/local/$tab$/run"), false, &F::onChangeRunSingle);
  bindBool<F>(single_i, p("/local/$tab$/single"), false, &F::onChangeRunSingle);
  bindBool<F>(save_i, p("/local/$tab$/save"), false, &F::onChangeSave);
  // The module refuses any folder outside the data root it was given.
  const std::string dataFolder = context_i->props_i != nullptr ? context_i->props_i->dataFolder : std::string();
  plain(savepath_i, m + "/savepath", dataFolder);
  plain(filename_i, p("/local/$tab$/filename"), "sweep");
  bindBool<F>(dualplot_i, p("/local/$tab$/dualplot"), false, &F::onChangeDualPlot);
  bindToPart(sl.rms_i, p("/local/$tab$/rms"), 0, sl, &S::onChangeRMS);
  // Mode 0 is the basic form, in which onChangeFilterMode hides the advanced table and shows the
  // application table.
  bindToPart(ps.filtermode_i, p("/local/$tab$/filtermode"), 0, ps, &P::onChangeFilterMode);
  bindToPart(ps.application_i, p("/local/$tab$/application"), 0, ps, &P::onChangeApplication);
  bindToPart(ps.precision_i, p("/local/$tab$/precision"), 1, ps, &P::onChangePrecision);
  bindToPart(sl.normalize_i, p("/local/$tab$/normalize"), 0, sl, &S::onChangeSignal);
  plain(bw.order_i, m + "/order", 3);
  // The same 1 is the fallback in loadSettings for a file without tcBwSelect. The unit default
  // "Hz" below has to suit this form.
  bindToPart(bw.tcbw_i, p("/local/$tab$/tcbw"), 1, bw, &B::onChangeTcBwSelect);
  bindToPart(bw.localBandwidth_i, p("/local/$tab$/bandwidth"), 0.0, bw, &B::onChangeTcBw);
  plain(bw.tcbwunit_i, p("/local/$tab$/tcbwunit"), "Hz");
  bindToPart(bw.bandwidthmode_i, p("/local/$tab$/bandwidthmode"), 0, bw, &B::onChangeBandwidthMode);
  bindBool<F>(copyrange_i, p("/local/$tab$/copyrange"), false, &F::onChangeCopyRange);
  plain(progress_i, p("/local/$tab$/progress"), 0);
  bindToPart(sl.enableref_i, p("/local/$tab$/enableref"), false, sl, &S::onChangeEnableReferenceWave);
  plain(sl.refname_i, p("/local/$tab$/refname"), "");
  bindToPart(sl.referencewave_i, p("/local/$tab$/referencewave"), false, sl, &S::onChangeReferenceWave);
  // "Hz" fits the default grid node; applyGridNodeAxis replaces it when the axis changes its label
  // or unit.
  plain(gridunit_i, p("/local/$tab$/gridunit"), "Hz");
  plain(phaseunwrap_i, m + "/phaseunwrap", false);
  plain(sincfilter_i, m + "/sincfilter", false);
  // The two table proxies get an empty callback, as nothing is to be done on a change. They are
  // subscribed so that SweepPresets can hide and show the tables through them.
  subscribe(ps.advanceTableProxy_i, p("/local/$tab$/advancetable"), LocalCallback());
  subscribe(ps.applicationTableProxy_i, p("/local/$tab$/aplicationtable"), LocalCallback());
  plain(ps.applicationinfo_i, p("/local/$tab$/applicationinfo"), "");
  // Only the device part goes through the path patterns; _channel_ stays in the default as
  // written.
  bindToPart(sl.signaltoadd_i, p("/local/$tab$/signaltoadd"), p("/$device$/") + "demods/_channel_/sample.R", sl,
             &S::onChangeSignalToAdd);
  plain(sl.channeltoadd_i, p("/local/$tab$/channeltoadd"), "0");
  bindToPart(sl.signaladd_i, p("/local/$tab$/signaladd"), false, sl, &S::onChangeSignalAdd);
  bindToPart(sl.groupselect_i, p("/local/$tab$/groupselect"), std::string(), sl, &S::onChangeGroupSelect);
  bindToPart(sl.signaldelete_i, p("/local/$tab$/signaldelete"), std::string(), sl, &S::onChangeSignalDelete);
  bindToPart(sl.signalactive_i, p("/local/$tab$/signalactive"), std::string(), sl, &S::onChangeSignalActive);
  // A selected signal has the module path in front of the device path, unlike signaltoadd above,
  // which begins at the device.
  bindToPart(sl.signalselect_i, p("/local/$tab$/signalselect"), m + p("/$device$/") + "demods/0/sample.R", sl,
             &S::onChangeSignal);
  // The path contains the id of the first plot, so the plots must have been created before the
  // parameters are bound.
  plain(sl.selectedsignal_i, "/local/" + plots_i[0]->id() + "/selectedsignal", "");
  // The tab's messages: what the module refused, or the last failure.
  plain(status_i, p("/local/$tab$/status"), "");
}

// ---- Settings and downloads

void HTMLFigureSweep::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  // Stored apart from the module's bandwidth, which can be 0 when the module chooses. Without this
  // key the user's own value would be lost in that case.
  node.put("userSelectedBandwidth", bandwidth_i.userSelectedBandwidth_i);
  node.put("start", start_i->get());
  node.put("stop", stop_i->get());
  node.put("scan", scan_i->get());
  // The keys form the file format and loadSettings looks them up by the same text. Some differ
  // from the parameter, such as "log" for xmapping, so a key must be changed in both places or not
  // at all.
  node.put("log", xmapping_i->get());
  node.put("samplecount", samplecount_i->get());
  node.put("loopcount", loopcount_i->get());
  node.put("gridnode", gridnode_i->get());
  node.put("bandwidth", bandwidth_i.moduleBandwidth_i->get());
  node.put("tcBwSelect", bandwidth_i.tcbw_i->get());
  node.put("filterOrder", bandwidth_i.order_i->get());
  node.put("settlingInaccuracy", settlingInaccuracy_i->get());
  node.put("settlingTime", settlingTime_i->get());
  node.put("averagingTc", averagingTc_i->get());
  node.put("averagingSample", averagingSample_i->get());
  node.put("dualPlot", dualplot_i->get());
  node.put("rms", signals_i.rms_i->get());
  node.put("filterMode", presets_i.filtermode_i->get());
  node.put("application", presets_i.application_i->get());
  node.put("precision", presets_i.precision_i->get());
  node.put("normalize", signals_i.normalize_i->get());
  node.put("bandwidthMode", bandwidth_i.bandwidthmode_i->get());
  node.put("maxBandwidth", maxbandwidth_i->get());
  node.put("omegaSuppression", omegasuppression_i->get());
  node.put("phaseUnwrap", phaseunwrap_i->get());
  node.put("sincFilter", sincfilter_i->get());
  // put_child adds an empty child and returns it, and the plot then fills it in place. The bound 3
  // keeps the index within kPlotKeys. The signal selection is not written here under a key of its
  // own: loadSettings rebuilds it from the waves of plot 0.
  for (std::size_t i = 0; i < plots_i.size() && i < 3; ++i) plots_i[i]->saveSettings(node.put_child(kPlotKeys[i], {}));
  // Both parts are optional and write straight into the tab's node, so their keys must not clash
  // with the ones above.
  if (plotMath_i) plotMath_i->saveSettings(node);
  if (historyList_i) historyList_i->saveSettings(node);
}

void HTMLFigureSweep::loadSettings(const pt::ptree& node, int version) {
  // A load never leaves a sweep asked for.
  run_i->set(false);
  single_i->set(false);
  HTMLFigureBase::loadSettings(node, version);
  // A file that keeps no bandwidth of the user's apart from the module's
  // holds the user's in the module's: the fixed mode loaded below comes
  // back to it.
  const auto userSelected = node.get_optional<double>("userSelectedBandwidth");
  const auto moduleBandwidth = node.get_optional<double>("bandwidth");
  if (userSelected) {
    bandwidth_i.userSelectedBandwidth_i = *userSelected;
  } else if (moduleBandwidth && *moduleBandwidth > 0) {
    bandwidth_i.userSelectedBandwidth_i = *moduleBandwidth;
  }
  loadSetting<double>(node, "start", *start_i);
  loadSetting<double>(node, "stop", *stop_i);
  loadSetting<std::int64_t>(node, "scan", *scan_i);
  loadSetting<bool>(node, "log", *xmapping_i);
  loadSetting<std::int64_t>(node, "samplecount", *samplecount_i);
  loadSetting<std::int64_t>(node, "loopcount", *loopcount_i);
  loadSetting<std::string>(node, "gridnode", *gridnode_i);
  // The order before the bandwidth: the module keeps a bandwidth's time
  // constant over an order given after it, and the file's bandwidth is the
  // one for the file's order.
  loadSetting<std::int64_t>(node, "filterOrder", *bandwidth_i.order_i);
  loadSetting<double>(node, "bandwidth", *bandwidth_i.moduleBandwidth_i);
  // A missing or unreadable entry gives 1, the default from bindParameters, and not the form the
  // tab happened to show before the load.
  bandwidth_i.tcbw_i->set(node.get_optional<std::int32_t>("tcBwSelect").value_or(1));
  const auto oldCount = node.get_child_optional("settlingTc");
  // The settlingTc entry counts only when settlingInaccuracy is absent; its raw text is then
  // converted to an inaccuracy. When a file has both, settlingInaccuracy wins.
  if (!node.get_child_optional("settlingInaccuracy") && oldCount) {
    settlingInaccuracy_i->set(settlingInaccuracyOfCount(oldCount->data()));
  } else {
    loadSetting<double>(node, "settlingInaccuracy", *settlingInaccuracy_i);
  }
  loadSetting<double>(node, "settlingTime", *settlingTime_i);
  loadSetting<double>(node, "averagingTc", *averagingTc_i);
  loadSetting<std::int64_t>(node, "averagingSample", *averagingSample_i);
  loadSetting<bool>(node, "dualPlot", *dualplot_i);
  loadSetting<std::int64_t>(node, "rms", *signals_i.rms_i);
  loadSetting<std::int64_t>(node, "filterMode", *presets_i.filtermode_i);
  loadSetting<std::int64_t>(node, "application", *presets_i.application_i);
  loadSetting<std::int64_t>(node, "precision", *presets_i.precision_i);
  loadSetting<std::int64_t>(node, "normalize", *signals_i.normalize_i);
  loadSetting<std::int64_t>(node, "bandwidthMode", *bandwidth_i.bandwidthmode_i);
  loadSetting<double>(node, "maxBandwidth", *maxbandwidth_i);
  loadSetting<double>(node, "omegaSuppression", *omegasuppression_i);
  loadSetting<bool>(node, "phaseUnwrap", *phaseunwrap_i);
  loadSetting<bool>(node, "sincFilter", *sincfilter_i);
  // Both this entry and the single plot's entry below load into plot 0. If a file has both, the
  // single plot's is applied second and prevails wherever the two overlap.
  if (const auto plot = node.get_child_optional("plot")) plots_i[0]->loadSettings(*plot, version);
  if (const auto single = node.get_child_optional(kPlotKeys[0])) {
    plots_i[0]->loadSettings(*single, version);
    // From format 3 on the single plot's waves are the signal list.
    if (version > 2) {
      std::vector<std::string> names;
      for (const PathSignalPair& pair : plots_i[0]->waveList()) names.push_back(pair.toString());
      signals_i.signalselect_i->setIfChanged(boost::join(names, ","));
    }
  }
  if (const auto upper = node.get_child_optional(kPlotKeys[1])) plots_i[1]->loadSettings(*upper, version);
  if (const auto lower = node.get_child_optional(kPlotKeys[2])) plots_i[2]->loadSettings(*lower, version);
  // The sets of the presets above run their handlers after the load: they
  // must not overwrite what was just loaded.
  presets_i.skipNextChange();
  if (plotMath_i) plotMath_i->loadSettings(node, version);
  if (historyList_i) historyList_i->loadSettings(node, version);

  std::vector<std::string> entries;
  const std::string selection = signals_i.signalselect_i->get();
  // Splitting an empty string would still give one empty entry, which would then be treated as a
  // signal. With the check the list stays empty and joins back to an empty selection.
  if (!selection.empty()) boost::split(entries, selection, boost::is_any_of(","), boost::token_compress_on);
  for (std::string& entry : entries) {
    PathSignalPair pair(entry);
    // Only the signal part loses its suffix; the path is kept. This runs for every format, after
    // the selection may have been rebuilt from the waves above.
    pair.signal = SweepSignalList::stripSignalSuffix(pair.signal);
    entry = pair.toString();
  }
  signals_i.signalselect_i->setIfChanged(boost::join(entries, ","));
}

void HTMLFigureSweep::saveData(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeTextHeader(figureName_i, id_i, *context_i, out, extension, name);
  // One header is followed by the data of the plots in view: upper then lower in the dual view,
  // otherwise the single plot.
  if (dualplot_i->get()) {
    plotExport::writeTextData(*plots_i[1], out);
    plotExport::writeTextData(*plots_i[2], out);
  } else {
    plotExport::writeTextData(*plots_i[0], out);
  }
}

void HTMLFigureSweep::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  if (dualplot_i->get()) {
    // The lower plot is passed as a pointer because it is optional: the single view below gives
    // nullptr. The upper or single plot goes by reference, as there is always one.
    plotExport::writeFigureFile(plots_i[2].get(), *plots_i[1], figureName_i, id_i, *context_i, out, extension, name);
  } else {
    plotExport::writeFigureFile(nullptr, *plots_i[0], figureName_i, id_i, *context_i, out, extension, name);
  }
}

// ---- The application presets: a preset sets the tab's settings.

void HTMLFigureSweep::applyPreset(const SweeperPreset& preset) {
  // A preset covers the signal form, settling, averaging, bandwidth and filter settings. The sweep
  // range, grid node, sample count, loop count and phase unwrap are left alone, so choosing
  // another application keeps what the user is sweeping. The help text is not handled here;
  // SweepPresets shows it after applying the preset.
  signals_i.rms_i->setIfChanged(preset.rms);
  signals_i.normalize_i->setIfChanged(preset.normalize);
  settlingTime_i->setIfChanged(preset.settlingTime);
  settlingInaccuracy_i->setIfChanged(preset.settlingInaccuracy);
  averagingSample_i->setIfChanged(preset.averagingSample);
  averagingTc_i->setIfChanged(preset.averagingTc);
  bandwidth_i.moduleBandwidth_i->setIfChanged(preset.bandwidth);
  bandwidth_i.bandwidthmode_i->setIfChanged(preset.bandwidthMode);
  maxbandwidth_i->setIfChanged(preset.maxBandwidth);
  omegasuppression_i->setIfChanged(preset.omegaSuppression);
  bandwidth_i.order_i->setIfChanged(preset.order);
  sincfilter_i->setIfChanged(preset.sincFilter);
}

}  // namespace impl
}  // namespace norvex
