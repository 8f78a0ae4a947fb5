// The numerical figure's handlers of the controls that act on the tiles
// the user selected: time scaling and mapping, manual start and stop, zoom
// to the data, the display name; closing and reordering tiles; the wheel.

#include "detail/HTMLFigureNumerical.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

namespace {

// Distance put between start and stop when one of them is moved onto or past the other.
constexpr double kBoundGap = 0.000001;

// Every comma counts: adjacent ones give empty items.
std::vector<std::string> splitItems(const std::string& text) {
  std::vector<std::string> items;
  // Without compression "1,,2" gives three items, the middle one empty. The callers deal with it
  // differently: onChangePlotSelect skips empty items, while onChangeNumSort refuses them.
  boost::algorithm::split(items, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off);
  return items;
}

// Different, or either one not a number.
bool differs(double a, double b) { return !(a == b); }

// Whether the time ranges of the selected tiles share their start and end,
// which the start and stop controls then show.
class CommonBounds {
public:
  // The first limit is the reference and later ones are compared with it alone, which is enough to
  // know whether all are equal. Only its address is kept, so the limit must outlive this object;
  // the comparison is exact.
  void add(const Limit& limit) {
    if (first_i == nullptr) {
      first_i = &limit;
      return;
    }
    sameStart_i = sameStart_i && limit.pStart() == first_i->pStart();
    sameEnd_i = sameEnd_i && limit.pEnd() == first_i->pEnd();
  }
  // The two ends are handled separately. Ranges from -10 to 0 and from -5 to 0 share only the end,
  // so stop is updated and start keeps its former value. If no limit was added, both controls stay
  // as they are.
  void show(LocalParameterDouble& start, LocalParameterDouble& stop) const {
    if (first_i == nullptr) return;
    if (sameStart_i) start.setIfChanged(first_i->pStart());
    if (sameEnd_i) stop.setIfChanged(first_i->pEnd());
  }

private:
  const Limit* first_i = nullptr;
  bool sameStart_i = true;
  bool sameEnd_i = true;
};

}  // namespace

// at checks the number, so a selection that names a tile no longer shown throws std::out_of_range
// instead of reading past the end.
SVGPlotNumerical& HTMLFigureNumerical::selectedTile(std::uint64_t number) const { return *shownPlots_i.at(number); }

// Rebuilds the selection from the comma list and sets the controls to what the selected tiles have
// in common. A mapping or scaling that differs between tiles is shown as -1 and a differing name
// as "-". Text that is not a number makes lexical_cast throw.
void HTMLFigureNumerical::onChangePlotSelect(const std::string&) {
  selectedPlots_i.clear();
  if (shownPlots_i.empty()) return;
  for (const std::string& item : splitItems(numSelect_i->get())) {
    if (!item.empty()) selectedPlots_i.push_back(boost::lexical_cast<std::uint64_t>(item));
  }
  if (selectedPlots_i.empty()) {
    resetSelectionControls();
    return;
  }
  SVGPlotNumerical& first = selectedTile(selectedPlots_i.front());
  std::int64_t mapping = first.xLimit().mapping();
  std::int64_t scaling = first.xLimit().scaling();
  std::string name = tileName(first);
  for (std::size_t i = 1; i < selectedPlots_i.size(); ++i) {
    // Once all three values are marked as mixed, further tiles cannot change the result.
    if (mapping == -1 && scaling == -1 && name == "-") break;
    SVGPlotNumerical& tile = selectedTile(selectedPlots_i[i]);
    if (tile.xLimit().mapping() != mapping) mapping = -1;
    if (tile.xLimit().scaling() != scaling) scaling = -1;
    if (tileName(tile) != name) name = "-";
  }
  enableSelectionControls();
  xMapping_i->setIfChanged(mapping);
  // Manual scaling goes out even unchanged, so that the common start and
  // stop are shown.
  if (scaling == SCALING_MANUAL) {
    xScaling_i->set(scaling);
  } else {
    xScaling_i->setIfChanged(scaling);
  }
  name_i->setIfChanged(name);
}

