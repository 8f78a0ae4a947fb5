/*
 * Assembles a plot from axes, cursors, legend, trace layer and pan area, and keeps its waves in
 * step with the signal list. The constructor wires the parts to two shared limits, one pan handler
 * and one set of render flags; init() then binds the parameters to their paths. A changed signal
 * list goes through setWaveList() to rebuildWaves(), which reuses waves that still match.
 * updateRanges() passes the extents of the attached waves on to the limit of the axis they share.
 */
#include "SVGPlotBase.hpp"

#include "DAQNode.hpp"
#include "HTMLIdMap.hpp"
#include "Pather.hpp"
#include "PlotExport.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace norvex {
namespace {

const char* const kCursorTemplate = "/local/$plot$/cursor";

using boost::property_tree::ptree;

// Key and parameter belong together by index, so both lists must keep the same order and length.
// The keys are also the names in stored settings: renaming one makes older files fall back to the
// current value.
const char* const kIntKeys[] = {"xscaling", "xmapping", "yscaling", "ymapping", "xCursorMode", "yCursorMode"};
const SVGPlotBase::AxisParameter kIntParameters[] = {SVGPlotBase::kScalingX,    SVGPlotBase::kMappingX,
                                                     SVGPlotBase::kScalingY,    SVGPlotBase::kMappingY,
                                                     SVGPlotBase::kCursorModeX, SVGPlotBase::kCursorModeY};

// A missing section yields an empty tree, so callers need no separate case for it. The result is a
// reference into `tree` or to the static object, so `tree` must outlive its use.
const ptree& childOrEmpty(const ptree& tree, const char* key) {
  static const ptree empty;
  const auto child = tree.get_child_optional(key);
  return child ? *child : empty;
}

}  // namespace

