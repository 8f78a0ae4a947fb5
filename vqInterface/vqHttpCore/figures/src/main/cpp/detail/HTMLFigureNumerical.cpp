#include "detail/HTMLFigureNumerical.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLPresetsWithTree.hpp"
#include "HTMLTag.hpp"
#include "PathSubscription.hpp"
#include "Pather.hpp"
#include "ResponseChunk.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/format.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cassert>

namespace norvex {
namespace impl {

namespace pt = boost::property_tree;

namespace {

constexpr char kPreset[] = "/local/$tab$/preset";
constexpr char kSignalSelect[] = "/local/$tab$/signalselect";
constexpr char kPresetChanged[] = "/local/$tab$/presetchanged";
constexpr char kXScaling[] = "/local/$tab$/selxscaling";
constexpr char kXMapping[] = "/local/$tab$/selxmapping";
constexpr char kCtrlTabSel[] = "/local/$tab$/ctrltabsel";
constexpr char kNumSelect[] = "/local/$tab$/numselect";
constexpr char kNumClose[] = "/local/$tab$/numclose";
constexpr char kNumSort[] = "/local/$tab$/numsort";
constexpr char kNumStart[] = "/local/$tab$/numstart";
constexpr char kNumStop[] = "/local/$tab$/numstop";
constexpr char kChangeName[] = "/local/$tab$/changename";
constexpr char kZoomToLimits[] = "/local/$tab$/zoomtolimits";

// The entries of a selection text; adjacent commas give no entry.
PathSignalList_t selectionPairs(const std::string& text) {
  std::vector<std::string> items;
  boost::algorithm::split(items, text, boost::algorithm::is_any_of(","), boost::algorithm::token_compress_off);
  PathSignalList_t pairs;
  for (const std::string& item : items) {
    if (!item.empty()) pairs.emplace_back(item);
  }
  return pairs;
}

}  // namespace

HTMLFigureNumerical::HTMLFigureNumerical(const std::string& id, const std::string& valueFormat,
                                         const std::string& parentId, SessionContext* context)
    : TreeSignalSpellingHolder(context->connection_i),
      HTMLFigureBase("Numerical", id, valueFormat, parentId, context) {}

HTMLFigureNumerical::~HTMLFigureNumerical() = default;

void HTMLFigureNumerical::init() {
  const Pather macros("tab", id_i);
  bindString(preset_i, macros.str(kPreset), "");
  bindString(signalSelect_i, macros.str(kSignalSelect), "");
  bindBool<HTMLFigureNumerical>(presetChanged_i, macros.str(kPresetChanged), false,
                                &HTMLFigureNumerical::onChangePreset);
  bindInt<HTMLFigureNumerical>(xScaling_i, macros.str(kXScaling), -1, &HTMLFigureNumerical::onChangeNumXScaling);
  bindInt<HTMLFigureNumerical>(xMapping_i, macros.str(kXMapping), -1, &HTMLFigureNumerical::onChangeNumXMapping);
  bindInt<HTMLFigureBase>(ctrlTabSel_i, macros.str(kCtrlTabSel), 0, &HTMLFigureBase::onChangeCtrlTabSel);
  bindString<HTMLFigureNumerical>(numSelect_i, macros.str(kNumSelect), "", &HTMLFigureNumerical::onChangePlotSelect);
  bindInt<HTMLFigureNumerical>(numClose_i, macros.str(kNumClose), -1, &HTMLFigureNumerical::onChangeNumClose);
  bindString<HTMLFigureNumerical>(numSort_i, macros.str(kNumSort), "", &HTMLFigureNumerical::onChangeNumSort);
  bindDouble<HTMLFigureNumerical>(start_i, macros.str(kNumStart), 1000, &HTMLFigureNumerical::onChangeNumpStart);
  bindDouble<HTMLFigureNumerical>(stop_i, macros.str(kNumStop), 1000000, &HTMLFigureNumerical::onChangeNumpStop);
  bindString<HTMLFigureNumerical>(name_i, macros.str(kChangeName), "", &HTMLFigureNumerical::onChangeNumName);
  bindBool<HTMLFigureNumerical>(zoomToLimits_i, macros.str(kZoomToLimits), false,
                                &HTMLFigureNumerical::onChangeZoomToLimits);
  // The browser sets the same value again for every zoom request.
  context_i->paths_i.setAutoReset(macros.str(kZoomToLimits));
}

void HTMLFigureNumerical::onChildrenConstructed() {
  const Pather macros("tab", id_i);
  presets_i = std::make_shared<HTMLPresetsWithTree>(*context_i, "numerical", macros.str(kPreset),
                                                    macros.str(kSignalSelect), macros.str(kPresetChanged),
                                                    id_i + "preset");
  presets_i->init();
}

void HTMLFigureNumerical::onChangePreset(const std::string&) {
  if (presets_i) {
    if (const auto& option = presets_i->currentPreset()) {
      // A preset without columns keeps the layout: a row needs one tile.
      if (option->columns() > 0) columns_i = option->columns();
      if (option->cellspacing() >= 0) cellSpacing_i = option->cellspacing();
    }
  }
  updateShownPlots(selectionPairs(signalSelect_i->get()));
}

void HTMLFigureNumerical::updateShownPlots(const PathSignalList_t& wanted) {
  assert(shownSignals_i.size() == shownPlots_i.size());
  PathSignalList_t pending = wanted;
  PathSignalList_t signals;
  std::vector<Tile> plots;
  for (std::size_t i = 0; i < shownPlots_i.size(); ++i) {
    const PathSignalPair& signal = shownSignals_i[i];
    const auto found = std::find(pending.begin(), pending.end(), signal);
    if (found != pending.end()) {
      pending.erase(found);
      signals.push_back(signal);
      plots.push_back(shownPlots_i[i]);
    } else {
      park(signal, shownPlots_i[i]);
    }
  }
  int n = 1;
  for (const PathSignalPair& signal : pending) {
    const auto pooled = std::find(hiddenSignals_i.begin(), hiddenSignals_i.end(), signal);
    Tile tile;
    if (pooled != hiddenSignals_i.end()) {
      const auto at = pooled - hiddenSignals_i.begin();
      tile = hiddenPlots_i[at];
      hiddenSignals_i.erase(pooled);
      hiddenPlots_i.erase(hiddenPlots_i.begin() + at);
      showAgain(signal, tile);
    } else {
      tile = createNumericalPlot(freeTileId(n), signal);
    }
    signals.push_back(signal);
    plots.push_back(tile);
  }
  // Each tile shows exactly its signal: both sorts give the same order.
  std::sort(signals.begin(), signals.end(), PathSignalPairSortCriteria);
  std::sort(plots.begin(), plots.end(),
            [](const Tile& a, const Tile& b) { return SVGPlotBase::lessPathSignalLists(*a, *b); });
  showTiles(std::move(signals), std::move(plots));
}

void HTMLFigureNumerical::park(const PathSignalPair& signal, const Tile& tile) {
  hiddenSignals_i.push_back(signal);
  hiddenPlots_i.push_back(tile);
  tile->unregisterIds();
  tile->deactivateSubscriptions();
  removeChild(tile);
}

void HTMLFigureNumerical::showAgain(const PathSignalPair& signal, const Tile& tile) {
  tile->activateSubscriptions();
  PathSignalList_t list{signal};
  tile->setWaveList(list);
  mainPlot_i = tile;
  addChild(tile, {signal.path});
}

void HTMLFigureNumerical::showTiles(PathSignalList_t signals, std::vector<Tile> plots) {
  shownSignals_i = std::move(signals);
  shownPlots_i = std::move(plots);
  selectedPlots_i.clear();
  resetSelectionControls();
  invalidate();
}

std::string HTMLFigureNumerical::freeTileId(int& n) const {
  for (;; ++n) {
    std::string id = (boost::format("%sp%d") % id_i % n).str();
    if (!context_i->ids_i.has(id) && !hasHiddenPlotId(id)) {
      ++n;
      return id;
    }
  }
}

bool HTMLFigureNumerical::hasHiddenPlotId(const std::string& id) const {
  return std::any_of(hiddenPlots_i.begin(), hiddenPlots_i.end(), [&id](const Tile& t) { return t->hasId(id); });
}

HTMLFigureNumerical::Tile HTMLFigureNumerical::makeTile(const std::string& id) {
  auto tile = std::make_shared<SVGPlotNumerical>(id, "svg", id_i, this, context_i, spelling_i);
  tile->init();
  return tile;
}

HTMLFigureNumerical::Tile HTMLFigureNumerical::createNumericalPlot(const std::string& id,
                                                                   const PathSignalPair& signal) {
  Tile tile = makeTile(id);
  PathSignalList_t list{signal};
  tile->setWaveList(list);
  // A new tile follows its newest samples.
  if (tile->xLimit().scaling() != SCALING_FOLLOW) tile->xLimit().setAutoScaling(SCALING_FOLLOW);
  tile->parameter(SVGPlotBase::kScalingX)->setIfChanged(SCALING_FOLLOW);
  mainPlot_i = tile;
  addChild(tile, {signal.path});
  return tile;
}

void HTMLFigureNumerical::resetSelectionControls() {
  xScaling_i->setIfChanged(-1);
  xMapping_i->setIfChanged(-1);
  name_i->setIfChanged("-");
  xScaling_i->setReadOnlyUI(true);
  xMapping_i->setReadOnlyUI(true);
  name_i->setReadOnlyUI(true);
  zoomToLimits_i->setHiddenUI(true);
}

void HTMLFigureNumerical::enableSelectionControls() {
  xScaling_i->setReadOnlyUI(false);
  xMapping_i->setReadOnlyUI(false);
  name_i->setReadOnlyUI(false);
  zoomToLimits_i->setHiddenUI(false);
}

std::string HTMLFigureNumerical::tileName(const SVGPlotNumerical& tile) const {
  if (!tile.plotAlias().empty()) return tile.plotAlias();
  if (tile.waves().empty()) return "";
  return spelling_i.getPropertyString(tile.waves().front()->pair().path, "display", "unknown");
}

void HTMLFigureNumerical::onResize(std::int64_t, std::int64_t) {
  markChanged();
  const std::int32_t columns = std::max<std::int32_t>(columns_i, 1);
  const std::int64_t tileWidth = (plotAreaWidth() - svgLayout::plotRightMargin() -
                                  static_cast<std::int64_t>(columns - 1) * cellSpacing_i - 2) /
                                 columns;
  for (const auto& child : children_i) {
    auto* tile = dynamic_cast<SVGPlotNumerical*>(child.get());
    if (tile == nullptr) continue;
    const std::int64_t previousWidth = tile->width();
    const std::int64_t previousHeight = tile->height();
    tile->setSize(std::max(tile->minWidth(), tileWidth), std::max<std::int64_t>(tile->minHeight(), 0));
    tile->onResize(previousWidth, previousHeight);
  }
}

void HTMLFigureNumerical::write(ResponseChunk&, ResponseBuilder& builder) {
  ResponseChunk& own = builder.createResponseChunk();
  const Pather macros("tab", id_i);
  HTMLData data(own, id_i, "replace", true);
  {
    HTMLDiv div(own, id_i);
    // The page's element it replaces is the view's figure: its classes lay
    // the view out (the panel under the tiles scrolls in the room left).
    div.writeAttribute("class", "vq-figure vq-numerical");
    div.writeAttribute("style", boost::format("width:%dpx;") % plotAreaWidth());
    div.write();
    {
      HTMLUl list(own, id_i + "ul");
      list.writeAttribute("data-vqpath", macros.str(kNumSort));
      list.writeAttribute("class", "num-plotlist");
      list.write();
      for (std::size_t i = 0; i < shownPlots_i.size(); ++i) {
        const Tile& tile = shownPlots_i[i];
        std::string classes = "numplot ";
        if (std::find(selectedPlots_i.begin(), selectedPlots_i.end(), i) != selectedPlots_i.end()) classes += "sel ";
        // A tile whose unit is off shows greyed out.
        if (presets_i && !tile->waves().empty() && !presets_i->matchStreamPath(tile->getActiveWave()->pair().path)) {
          classes += "ghosted";
        }
        HTMLLi item(own, (boost::format("%sli%d") % id_i % i).str());
        item.writeAttribute("class", classes);
        item.writeAttribute("data-vqpath", macros.str(kNumSelect));
        item.writeAttribute("data-linked", std::to_string(i));
        item.write();
        // The list item is new in the page: the tile goes in whole.
        tile->invalidate();
        tile->writeUpdate(own, builder);
      }
    }
    for (const auto& child : children_i) {
      if (dynamic_cast<SVGPlotNumerical*>(child.get()) == nullptr) child->writeUpdate(own, builder);
    }
  }
}

void HTMLFigureNumerical::saveSettings(pt::ptree& node) {
  HTMLFigureBase::saveSettings(node);
  std::vector<std::string> entries;
  for (const PathSignalPair& signal : shownSignals_i) entries.push_back(signal.toString());
  std::string selection = boost::algorithm::join(entries, ",");
  const std::string serial = context_i->device_i.deviceSerial();
  if (!serial.empty()) boost::algorithm::replace_all(selection, serial, "${dev}");
  node.put("signalSelect", selection);
  node.put("numPreset", preset_i->get());
  pt::ptree& plots = node.put_child("numplots", pt::ptree());
  for (std::size_t i = 0; i < shownPlots_i.size(); ++i) {
    shownPlots_i[i]->saveSettings(plots.put_child("numplot" + std::to_string(i), pt::ptree()));
  }
}

void HTMLFigureNumerical::loadSettings(const pt::ptree& node, int version) {
  HTMLFigureBase::loadSettings(node, version);
  std::string selection;
  if (const auto stored = node.get_child_optional("numplots")) {
    PathSignalList_t signals;
    std::vector<Tile> plots;
    std::vector<std::string> entries;
    int n = 0;
    for (const auto& child : *stored) {
      // The tile's parameters exist once it is initialised: before the
      // settings reach them.
      Tile tile = makeTile(freeTileId(n));
      tile->loadSettings(child.second, version);
      if (tile->waveList().empty()) {
        tile->unregisterIds();
        tile->deactivateSubscriptions();
        continue;
      }
      const PathSignalPair signal = tile->waveList().front();
      PathSignalList_t list{signal};
      tile->setWaveList(list);
      mainPlot_i = tile;
      addChild(tile, {signal.path});
      signals.push_back(signal);
      plots.push_back(tile);
      entries.push_back(signal.toString());
    }
    // The tiles shown before go to the pool, as a rebuild would park them.
    for (std::size_t i = 0; i < shownPlots_i.size(); ++i) park(shownSignals_i[i], shownPlots_i[i]);
    shownSignals_i = std::move(signals);
    shownPlots_i = std::move(plots);
    selection = boost::algorithm::join(entries, ",");
  } else {
    selection = node.get_optional<std::string>("signalSelect").value_or(signalSelect_i->get());
    boost::algorithm::replace_all(selection, "${dev}", context_i->device_i.deviceSerial());
  }
  preset_i->set(node.get_optional<std::string>("numPreset").value_or(preset_i->get()));
  signalSelect_i->set(selection);
}

}  // namespace impl
}  // namespace norvex