void HTMLFigureNumerical::onChangeNumXScaling(const std::string&) {
  const std::int64_t mode = xScaling_i->get();
  // Modes 0 to 2 are applied. The mixed mark -1, which onChangePlotSelect can put here, ends at
  // this test and so never reaches a tile.
  if (noSelection() || mode < 0 || mode > 2) {
    xScaling_i->setIfChanged(-1);
    return;
  }
  CommonBounds bounds;
  for (std::uint64_t number : selectedPlots_i) {
    SVGPlotNumerical& tile = selectedTile(number);
    Limit& limit = tile.xLimit();
    if (limit.scaling() != mode) {
      limit.setAutoScaling(static_cast<std::int32_t>(mode));
      // The axis limit and the tile's own scaling parameter are separate, so both have to be set
      // for the tile's control to agree with its axis.
      tile.parameter(SVGPlotBase::kScalingX)->setIfChanged(mode);
    }
    // Tiles that were already manual are added too, so that the common bounds cover the whole
    // selection.
    if (mode == SCALING_MANUAL) bounds.add(limit);
  }
  bounds.show(*start_i, *stop_i);
}

void HTMLFigureNumerical::onChangeNumXMapping(const std::string&) {
  const std::int64_t mapping = xMapping_i->get();
  if (noSelection() || mapping < 0 || mapping > 2) {
    xMapping_i->setIfChanged(-1);
    return;
  }
  // A mapping a tile's axis cannot show is refused before any tile takes
  // it: the control shows the tiles' mapping again and the refusal says why.
  const auto offers = [&](std::uint64_t number) {
    SVGPlotNumerical& tile = selectedTile(number);
    const auto states = tile.buttonStates(SVGPlotBase::kMappingX);
    // A mapping the axis already has is accepted even if the tile offers no button for it.
    return tile.xLimit().mapping() == mapping || std::find(states.begin(), states.end(), mapping) != states.end();
  };
  if (!std::all_of(selectedPlots_i.begin(), selectedPlots_i.end(), offers)) {
    std::int64_t shown = selectedTile(selectedPlots_i.front()).xLimit().mapping();
    for (std::uint64_t number : selectedPlots_i) {
      if (selectedTile(number).xLimit().mapping() != shown) shown = -1;
    }
    // The control has to be put back before the throw, since nothing after it runs. It shows the
    // common mapping of the tiles, or -1 if they differ.
    xMapping_i->setIfChanged(shown);
    VQ_THROW(VQException("A tile's time axis ends at 0 s (now): only a linear mapping can show it."));
  }
  for (std::uint64_t number : selectedPlots_i) {
    SVGPlotNumerical& tile = selectedTile(number);
    if (tile.xLimit().mapping() != mapping) tile.xLimit().setMapping(static_cast<std::int32_t>(mapping));
    tile.parameter(SVGPlotBase::kMappingX)->setIfChanged(mapping);
  }
}

void HTMLFigureNumerical::onChangeNumpStart(const std::string&) {
  // The start control acts on the tiles only under manual scaling.
  if (noSelection() || xScaling_i->get() != SCALING_MANUAL) return;
  const double start = start_i->get();
  bool stopMoved = false;
  if (start >= stop_i->get()) {
    VQLOG(warning) << "Start value larger or equal stop value. Will adjust stop value.";
    // A start of 5 with a stop of 3 moves the stop to 5.000001, which keeps the range from being
    // empty or reversed.
    stop_i->set(start + kBoundGap);
    stopMoved = true;
  }
  for (std::uint64_t number : selectedPlots_i) {
    Limit& limit = selectedTile(number).xLimit();
    // differs is also true when the old bound is not a number, so such a bound gets replaced.
    if (differs(limit.pStart(), start)) limit.setPStart(start);
    if (stopMoved) limit.setPEnd(stop_i->get());
  }
}

void HTMLFigureNumerical::onChangeNumpStop(const std::string&) {
  if (noSelection() || xScaling_i->get() != SCALING_MANUAL) return;
  const double stop = stop_i->get();
  bool startMoved = false;
  if (stop <= start_i->get()) {
    VQLOG(warning) << "Stop value smaller or equal start value. Will adjust start value.";
    // Mirror image of the start handler: a stop of 2 with a start of 4 moves the start to
    // 1.999999.
    start_i->set(stop - kBoundGap);
    startMoved = true;
  }
  for (std::uint64_t number : selectedPlots_i) {
    Limit& limit = selectedTile(number).xLimit();
    if (startMoved) limit.setPStart(start_i->get());
    if (differs(limit.pEnd(), stop)) limit.setPEnd(stop);
  }
}