// The base class receives the address of plotPanHandler_i before that member is constructed. This
// works because SVGObject's constructor only stores the pointer; it must not call the handler
// there.
SVGPlotBase::SVGPlotBase(const std::string& kindName, const std::string& id, const std::string& typeWord,
                         const std::string& parentId, SVGPlotFigure* figure, SessionContext* context)
    : SVGObject(id, typeWord, parentId, context, &plotPanHandler_i),
      timestampOrder_i(context),
      groups_i(*this, context),
      axisButtons_i(*this, context),
      histogramEnable_i(std::make_shared<LocalParameterBool>(context, false)),
      figure_i(figure),
      plotPanHandler_i(id, impl::kEventsPan, "!global"),
      hideProperty_i(id, "attribute", false),
      kindName_i(kindName) {
  position_i = 2000;
  // The parts get pointers to the plot's own limits, sizes and flags, not copies. They see later
  // changes without being told, but must not use them once the plot is gone.
  xAxis_i = std::make_shared<impl::SVGHAxisImpl>(id + "ha0", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                 &height_i, &renderFlags_i);
  yAxis_i = std::make_shared<impl::SVGVAxisImpl>(id + "va0", "svg", id, context, &plotPanHandler_i, &yLimit_i, &width_i,
                                                 &renderFlags_i);
  axisLabel_i = std::make_shared<SVGAxisLabel>(id + "l0", "svg", id, context, &plotPanHandler_i, 180, 40);
  shortcuts_i = std::make_shared<SVGShortcuts>(id + "s0", "svg", id, context, &plotPanHandler_i, &xLimit_i, &yLimit_i);
  clipGroup_i = std::make_shared<SVGClippedGroupByLimits>(id + "clip", typeWord, id, context, &plotPanHandler_i,
                                                          &xLimit_i, &yLimit_i);
  traceGroup_i = std::make_shared<SVGClippedGroupByLimits>(id + "traces", typeWord, id, context, &plotPanHandler_i,
                                                           &xLimit_i, &yLimit_i);
  // Where the waves lay among the plot's children before they had a layer.
  traceGroup_i->setPosition(SVGWaveBase::kPosition);
  globalPanHandler_i = std::make_shared<SVGGlobalPanHandler>(id + "pan", typeWord, id, context, &plotPanHandler_i,
                                                             &xLimit_i, &yLimit_i);
  pngRenderer_i = std::make_shared<PNGRenderer>(id + "png", typeWord, id, context, &plotPanHandler_i);
  axisLabel_i->init();

  // Both cursor directions start with the same path; they are separate members, so one can be
  // changed without the other.
  vCursorMathPath_i = Pather("plot", id).str(kCursorTemplate);
  hCursorMathPath_i = vCursorMathPath_i;

  hCursor0_i = std::make_shared<impl::SVGHCursor>(id + "c0y", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 0);
  hCursor1_i = std::make_shared<impl::SVGHCursor>(id + "c1y", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 1, hCursor0_i);
  vCursor0_i = std::make_shared<impl::SVGVCursor>(id + "c0x", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 0);
  vCursor1_i = std::make_shared<impl::SVGVCursor>(id + "c1x", "svg", id, context, &plotPanHandler_i, &xLimit_i,
                                                  &yLimit_i, 1, vCursor0_i);
  for (impl::SVGCursorBase* cursor :
       {static_cast<impl::SVGCursorBase*>(hCursor0_i.get()), static_cast<impl::SVGCursorBase*>(hCursor1_i.get()),
        static_cast<impl::SVGCursorBase*>(vCursor0_i.get()), static_cast<impl::SVGCursorBase*>(vCursor1_i.get())}) {
    cursor->setRenderFlags(&renderFlags_i);
  }
  // The read-outs and the handles keep clear of the legend and of the
  // read-outs and handles drawn before them, in the order the clipped group
  // writes them: each one drawn later gives way, so none covers another.
  const std::array<impl::SVGCursorBase*, 4> drawn = {hCursor0_i.get(), vCursor0_i.get(), hCursor1_i.get(),
                                                     vCursor1_i.get()};
  // Gives one box while the legend is shown and an empty list otherwise.
  const auto legendBox = [this] {
    std::vector<impl::SVGCursorBase::LabelBox> boxes;
    SVGAxisLabel::Box legend;
    if (axisLabel_i->shownBox(legend)) {
      boxes.push_back(
          {legend.x, legend.y, static_cast<std::int32_t>(legend.width), static_cast<std::int32_t>(legend.height)});
    }
    return boxes;
  };
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    // For k = 0 the list holds just the legend. For k = 2, the second horizontal cursor, it also
    // holds the read-outs and handles of hCursor0_i and vCursor0_i, as far as they are drawn.
    // Everything is captured by value, because the function is used after this loop and the
    // constructor have ended.
    const auto before = [legendBox, drawn, k] {
      std::vector<impl::SVGCursorBase::LabelBox> boxes = legendBox();
      for (std::size_t j = 0; j < k; ++j) {
        impl::SVGCursorBase::LabelBox box{0, 0, 0, 0};
        if (drawn[j]->drawnLabel(box)) boxes.push_back(box);
        if (drawn[j]->drawnHandle(box)) boxes.push_back(box);
      }
      return boxes;
    };
    // A handle under the legend or a read-out could not be taken.
    drawn[k]->keepHandleClearOf(before);
    drawn[k]->keepClearOf(before);
  }

  // Both callbacks capture the bare plot pointer, which is why the destructor has to clear them.
  xLimit_i.setChangeCallback([this](const std::string& path) { onHLimitChange(path); });
  yLimit_i.setChangeCallback([this](const std::string& path) { onVLimitChange(path); });

  addChildRegistered(clipGroup_i);
  addChildRegistered(traceGroup_i);
  addChildRegistered(xAxis_i);
  addChildRegistered(yAxis_i);
  // The clipped group was built with the plot's pan handler, so adding a child here also registers
  // that child's pan ids with the plot.
  clipGroup_i->addChildRegistered(globalPanHandler_i);
  clipGroup_i->addChildRegistered(shortcuts_i);
  clipGroup_i->addChildRegistered(hCursor0_i);
  clipGroup_i->addChildRegistered(vCursor0_i);
  clipGroup_i->addChildRegistered(hCursor1_i);
  clipGroup_i->addChildRegistered(vCursor1_i);
  traceGroup_i->addChildRegistered(pngRenderer_i);
  addChildRegistered(axisLabel_i);
}

