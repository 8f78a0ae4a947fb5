// The sweeper tab's settings, its downloads and the application presets.

#include "PlotExport.hpp"
#include "SweeperPresets.hpp"
#include "VQAPIException.hpp"
#include "detail/HTMLFigureSweep.hpp"

#include <boost/algorithm/string.hpp>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

const char* const kPlotKeys[] = {"singleAmplitudePlot", "dualAmplitudePlot", "dualPhasePlot"};

}  // namespace

void HTMLFigureSweep::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  node.put("userSelectedBandwidth", userSelectedBandwidth_i);
  node.put("start", start_i->get());
  node.put("stop", stop_i->get());
  node.put("scan", scan_i->get());
  node.put("log", xmapping_i->get());
  node.put("samplecount", samplecount_i->get());
  node.put("loopcount", loopcount_i->get());
  node.put("gridnode", gridnode_i->get());
  node.put("bandwidth", moduleBandwidth_i->get());
  node.put("tcBwSelect", tcbw_i->get());
  node.put("filterOrder", order_i->get());
  node.put("settlingInaccuracy", settlingInaccuracy_i->get());
  node.put("settlingTime", settlingTime_i->get());
  node.put("averagingTc", averagingTc_i->get());
  node.put("averagingSample", averagingSample_i->get());
  node.put("dualPlot", dualplot_i->get());
  node.put("rms", rms_i->get());
  node.put("filterMode", filtermode_i->get());
  node.put("application", application_i->get());
  node.put("precision", precision_i->get());
  node.put("normalize", normalize_i->get());
  node.put("bandwidthMode", bandwidthmode_i->get());
  node.put("maxBandwidth", maxbandwidth_i->get());
  node.put("omegaSuppression", omegasuppression_i->get());
  node.put("phaseUnwrap", phaseunwrap_i->get());
  node.put("sincFilter", sincfilter_i->get());
  for (std::size_t i = 0; i < plots_i.size() && i < 3; ++i) plots_i[i]->saveSettings(node.put_child(kPlotKeys[i], {}));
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
    userSelectedBandwidth_i = *userSelected;
  } else if (moduleBandwidth && *moduleBandwidth > 0) {
    userSelectedBandwidth_i = *moduleBandwidth;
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
  loadSetting<std::int64_t>(node, "filterOrder", *order_i);
  loadSetting<double>(node, "bandwidth", *moduleBandwidth_i);
  tcbw_i->set(node.get_optional<std::int32_t>("tcBwSelect").value_or(1));
  const auto oldCount = node.get_child_optional("settlingTc");
  if (!node.get_child_optional("settlingInaccuracy") && oldCount) {
    settlingInaccuracy_i->set(settlingInaccuracyOfCount(oldCount->data()));
  } else {
    loadSetting<double>(node, "settlingInaccuracy", *settlingInaccuracy_i);
  }
  loadSetting<double>(node, "settlingTime", *settlingTime_i);
  loadSetting<double>(node, "averagingTc", *averagingTc_i);
  loadSetting<std::int64_t>(node, "averagingSample", *averagingSample_i);
  loadSetting<bool>(node, "dualPlot", *dualplot_i);
  loadSetting<std::int64_t>(node, "rms", *rms_i);
  loadSetting<std::int64_t>(node, "filterMode", *filtermode_i);
  loadSetting<std::int64_t>(node, "application", *application_i);
  loadSetting<std::int64_t>(node, "precision", *precision_i);
  loadSetting<std::int64_t>(node, "normalize", *normalize_i);
  loadSetting<std::int64_t>(node, "bandwidthMode", *bandwidthmode_i);
  loadSetting<double>(node, "maxBandwidth", *maxbandwidth_i);
  loadSetting<double>(node, "omegaSuppression", *omegasuppression_i);
  loadSetting<bool>(node, "phaseUnwrap", *phaseunwrap_i);
  loadSetting<bool>(node, "sincFilter", *sincfilter_i);
  if (const auto plot = node.get_child_optional("plot")) plots_i[0]->loadSettings(*plot, version);
  if (const auto single = node.get_child_optional(kPlotKeys[0])) {
    plots_i[0]->loadSettings(*single, version);
    // From format 3 on the single plot's waves are the signal list.
    if (version > 2) {
      std::vector<std::string> names;
      for (const PathSignalPair& pair : plots_i[0]->waveList()) names.push_back(pair.toString());
      signalselect_i->setIfChanged(boost::join(names, ","));
    }
  }
  if (const auto upper = node.get_child_optional(kPlotKeys[1])) plots_i[1]->loadSettings(*upper, version);
  if (const auto lower = node.get_child_optional(kPlotKeys[2])) plots_i[2]->loadSettings(*lower, version);
  // The sets of the presets above run their handlers after the load: they
  // must not overwrite what was just loaded.
  settingsLoaded_i = true;
  settingsLoadedPrecision_i = true;
  if (plotMath_i) plotMath_i->loadSettings(node, version);
  if (historyList_i) historyList_i->loadSettings(node, version);

  std::vector<std::string> entries;
  const std::string selection = signalselect_i->get();
  if (!selection.empty()) boost::split(entries, selection, boost::is_any_of(","), boost::token_compress_on);
  for (std::string& entry : entries) {
    PathSignalPair pair(entry);
    pair.signal = stripSignalSuffix(pair.signal);
    entry = pair.toString();
  }
  signalselect_i->setIfChanged(boost::join(entries, ","));
}

