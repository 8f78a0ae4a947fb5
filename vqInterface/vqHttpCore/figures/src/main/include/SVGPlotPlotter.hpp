#pragma once
// The plot of the plotter tab and its wave: streamed node values as time
// traces that scroll with the data. The newest sample of the plot's signals
// sits at time 0 on the right edge; every wave draws its samples relative
// to one time origin, the newest device time stamp seen on any of the
// plot's paths. The wave freezes while the tab's run switch is off and
// paints the distribution of its visible values into the side histogram of
// its signal group.

#include "NodePropertyManager.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

namespace detail {
class HTMLSignalGrouping;
}

namespace impl {

// The property table as the plotter's waves read it. The node trees spell a
// signal in lower case ("sample.r"), as the data server spells its paths,
// and the settings saved from them keep that spelling; the table spells it
// "R". A signal the table does not have so is asked for by the table's
// name of the sample field it names ("auxin1": "AuxIn2"), else by the
// table's name in another case, so that both name one signal.
class TreeSignalSpelling : public NodePropertyManagerBase {
public:
  explicit TreeSignalSpelling(const NodePropertyManagerBase& table) : table_i(table) {}
  // `path` with its signal as the table spells it; unchanged when the table
  // has it so, has no signal of that name or the path names no signal.
  std::string spelled(const std::string& path) const;

  std::vector<std::string> listSignals(const std::string& path) const override { return table_i.listSignals(path); }
  long getPropertyInt(const std::string& path, const std::string& property, long fallback) const override {
    return table_i.getPropertyInt(spelled(path), property, fallback);
  }
  double getPropertyDouble(const std::string& path, const std::string& property, double fallback) const override {
    return table_i.getPropertyDouble(spelled(path), property, fallback);
  }
  bool getPropertyBool(const std::string& path, const std::string& property, bool fallback) const override {
    return table_i.getPropertyBool(spelled(path), property, fallback);
  }
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& fallback) const override {
    return table_i.getPropertyString(spelled(path), property, fallback);
  }

private:
  const NodePropertyManagerBase& table_i;
};

// Made before the wave base, which keeps a reference to it.
struct TreeSignalSpellingHolder {
  explicit TreeSignalSpellingHolder(const NodePropertyManagerBase& table) : spelling_i(table) {}
  TreeSignalSpelling spelling_i;
};

class SVGPlotPlotter : public SVGPlotBase {
public:
  SVGPlotPlotter(const std::string& id, const std::string& typeWord, const std::string& parentId, SVGPlotFigure* figure,
                 SessionContext* context);
  ~SVGPlotPlotter() override;

  // The base's parameters and buttons, the time and amplitude ranges (both
  // full ranges fixed) and the axis renderers.
  void init() override;
  void write(ResponseChunk&, ResponseBuilder& builder) override { writeFramed(builder, false); }
  // Subscribes the pair's path for its time stamps and makes a plotter wave.
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  void onWaveShown(const PathSignalPair& pair) override;
  void onWaveHidden(const PathSignalPair& pair) override { releasePath(pair); }
  void onWaveRemoved(const PathSignalPair& pair, const std::shared_ptr<SVGWaveBase>&) override { releasePath(pair); }
  // The figure's signal grouping panel ("<figure id>signalgroups"), when
  // the page holds one.
  void onChildrenConstructed() override;
  // Every group gets its canvas before the plot is written again, so that
  // the plot's markup holds the place of the side histograms; the grouping
  // panel is handed the groups.
  void onGroupsChanged() override;
  // The plot's groups into the grouping panel, which shows them anew.
  void publishSignalGroups();

  // A subscribed path changed: a newer time stamp in the figure's tree
  // becomes every wave's time origin. The origin never moves backwards.
  void onChangeTimestamp(const std::string& path);

  std::uint64_t lastTimestamp() const { return lastTimestamp_i; }
  const std::shared_ptr<LocalCallbackProxy>& timestampProxy() const { return timestampProxy_i; }
  const std::shared_ptr<detail::HTMLSignalGrouping>& groupingPanel() const { return groupingPanel_i; }

protected:
  // The time axis always stays linear.
  std::vector<std::int32_t> buttonStates(AxisParameter which) const override;

private:
  // Unsubscribes the pair's path unless another signal of it is listed.
  void releasePath(const PathSignalPair& pair);

  std::shared_ptr<detail::HTMLSignalGrouping> groupingPanel_i;
  std::shared_ptr<LocalCallbackProxy> timestampProxy_i;
  std::uint64_t lastTimestamp_i = 0;
};

class SVGWavePlotter : private TreeSignalSpellingHolder, public SVGWave {
public:
  // The wave base's arguments; the processor is a time-stamp processor of
  // the signal, its properties those of the session's connection.
  SVGWavePlotter(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 SessionContext* context, EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
                 const PathSignalPair& pair);

  // Binds the run switch "/local/<tab>/run" (true at first).
  void init() override;
  // Only while running: a stopped wave keeps its drawing.
  void onPathChanged(const std::string& path) override;
  // The trace with its peak and tracking markers, then its side histogram
  // into the signal group's canvas.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void setAveraging(std::int64_t, bool, bool) override {}

  DataProcessorTimestampWaveSVG& timestampProcessor() const;
  const std::shared_ptr<LocalParameterBool>& run() const { return run_i; }

protected:
  void beforeConversion(const vqNode& node, DataProcessorWaveSVGBase& processor) override;

private:
  void logMissingNode();

  std::shared_ptr<LocalParameterBool> run_i;
  bool missingLogged_i = false;
};

}  // namespace impl
}  // namespace norvex
