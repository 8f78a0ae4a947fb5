#pragma once
// The plot of the sweeper tab and its wave. Three plots share one horizontal
// axis: the single plot (layout 0) and the upper and lower plot of the
// stacked pair (layouts 1 and 2). Their horizontal buttons and vertical
// cursors set the figure's paths, and their horizontal gestures go to the
// figure, which applies them to every plot it shows. The waves read the
// sweeper's results through the figure's module accessor.

#include "DAQSamples.hpp"
#include "SVGWave.hpp"
#include "detail/SVGPlotSharedAxis.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

class HTMLFigureBase;
class ModuleAccessorBase;

namespace detail {
class HTMLSignalGrouping;
}

namespace impl {

class SVGPlotSweep : public SVGPlotSharedAxis {
public:
  enum Layout : std::uint64_t { kSingle = 0, kUpper = 1, kLower = 2 };

  // `figure` owns the plot and `accessor`, and outlives both.
  SVGPlotSweep(const std::string& id, const std::string& typeWord, const std::string& parentId, HTMLFigureBase* figure,
               SessionContext* context, ModuleAccessorBase* accessor, std::uint64_t layout);

  void init() override;
  // The single plot finds the figure's signal-grouping panel (the figure's
  // id followed by "signalgroups"); the page must have one. The groups made
  // while the figure bound its signal list are handed over at once.
  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void createControls() override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  // The single plot hands its groups to the panel, which writes itself anew.
  void onGroupsChanged() override { publishSignalGroups(); }
  void publishSignalGroups();

  std::uint64_t layout() const { return layout_i; }
  // The single view hides the pair and the dual view the single plot. A
  // plot hidden or shown is written whole at the next write, which carries
  // the property; after that a hidden plot writes nothing (every sweep
  // result would redraw its traces for nobody) until it is shown again.
  void setHidden(bool hidden);
  bool hidden() const { return hideProperty_i.hidden(); }
  void afterWrite() override;
  const std::shared_ptr<detail::HTMLSignalGrouping>& signalGrouping() const { return signalGrouping_i; }

private:
  std::shared_ptr<detail::HTMLSignalGrouping> signalGrouping_i;
  std::uint64_t layout_i;
};

// One sweep result signal: the newest shown sweeps of the module's history,
// each normalised against the reference sweep when there is one.
class SVGWaveSweep : public SVGWave {
public:
  SVGWaveSweep(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
               impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
               const PathSignalPair& pair, ModuleAccessorBase& accessor);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void writeTextData(std::ostream& out) override;
  DAQNodeTree& getNodeTree() override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void setAveraging(std::int64_t, bool, bool) override {}
  // The last sweep of the history entry `waveId` (0: none) as reference.
  void setReferenceId(std::uint64_t waveId);
  const vqAnyCluster& reference() const { return reference_i; }

  // The sweeps drawn, oldest first, of a history with these properties
  // (status 1 shown): the ten oldest and the ten newest shown ones.
  static std::vector<std::size_t> drawnSweeps(const std::vector<const vqWaveProperty*>& properties);
  // The key of a wave path in the module's result tree: the path from the
  // slash that ends the first "/sweep/", else the whole path.
  static std::string moduleNodeKey(const std::string& path);

protected:
  std::string nodeKey() const override { return moduleNodeKey(pair_i.path); }

private:
  // The shown sweeps into `chunk` (the wave's drawing).
  void drawSweeps(ResponseChunk& chunk, ResponseBuilder& builder, const PriorExtents& before);

  ModuleAccessorBase& accessor_i;
  vqAnyCluster reference_i;
};

}  // namespace impl
}  // namespace norvex
