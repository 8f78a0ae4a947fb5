// The bindings of the sweeper tab: every control with its path, default and
// handler, in the order they bind. Module paths take the defaults as the
// module's first settings.

#include "Device.hpp"
#include "ModuleAccessor.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "WebServerProperties.hpp"
#include "detail/HTMLFigureSweep.hpp"

#include <type_traits>

namespace norvex {
namespace impl {

// Paths fall into two families: those under the module path are settings of the sweeper module,
// while those under /local hold the state of the page's controls. The module path and the list of
// plots must be filled before this runs, since both are used to build paths.
void HTMLFigureSweep::bindParameters() {
  using F = HTMLFigureSweep;
  // Binds a parameter without a handler of this figure, for values that are only shown or are read
  // when some other handler needs them.
  const auto plain = [this](auto& out, const std::string& path, const auto& value) { bindPlain(out, path, value); };
  Pather pather("device", context_i->device_i.deviceSerial());
  // Both names expand to the same id, so with an id of f1 the run button and the zoom buttons all
  // live under /local/f1/.
  pather.arg("tab", id_i);
  pather.arg("figure", id_i);
  const auto p = [&](const char* pattern) { return pather.str(pattern); };
  const std::string m = modulePath_i;

  // The handler belongs to the base class, so this one is subscribed with the base as its type and
  // is given no default here.
  subscribeInt<HTMLFigureBase>(ctrlTabSel_i, p("/local/$tab$/ctrltabsel"), &HTMLFigureBase::onChangeCtrlTabSel);
  bindInt<F>(zoominx_i, p("/local/$figure$/zoominx"), 0, &F::onChangeXZoomIn);
  bindInt<F>(homex_i, p("/local/$figure$/homex"), 0, &F::onChangeXZoomHome);
  bindInt<F>(zoomoutx_i, p("/local/$figure$/zoomoutx"), 0, &F::onChangeXZoomOut);
  bindInt<F>(scalingx_i, p("/local/$figure$/scalingx"), 0, &F::onChangeXScaling);
  bindInt<F>(mappingx_i, p("/local/$figure$/mappingx"), 1, &F::onChangeXMapping);
  bindInt<F>(cursormodex_i, p("/local/$figure$/cursormodex"), 1, &F::onChangeXCursorMode);
  bindBool<F>(xmapping_i, m + "/xmapping", true, &F::onChangeSweepMapping);
  // The defaults of start and stop, 1000 and 1000000, equal the full range that SVGPlotSweep gives
  // its frequency axis, so axis and module begin with the same span.
  bindDouble<F>(start_i, m + "/start", 1000.0, &F::onChangeStart);
  bindDouble<F>(stop_i, m + "/stop", 1000000.0, &F::onChangeStop);
  // This handler is shared by the settings that need no treatment of their own, among them the
  // sample count, settling and averaging.
  bindInt<F>(scan_i, m + "/scan", 0, &F::onChangeModuleUpdate);
  bindInt<F>(samplecount_i, m + "/samplecount", 100, &F::onChangeModuleUpdate);
  bindInt<F>(loopcount_i, m + "/loopcount", 1, &F::onChangeModuleUpdate);
  bindString<F>(gridnode_i, m + "/gridnode", "oscs/0/freq", &F::onChangeGridnode);
  // The same node as gridnode_i but with the device in front: for a serial of dev1 the defaults
  // are oscs/0/freq there and /dev1/oscs/0/freq here.
  bindString<F>(treegridnode_i, p("/local/$tab$/treegridnode"), p("/$device$/oscs/0/freq"), &F::onChangeTreeGridnode);
  bindDouble<F>(settlingTime_i, m + "/settling/time", 0.0, &F::onChangeModuleUpdate);
  bindDouble<F>(settlingInaccuracy_i, m + "/settling/inaccuracy", 0.0001, &F::onChangeModuleUpdate);
  bindInt<F>(averagingSample_i, m + "/averaging/sample", 100, &F::onChangeModuleUpdate);
  bindDouble<F>(averagingTc_i, m + "/averaging/tc", 5.0, &F::onChangeModuleUpdate);
  // A bandwidth of 0 leaves the choice to the module. It belongs with the defaults of
  // bandwidthcontrol (2) and bandwidthmode (0) below, the combination SweepBandwidth sets up for a
  // frequency sweep in mode 0; change the three together.
  bindDouble<F>(moduleBandwidth_i, m + "/bandwidth", 0.0, &F::onChangeBandwidth);
  bindDouble<F>(maxbandwidth_i, m + "/maxbandwidth", 1250000.0, &F::onChangeModuleUpdate);
  bindDouble<F>(omegasuppression_i, m + "/omegasuppression", 40.0, &F::onChangeModuleUpdate);
  plain(bandwidthcontrol_i, m + "/bandwidthcontrol", 2);
  // Run and single report to one handler, which therefore has to read both flags to learn what was
  // asked.
  bindBool<F>(run_i, p("/local/$tab$/run"), false, &F::onChangeRunSingle);
  bindBool<F>(single_i, p("/local/$tab$/single"), false, &F::onChangeRunSingle);
  bindBool<F>(save_i, p("/local/$tab$/save"), false, &F::onChangeSave);
  // The module refuses any folder outside the data root it was given.
  const std::string dataFolder = context_i->props_i != nullptr ? context_i->props_i->dataFolder : std::string();
  // The folder is empty when the context carries no server properties.
  plain(savepath_i, m + "/savepath", dataFolder);
  plain(filename_i, p("/local/$tab$/filename"), "sweep");
  bindBool<F>(dualplot_i, p("/local/$tab$/dualplot"), false, &F::onChangeDualPlot);
  bindInt<F>(rms_i, p("/local/$tab$/rms"), 0, &F::onChangeRMS);
  bindInt<F>(filtermode_i, p("/local/$tab$/filtermode"), 0, &F::onChangeFilterMode);
  bindInt<F>(application_i, p("/local/$tab$/application"), 0, &F::onChangeApplication);
  bindInt<F>(precision_i, p("/local/$tab$/precision"), 1, &F::onChangePrecision);
  bindInt<F>(normalize_i, p("/local/$tab$/normalize"), 0, &F::onChangeSignal);
  // The order has no handler here; the bandwidth handlers read it each time they convert.
  plain(order_i, m + "/order", 3);
  bindInt<F>(tcbw_i, p("/local/$tab$/tcbw"), 1, &F::onChangeTcBwSelect);
  // This is the value as displayed, in the unit held by tcbwunit_i, and is separate from
  // moduleBandwidth_i above, which holds what the module receives.
  bindDouble<F>(localBandwidth_i, p("/local/$tab$/bandwidth"), 0.0, &F::onChangeTcBw);
  plain(tcbwunit_i, p("/local/$tab$/tcbwunit"), "Hz");
  // The mode's handler works with the grid node, start, both bandwidths, the control and the
  // order, all of which are bound above this line. Keep it after them.
  bindInt<F>(bandwidthmode_i, p("/local/$tab$/bandwidthmode"), 0, &F::onChangeBandwidthMode);
  bindBool<F>(copyrange_i, p("/local/$tab$/copyrange"), false, &F::onChangeCopyRange);
  plain(progress_i, p("/local/$tab$/progress"), 0);
  bindBool<F>(enableref_i, p("/local/$tab$/enableref"), false, &F::onChangeEnableReferenceWave);
  plain(refname_i, p("/local/$tab$/refname"), "");
  bindBool<F>(referencewave_i, p("/local/$tab$/referencewave"), false, &F::onChangeReferenceWave);
  plain(gridunit_i, p("/local/$tab$/gridunit"), "Hz");
  plain(phaseunwrap_i, m + "/phaseunwrap", false);
  plain(sincfilter_i, m + "/sincfilter", false);
  // The two table proxies are subscribed directly, with neither a default nor a handler function
  // of this figure.
  subscribe(advanceTableProxy_i, p("/local/$tab$/advancetable"), LocalCallback());
  subscribe(applicationTableProxy_i, p("/local/$tab$/aplicationtable"), LocalCallback());
  plain(applicationinfo_i, p("/local/$tab$/applicationinfo"), "");
  // Only the device is filled in here. The text _channel_ stays in the default as it is, and the
  // channel itself is kept in channeltoadd_i.
  bindString<F>(signaltoadd_i, p("/local/$tab$/signaltoadd"), p("/$device$/") + "demods/_channel_/sample.R",
                &F::onChangeSignalToAdd);
  plain(channeltoadd_i, p("/local/$tab$/channeltoadd"), "0");
  bindBool<F>(signaladd_i, p("/local/$tab$/signaladd"), false, &F::onChangeSignalAdd);
  bindString<F>(groupselect_i, p("/local/$tab$/groupselect"), "", &F::onChangeGroupSelect);
  bindString<F>(signaldelete_i, p("/local/$tab$/signaldelete"), "", &F::onChangeSignalDelete);
  bindString<F>(signalactive_i, p("/local/$tab$/signalactive"), "", &F::onChangeSignalActive);
  // The default is the full path of a result: module path, device, then signal. With a module path
  // of /module/s/sweep and device dev1 it reads /module/s/sweep/dev1/demods/0/sample.R, the form
  // that SVGWaveSweep::moduleNodeKey shortens to a tree key.
  bindString<F>(signalselect_i, p("/local/$tab$/signalselect"), m + p("/$device$/") + "demods/0/sample.R",
                &F::onChangeSignal);
  // This path is built on the first plot's id and not on the tab's, so at least one plot must
  // exist by now.
  plain(selectedsignal_i, "/local/" + plots_i[0]->id() + "/selectedsignal", "");
  // The tab's messages: what the module refused, or the last failure.
  plain(status_i, p("/local/$tab$/status"), "");
}

}  // namespace impl
}  // namespace norvex