SVGPlotBase::~SVGPlotBase() {
  // The ranges go before the children that point to them: nothing may call
  // back into a plot that is going.
  xLimit_i.setChangeCallback(nullptr);
  yLimit_i.setChangeCallback(nullptr);
}

// shared_from_this() needs a plot that is already held by a shared pointer, so this cannot be used
// from the constructor.
LocalCallback SVGPlotBase::ownCallback(std::function<void(const std::string&)> function) {
  LocalCallback callback;
  callback.owner = shared_from_this();
  callback.function = std::move(function);
  return callback;
}

void SVGPlotBase::init() {
  Pather pather("plot", id_i);
  // The two arguments fill the placeholders in the paths below. The groups' path contains the
  // plot's id, while the histogram switch lies under the tab, so plots with the same tab name
  // share it.
  pather.arg("tab", eventHandler_i);
  groups_i.bind(pather.str("/local/$plot$"));
  axisButtons_i.bind();
  subscribe(histogramEnable_i, pather.str("/local/$tab$/histogramenable"),
            memberCallback(*this, &SVGPlotBase::onChangeHistogramEnable));
  createControls();
  createControlsY();
  // Comes last, so the cursors get the paths that the members hold after the controls were
  // created.
  updateCursorPaths();
}

void SVGPlotBase::updateCursorPaths() {
  hCursor0_i->updateMathPaths(hCursorMathPath_i);
  hCursor1_i->updateMathPaths(hCursorMathPath_i);
  vCursor0_i->updateMathPaths(vCursorMathPath_i);
  vCursor1_i->updateMathPaths(vCursorMathPath_i);
}

DAQNodeTree& SVGPlotBase::getNodeTree() {
  // A plot inside a figure reads the figure's data; a plot without one reads the session's poll
  // tree.
  return figure_i != nullptr ? figure_i->getDataTree() : context_i->pollTree_i;
}

// A missing, null or empty node counts as not newer and leaves `newest` as it was. Otherwise
// timestampOrder_i decides.
bool SVGPlotBase::takeNewerTimestamp(const std::string& path, std::uint64_t& newest) {
  DAQNodeTree& tree = getNodeTree();
  const auto found = tree.find(path);
  if (found == tree.end() || !found->second || found->second->empty()) return false;
  return timestampOrder_i.take(found->second->getLatestTimeStamp(), newest);
}

// Compares the lists entry by entry on path and signal joined together, and the first difference
// decides. If one list is the start of the other, the shorter comes first: a list of 2 equal
// entries precedes a list of 3. Equal lists give false both ways, as sorting requires. The active
// flag plays no part.
bool SVGPlotBase::lessPathSignalLists(const SVGPlotBase& a, const SVGPlotBase& b) {
  const auto& left = a.waveList_i;
  const auto& right = b.waveList_i;
  const std::size_t common = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < common; ++i) {
    const std::string l = left[i].path + left[i].signal;
    const std::string r = right[i].path + right[i].signal;
    if (l < r) return true;
    if (r < l) return false;
  }
  return left.size() < right.size();
}

// ---- Settings and downloads

void SVGPlotBase::saveSettings(ptree& tree) {
  HTMLObjectBase::saveSettings(tree);
  tree.put("plotAlias", plotAlias_i);
  // put() returns the new node, which the limit then fills with its own entries.
  xLimit_i.saveSettings(tree.put("hLimit", ""));
  yLimit_i.saveSettings(tree.put("vLimit", ""));
  for (std::size_t i = 0; i < 6; ++i) tree.put(kIntKeys[i], parameter(kIntParameters[i])->get());
  tree.put("histogram", histogramEnable_i->get());
  hCursor0_i->saveSettings(tree);
  hCursor1_i->saveSettings(tree);
  vCursor0_i->saveSettings(tree);
  vCursor1_i->saveSettings(tree);
  groups_i.saveSettings(tree);
}

