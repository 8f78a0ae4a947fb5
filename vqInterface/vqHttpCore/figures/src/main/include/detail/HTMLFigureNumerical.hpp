#pragma once
// The figure of a numerical tab: one tile (a numerical plot showing the
// newest value, its SI prefix and a histogram strip) per chosen signal, in
// rows of the preset's column count. The presets panel decides the
// signals; a tile whose signal goes is parked in a hidden pool and comes
// back with its id, name and time range when the signal is chosen again.
// The browser selects tiles by number and then sets the time scaling,
// mapping, range and name of all selected tiles at once; it closes and
// reorders tiles through the same numbers. Every control talks to the
// figure through "/local/<figure id>/<name>".

#include "HTMLFigureBase.hpp"
#include "PathSignalPair.hpp"
#include "SVGPlotNumerical.hpp"
#include "SVGPlotPlotter.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HTMLPresetsWithTree;

namespace impl {

// The tree's spelling of a signal is asked for as the table spells it, as in
// the plotter; the holder comes first so that it outlives every tile.
class HTMLFigureNumerical : private TreeSignalSpellingHolder, public HTMLFigureBase, public NumericalPlotFigure {
public:
  using Tile = std::shared_ptr<SVGPlotNumerical>;

  HTMLFigureNumerical(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                      SessionContext* context);
  ~HTMLFigureNumerical() override;

  // ---- Page-object operations
  // A bound path changing asks for no rewrite: the tiles write their values.
  void onPathChanged(const std::string&) override {}
  void init() override;
  // Creates the presets panel; VQException when the page has no preset
  // select "<id>preset".
  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // Into a chunk of its own: the tile list, then the other children.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // ---- What a tile hands to its figure
  const std::string& figureId() const override { return HTMLFigureBase::figureId(); }
  DAQNodeTree& getDataTree() override { return HTMLFigureBase::getDataTree(); }
  void zoomTimeAxes(double delta, double x) override { plotZoomWheelX(delta, x); }
  void onTileDoubleClick() override { plotDoubleClick(); }
  // Zooms the selected tiles, not the one under the pointer.
  void plotZoomWheelX(double delta, double position) override;
  void plotDoubleClick() override;

  // ---- Tiles
  // Makes the shown tiles match `wanted` (repeats give repeated tiles).
  void updateShownPlots(const PathSignalList_t& wanted);
  bool hasHiddenPlotId(const std::string& id) const;
  void resetSelectionControls();
  void enableSelectionControls();

  // ---- Handlers of the figure's local paths
  void onChangePreset(const std::string& path);
  void onChangePlotSelect(const std::string& path);
  void onChangeNumXScaling(const std::string& path);
  void onChangeNumXMapping(const std::string& path);
  void onChangeNumpStart(const std::string& path);
  void onChangeNumpStop(const std::string& path);
  void onChangeZoomToLimits(const std::string& path);
  void onChangeNumName(const std::string& path);
  void onChangeNumClose(const std::string& path);
  void onChangeNumSort(const std::string& path);

  // ---- Read access
  const PathSignalList_t& shownSignals() const { return shownSignals_i; }
  const std::vector<Tile>& shownPlots() const { return shownPlots_i; }
  const std::vector<Tile>& hiddenPlots() const { return hiddenPlots_i; }
  const std::vector<std::uint64_t>& selectedPlots() const { return selectedPlots_i; }
  std::int32_t columns() const { return columns_i; }
  std::int32_t cellSpacing() const { return cellSpacing_i; }
  const std::shared_ptr<HTMLPresetsWithTree>& presets() const { return presets_i; }
  // The tile's label, or the display name of its first wave's node.
  std::string tileName(const SVGPlotNumerical& tile) const;

private:
  Tile createNumericalPlot(const std::string& id, const PathSignalPair& signal);
  // A tile that is no child: made, initialised and sized, nothing bound.
  Tile makeTile(const std::string& id);
  // The first "<id>p<n>" from `n` on that is neither registered nor pooled;
  // `n` moves past it.
  std::string freeTileId(int& n) const;
  // Tile `number` of the shown ones; std::out_of_range past the end.
  SVGPlotNumerical& selectedTile(std::uint64_t number) const;
  // Shows `signals`/`plots` as the tiles; nothing selected afterwards.
  void showTiles(PathSignalList_t signals, std::vector<Tile> plots);
  void park(const PathSignalPair& signal, const Tile& tile);
  void showAgain(const PathSignalPair& signal, const Tile& tile);
  bool noSelection() const { return selectedPlots_i.empty() || shownPlots_i.empty(); }

  std::shared_ptr<LocalParameterString> numSelect_i;
  std::shared_ptr<LocalParameterInt> numClose_i;
  std::shared_ptr<LocalParameterString> numSort_i;
  std::shared_ptr<LocalParameterInt> xMapping_i;
  std::shared_ptr<LocalParameterInt> xScaling_i;
  std::shared_ptr<LocalParameterDouble> start_i;
  std::shared_ptr<LocalParameterDouble> stop_i;
  std::shared_ptr<LocalParameterString> name_i;
  std::shared_ptr<LocalParameterBool> zoomToLimits_i;
  std::shared_ptr<LocalParameterString> preset_i;
  std::shared_ptr<LocalParameterString> signalSelect_i;
  std::shared_ptr<LocalParameterBool> presetChanged_i;
  std::shared_ptr<HTMLPresetsWithTree> presets_i;
  PathSignalList_t shownSignals_i;
  std::vector<Tile> shownPlots_i;
  std::vector<std::uint64_t> selectedPlots_i;
  PathSignalList_t hiddenSignals_i;
  std::vector<Tile> hiddenPlots_i;
  std::int32_t columns_i = 4;
  std::int32_t cellSpacing_i = 5;
};

}  // namespace impl
}  // namespace norvex
