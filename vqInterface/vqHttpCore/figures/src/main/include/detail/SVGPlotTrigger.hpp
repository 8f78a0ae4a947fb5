#pragma once
// The plot of the software-trigger tab and its wave. The plot shows the
// recorded windows around the trigger events over time, and places the
// trigger's markers (level bar, tracking stripe) on the wave of the signal
// that triggers; which wave and which markers follow the module's trigger
// type, path and source. The waves read the module's results through the
// figure's module accessor.

#include "DAQSamples.hpp"
#include "PathSignalPair.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"
#include "detail/SVGMarkerSWTrig.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace norvex {

class HTMLFigureBase;
class ModuleAccessorBase;

namespace detail {
class HTMLSignalGrouping;
}

namespace impl {

class SVGPlotTrigger : public SVGPlotBase {
public:
  enum class MarkerKind { kNone, kLevel, kTracking };

  // `figure` owns the plot and `accessor`, and outlives both.
  SVGPlotTrigger(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 HTMLFigureBase* figure, SessionContext* context, ModuleAccessorBase* accessor);
  ~SVGPlotTrigger() override;

  void init() override;
  // Finds the figure's signal-grouping panel; the page must have one.
  void onChildrenConstructed() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  DAQNodeTree& getNodeTree() override;
  // The plot's groups go to the panel, which writes itself anew.
  void onGroupsChanged() override { publishSignalGroups(); }
  // The markers go with the wave they mark.
  void onWaveRemoved(const PathSignalPair& pair, const std::shared_ptr<SVGWaveBase>& wave) override;
  void publishSignalGroups();

  // Rebuilds the markers from the module's trigger type, path and source;
  // "Illegal source for demodulator trigger." for a source without a
  // signal, before anything changes.
  void updateTriggerMarker(const std::string& path);
  // The handler of the three module parameters: a refused source keeps the
  // markers as they are and is logged (the tab shows it in its status), so
  // that the page's update goes on.
  void onChangeTriggerSetting(const std::string& path);

  // The demodulator sample's signal a trigger source reads; empty for none.
  static std::string sourceSignal(std::int64_t source);
  static MarkerKind markerKind(std::int64_t type);

  const std::shared_ptr<SVGMarkerSWTrigLevel>& levelMarker() const { return levelMarker_i; }
  const std::shared_ptr<SVGMarkerSWTrigTracking>& trackingMarker() const { return trackingMarker_i; }
  const PathSignalPair& markerWave() const { return markerWave_i; }
  const std::shared_ptr<detail::HTMLSignalGrouping>& signalGrouping() const { return signalGrouping_i; }

private:
  void dropTriggerMarkers();

  std::shared_ptr<detail::HTMLSignalGrouping> signalGrouping_i;
  std::shared_ptr<SVGMarkerSWTrigLevel> levelMarker_i;
  std::shared_ptr<SVGMarkerSWTrigTracking> trackingMarker_i;
  PathSignalPair markerWave_i;
  std::shared_ptr<LocalParameterInt> triggerType_i;
  std::shared_ptr<LocalParameterString> triggerPath_i;
  std::shared_ptr<LocalParameterInt> triggerSource_i;
  ModuleAccessorBase* accessor_i;
};

// One recorded signal: the newest shown windows of the module's history on
// top of each other, the newest in the processor's colours with the
// plotter wave's markers, the older ones in their history colours.
class SVGWaveTrigger : public SVGWave {
public:
  SVGWaveTrigger(const std::string& id, const std::string& typeWord, const std::string& parentId,
                 SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                 Limit* vLimit, const PathSignalPair& pair, ModuleAccessorBase& accessor);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void writeTextData(std::ostream& out) override;
  DAQNodeTree& getNodeTree() override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void setAveraging(std::int64_t, bool, bool) override {}

  // The key of a wave path in the module's result tree: the path from the
  // slash that ends the first "/trigger/", else the whole path.
  static std::string moduleNodeKey(const std::string& path);

protected:
  std::string nodeKey() const override { return moduleNodeKey(pair_i.path); }

private:
  // Draws the chosen windows of a node of `Sample`s; false when the tree
  // holds no such node with a history.
  template <typename Sample>
  bool drawTraces(ResponseChunk& chunk);

  ModuleAccessorBase& accessor_i;
};

}  // namespace impl
}  // namespace norvex