void SVGPlotBase::loadSettings(const ptree& tree, int version) {
  HTMLObjectBase::loadSettings(tree, version);
  // Values of the wrong type count as missing.
  if (const auto alias = tree.get_optional<std::string>("plotAlias")) plotAlias_i = *alias;
  xLimit_i.loadSettings(childOrEmpty(tree, "hLimit"));
  yLimit_i.loadSettings(childOrEmpty(tree, "vLimit"));
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& selector = parameter(kIntParameters[i]);
    // A missing entry, or one that is no integer, sets the selector to the value it already has.
    selector->set(tree.get_optional<std::int64_t>(kIntKeys[i]).value_or(selector->get()));
  }
  histogramEnable_i->setIfChanged(tree.get_optional<bool>("histogram").value_or(histogramEnable_i->get()));
  hCursor0_i->loadSettings(tree, version);
  hCursor1_i->loadSettings(tree, version);
  vCursor0_i->loadSettings(tree, version);
  vCursor1_i->loadSettings(tree, version);
  // Settings older than version 3 leave the present groups alone.
  if (version >= 3) groups_i.loadSettings(tree, version);
}

void SVGPlotBase::saveData(std::ostream& out, std::string& extension, std::string& name) {
  plotExport::writeTextHeader(kindName_i, id_i, *context_i, out, extension, name);
  plotExport::writeTextData(*this, out);
}

void SVGPlotBase::saveFigure(std::ostream& out, std::string& extension, std::string& name) {
  // The null pointer stands for no second plot below this one.
  plotExport::writeFigureFile(nullptr, *this, kindName_i, id_i, *context_i, out, extension, name);
}

// The three flags have to change together. The selected group is applied last, when all of them
// already have their new value.
void SVGPlotBase::setFigureExport(bool exporting) {
  figureExport_i = exporting;
  renderFlags_i.exportingFigure = exporting;
  renderFlags_i.interactive = !exporting;
  applySelectedGroup();
}

// ---- Waves

void SVGPlotBase::setWaveList(PathSignalList_t& list) {
  // A different length or an entry not yet known counts as a change; the same entries in another
  // order do not. With [a, b] shown, [b, a] returns early and [a, c] rebuilds. Known entries keep
  // their present active flag, so a hidden wave stays hidden when other signals come or go. After
  // a change the caller's `list` holds the previous entries, because the two are swapped.
  bool changed = list.size() != waveList_i.size();
  for (auto& entry : list) {
    const auto found = std::find(waveList_i.begin(), waveList_i.end(), entry);
    if (found == waveList_i.end()) {
      changed = true;
    } else {
      entry.active = found->active;
    }
  }
  if (!changed) return;
  waveList_i.swap(list);
  rebuildWaves();
  updateGroups();
  // New waves do not know the histogram switch yet, so its state is given to all of them.
  for (const auto& wave : waves_i) wave->setActive(histogramEnable_i->get());
}

void SVGPlotBase::setWaveSettings(const WaveSettings& settings) {
  waveSettings_i = settings;
  for (const auto& wave : waves_i) wave->applyParameters(waveSettings_i, *this);
}