void HTMLFigureSweep::saveData(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeTextHeader(figureName_i, id_i, *context_i, out, extension, name);
  if (dualplot_i->get()) {
    plotExport::writeTextData(*plots_i[1], out);
    plotExport::writeTextData(*plots_i[2], out);
  } else {
    plotExport::writeTextData(*plots_i[0], out);
  }
}

void HTMLFigureSweep::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  if (dualplot_i->get()) {
    plotExport::writeFigureFile(plots_i[2].get(), *plots_i[1], figureName_i, id_i, *context_i, out, extension, name);
  } else {
    plotExport::writeFigureFile(nullptr, *plots_i[0], figureName_i, id_i, *context_i, out, extension, name);
  }
}

// ---- Application presets

void HTMLFigureSweep::onChangeApplication(const std::string&) {
  if (settingsLoaded_i) {
    settingsLoaded_i = false;
    return;
  }
  guarded([&] {
    const SweeperPreset preset = sweeperPreset(application_i->get(), precision_i->get());
    rms_i->setIfChanged(preset.rms);
    normalize_i->setIfChanged(preset.normalize);
    settlingTime_i->setIfChanged(preset.settlingTime);
    settlingInaccuracy_i->setIfChanged(preset.settlingInaccuracy);
    averagingSample_i->setIfChanged(preset.averagingSample);
    averagingTc_i->setIfChanged(preset.averagingTc);
    moduleBandwidth_i->setIfChanged(preset.bandwidth);
    bandwidthmode_i->setIfChanged(preset.bandwidthMode);
    maxbandwidth_i->setIfChanged(preset.maxBandwidth);
    omegasuppression_i->setIfChanged(preset.omegaSuppression);
    order_i->setIfChanged(preset.order);
    sincfilter_i->setIfChanged(preset.sincFilter);
    applicationinfo_i->setIfChanged(preset.help);
  });
}

void HTMLFigureSweep::onChangePrecision(const std::string& path) {
  if (settingsLoadedPrecision_i) {
    settingsLoadedPrecision_i = false;
    return;
  }
  onChangeApplication(path);
}

void HTMLFigureSweep::onChangeFilterMode(const std::string& path) {
  const bool basic = filtermode_i->get() == 0;
  if (basic) onChangeApplication(path);
  advanceTableProxy_i->setHiddenUI(basic);
  applicationTableProxy_i->setHiddenUI(!basic);
}

}  // namespace impl
}  // namespace norvex
