#pragma once
// The signal groups of a plot: its waves grouped by unit and display name
// (or by a signal's "group" property), one group selected. The selected
// group's range is the one the group axis shows, its waves lie on top and
// are drawn prominent. It holds the groups (shared with the raster renderer
// and a figure's grouping panel), the selection, the plot's selected-signal
// parameter and its request for a new grouping; the plot holds one and
// passes its callers' requests on.

#include "PNGRenderer.hpp"
#include "SignalGroup.hpp"
#include "Subscriber.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace norvex {

class SVGPlotBase;
class SVGWaveBase;
class SessionContext;

namespace impl {

class PlotSignalGroups {
public:
  // The groups of `plot`, whose waves, ranges and layers they arrange.
  PlotSignalGroups(SVGPlotBase& plot, SessionContext* context);
  PlotSignalGroups(const PlotSignalGroups&) = delete;
  PlotSignalGroups& operator=(const PlotSignalGroups&) = delete;

  // Binds "needgroupsupdate" and "selectedsignal" below `plotRoot`.
  void bind(const std::string& plotRoot);

  // None until the waves are first grouped or groups are loaded.
  const std::shared_ptr<SignalGroupList>& list() const { return groups_i; }
  const std::shared_ptr<LocalParameterString>& selectedSignal() const { return selectedSignal_i; }
  const std::string& selectedName() const { return selectedGroup_i; }
  // The selected group, or null.
  const SignalGroup* selected() const;

  // Each wave into the group of its unit and name; groups without waves go.
  void updateGroups();
  // Selects a group by its name or the group of a signal ("path.signal").
  void selectSignal(const std::string& text);
  void setWaveActive(const std::string& pathSignal, bool active);
  // Each wave takes its theme colour, prominent when in the selected group.
  void applySelectedGroup();
  // "#rrggbb" of wave colour `index` in the theme the plot draws with.
  std::string waveColourText(std::size_t index) const;

  // The plot's waves attached in group order, the selected group's and
  // the selected signal last, so that they lie on top.
  void layWaves();
  // Each group's range from its waves' data.
  void updateRanges();
  // A change of the plot's range `limit` passed on to the groups and waves.
  void followRange(const Limit& limit, bool horizontal);
  // A wave's range `limit` into its group; a changed unit asks for a new
  // grouping.
  void updateGroupLimit(const Limit& limit, const PathSignalPair& pair);
  // The canvas of the raster wave of `pair` on its group's range, or null.
  std::shared_ptr<PNGCanvas> getPNGRenderer(const PathSignalPair& pair);

  void saveSettings(boost::property_tree::ptree& tree) const;
  // Groups and waves from `tree`; none saved leaves both as they are.
  void loadSettings(const boost::property_tree::ptree& tree, int version);

private:
  void onNeedGroupsUpdate(const std::string& path);
  void ensureGroupList();
  SignalGroup* groupOf(const PathSignalPair& pair);
  std::size_t colourCount() const;
  // The tab a group's saved settings belong to.
  std::string settingsTab() const;
  // The steps of `updateGroups`. Each is true when it changed a group.
  bool pruneGroups();
  // Each wave into the group of its unit and name; `newActive` becomes the
  // last active wave that joined a group.
  bool groupWaves(std::string& newActive);
  // A wave's member is refreshed; false, and taken out of its group, when
  // the group's unit is no longer the wave's.
  bool staysInItsGroup(const PathSignalPair& entry, const std::string& unit);
  // The group of the wave's name and unit, made when there is none.
  SignalGroup& groupForWave(const SVGWaveBase& wave, const PathSignalPair& entry, const std::string& unit);
  // What to select when no wave newly joined: the selected signal while it
  // is on, else the selected group with a wave on, else the first such.
  std::string selectionWithoutNewWave() const;

  SVGPlotBase& plot_i;
  SessionContext* context_i;
  std::shared_ptr<LocalParameterInt> needGroupsUpdate_i;
  std::shared_ptr<LocalParameterString> selectedSignal_i;
  std::string selectedGroup_i;
  std::shared_ptr<SignalGroupList> groups_i;
};

}  // namespace impl
}  // namespace norvex