void HTMLFigureNumerical::onChangeZoomToLimits(const std::string&) {
  // The button's return to false also ends here, so one press zooms once.
  if (!zoomToLimits_i->get() || noSelection()) return;
  for (std::uint64_t number : selectedPlots_i) {
    SVGPlotNumerical& tile = selectedTile(number);
    tile.xLimit().zoomToData();
    if (tile.xLimit().scaling() != SCALING_MANUAL) tile.xLimit().setAutoScaling(SCALING_MANUAL);
    tile.parameter(SVGPlotBase::kScalingX)->setIfChanged(SCALING_MANUAL);
  }
  // Sent even if manual is already shown, because the scaling handler then reads the new ranges
  // and shows their common start and stop.
  xScaling_i->set(SCALING_MANUAL);
}

void HTMLFigureNumerical::onChangeNumName(const std::string&) {
  const std::string& name = name_i->get();
  // "-" stands for differing names, so it cannot be given to a tile as a name.
  if (noSelection() || name == "-") {
    name_i->setIfChanged("-");
    return;
  }
  for (std::uint64_t number : selectedPlots_i) {
    SVGPlotNumerical& tile = selectedTile(number);
    if (tileName(tile) == name) continue;
    tile.setAlias(name);
    tile.invalidate();
  }
}

void HTMLFigureNumerical::onChangeNumClose(const std::string&) {
  const std::int64_t number = numClose_i->get();
  if (number < 0 || static_cast<std::uint64_t>(number) >= shownPlots_i.size()) return;
  std::vector<std::string> items = splitItems(signalSelect_i->get());
  const std::string closed = shownSignals_i[static_cast<std::size_t>(number)].toString();
  // The tile number indexes the shown tiles, whose order can differ from the selection after
  // sorting. The tile's signal is therefore looked up by its text, and only the first match is
  // removed.
  const auto found = std::find(items.begin(), items.end(), closed);
  if (found == items.end()) return;
  items.erase(found);
  // The presets panel sees the selection change and the rebuild parks the
  // tile.
  signalSelect_i->set(boost::algorithm::join(items, ","));
}

void HTMLFigureNumerical::onChangeNumSort(const std::string&) {
  if (shownPlots_i.empty()) return;
  const std::vector<std::string> items = splitItems(numSort_i->get());
  // The list must have one item for each shown tile; a list of another length is ignored as a
  // whole.
  if (items.size() != shownPlots_i.size()) return;
  PathSignalList_t signals;
  std::vector<Tile> plots;
  for (const std::string& item : items) {
    if (item.empty()) VQ_THROW(VQException("Empty index key is not allowed."));
    // A negative number turns into a large unsigned one, -1 into 4294967295, and is skipped by the
    // range test below.
    const auto number = static_cast<std::uint32_t>(std::strtol(item.c_str(), nullptr, 10));
    if (number >= shownPlots_i.size()) continue;
    // Signals and tiles are copied in the same order, since onChangeNumClose uses one number for
    // both lists.
    signals.push_back(shownSignals_i[number]);
    plots.push_back(shownPlots_i[number]);
  }
  showTiles(std::move(signals), std::move(plots));
}

void HTMLFigureNumerical::plotZoomWheelX(double delta, double position) {
  if (noSelection()) return;
  // A value that is not finite would otherwise enter the ranges of all the selected tiles through
  // the factor or the position.
  if (!std::isfinite(delta) || !std::isfinite(position)) {
    VQLOG(warning) << "Wheel zoom with a value that is not finite ignored.";
    return;
  }
  // The factor doubles with every 10 units of delta: 10 gives 2, -10 gives 0.5 and 0 gives 1.
  const double factor = std::pow(2.0, delta / 10.0);
  CommonBounds bounds;
  for (std::uint64_t number : selectedPlots_i) {
    SVGPlotNumerical& tile = selectedTile(number);
    Limit& limit = tile.xLimit();
    // Each axis subtracts its own offset from the shared position: a position of 250 with an
    // offset of 50 zooms around 200.
    limit.zoom(factor, position - static_cast<double>(limit.screenOffset()));
    if (limit.scaling() != SCALING_MANUAL) limit.setAutoScaling(SCALING_MANUAL);
    tile.parameter(SVGPlotBase::kScalingX)->setIfChanged(SCALING_MANUAL);
    bounds.add(limit);
  }
  bounds.show(*start_i, *stop_i);
  // An unchanged value need not go out again here, because the common bounds have just been shown
  // directly.
  xScaling_i->setIfChanged(SCALING_MANUAL);
}

// Sets only the scaling control and leaves the work on the single tiles to onChangeNumXScaling,
// which also covers an empty selection.
void HTMLFigureNumerical::plotDoubleClick() { xScaling_i->setIfChanged(SCALING_FOLLOW); }

}  // namespace impl
}  // namespace norvex