// Takes the attached waves off the trace layer, then builds the new list in the order of
// waveList_i from matching old waves and newly created ones. Waves without an entry are reported
// through onWaveRemoved(). The caller must have updated waveList_i before.
void SVGPlotBase::rebuildWaves() {
  for (const auto& wave : waves_i) {
    if (wave->attached()) traceGroup_i->removeChildRegistered(wave);
  }
  std::vector<std::shared_ptr<SVGWaveBase>> rebuilt;
  int counter = 1;
  // A name may be in use in the new list, among old waves not yet matched, or elsewhere in the
  // session. If w1 was reused, a new wave tries w1, finds it taken and becomes w2.
  const auto idTaken = [&](const std::string& id) {
    const auto uses = [&id](const std::shared_ptr<SVGWaveBase>& wave) { return wave && wave->id() == id; };
    return std::any_of(rebuilt.begin(), rebuilt.end(), uses) || std::any_of(waves_i.begin(), waves_i.end(), uses) ||
           context_i->ids_i.has(id);
  };
  for (const auto& entry : waveList_i) {
    const auto reuse = std::find_if(waves_i.begin(), waves_i.end(), [&entry](const std::shared_ptr<SVGWaveBase>& w) {
      return w && w->pair() == entry;
    });
    if (reuse != waves_i.end()) {
      (*reuse)->setAttached(entry.active);
      rebuilt.push_back(*reuse);
      // Moving the wave out of the old list keeps a second entry from claiming it, and leaves just
      // the waves to be removed at the end.
      waves_i.erase(reuse);
      continue;
    }
    std::string id;
    do {
      id = id_i + "w" + std::to_string(counter++);
    } while (idTaken(id));
    auto wave = createWave(id, entry);
    wave->init();
    wave->initWave();
    wave->applyParameters(WaveSettings(waveSettings_i), *this);
    wave->updateNodePaths();
    rebuilt.push_back(wave);
  }
  // What is still in waves_i here was matched by no entry.
  for (const auto& gone : waves_i) onWaveRemoved(gone->pair(), gone);
  waves_i.swap(rebuilt);
  // Must follow the swap, so that the groups work on the new waves.
  groups_i.layWaves();
  invalidate();
}

void SVGPlotBase::updateRanges() {
  groups_i.updateRanges();
  // The axis that shows all waves.
  MinMax<double> data;
  bool changed = false;
  for (const auto& wave : waves_i) {
    if (!wave->attached()) continue;
    // On the horizontal axis the whole data range of a wave counts, on the vertical one just its
    // visible part. Attached waves spanning 0 to 5 and 3 to 9 combine to 0 to 9.
    const auto& extent = groupAxis_i == 0 ? wave->dataRange() : wave->visibleRange();
    if (extent.valid()) data.update(extent.min(), extent.max());
    changed = changed || wave->extentChanged();
  }
  // One changed extent is enough, but the range passed on covers all attached waves, so it does
  // not shrink to the one that changed. If none changed, the limit is left untouched.
  if (changed) takeDataRange(groupAxis_i == 1 ? yLimit_i : xLimit_i, data);
}

void SVGPlotBase::takeDataRange(Limit& limit, const MinMax<double>& data) { limit.updateMinMax(data); }

// Without a match for the selected signal the first wave is returned, and without waves a static
// null pointer, so callers must check for null. The result refers into waves_i and is good only
// until the next rebuild.
const std::shared_ptr<SVGWaveBase>& SVGPlotBase::getActiveWave() const {
  static const std::shared_ptr<SVGWaveBase> noWave;
  if (waves_i.empty()) return noWave;
  const PathSignalPair selected(selectedSignal() ? selectedSignal()->get() : std::string());
  for (const auto& wave : waves_i) {
    if (wave->pair().path == selected.path && wave->pair().signal == selected.signal) return wave;
  }
  return waves_i.front();
}

// ---- Axis parameters and the traces

void SVGPlotBase::onChangeHistogramEnable(const std::string&) {
  for (const auto& wave : waves_i) wave->setActive(histogramEnable_i->get());
}

// A wave depends on both axes, so it is redrawn for a change of either one, while the other axis
// stays as it is.
void SVGPlotBase::refreshHorizontal() {
  xAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}
void SVGPlotBase::refreshVertical() {
  yAxis_i->invalidate();
  for (const auto& wave : waves_i) wave->invalidate();
}

void SVGPlotBase::autoRangeX() { VQLOG(status) << "Executing auto range on x."; }
void SVGPlotBase::autoRangeY() { VQLOG(status) << "Executing auto range on y."; }

}  // namespace norvex
