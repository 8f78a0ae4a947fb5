#include "HTMLFigureBase.hpp"

#include "CmdParser.hpp"
#include "HTMLIdMap.hpp"
#include "SVGLayout.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <cmath>

namespace norvex {

namespace pt = boost::property_tree;

HTMLFigureBase::HTMLFigureBase(const std::string& figureName, const std::string& id, const std::string& valueFormat,
                               const std::string& parentId, SessionContext* context)
    : HTMLObjectBase(id, valueFormat, parentId, context),
      figureName_i(figureName),
      ctrlTabSel_i(std::make_shared<LocalParameterInt>(context, 0)) {}

HTMLFigureBase::~HTMLFigureBase() = default;

void HTMLFigureBase::onResize(std::int64_t, std::int64_t) {
  fitChildren(plotAreaWidth(), height_i - svgLayout::figureControlHeight());
}

std::int64_t HTMLFigureBase::plotAreaWidth() const {
  const std::shared_ptr<HTMLObjectBase> root = context_i->ids_i.has(kRootObjectId) ? context_i->ids_i.get(kRootObjectId)
                                                                                   : nullptr;
  // A root that has not yet heard the window's size is one pixel wide.
  const bool panelBelow = root && root->width() > 1 && root->width() <= svgLayout::panelBelowWindowWidth();
  return width_i - (panelBelow ? 0 : svgLayout::figureControlWidth());
}

void HTMLFigureBase::saveSettings(pt::ptree& node) {
  HTMLObjectBase::saveSettings(node);
  node.put("figureName", figureName_i);
  node.put("ctrltabsel", ctrlTabSel_i->get());
}

void HTMLFigureBase::loadSettings(const pt::ptree& node, int version) {
  HTMLObjectBase::loadSettings(node, version);
  // A value that is no integer counts as missing: the current one goes out
  // again, so the browser selects its tab either way.
  ctrlTabSel_i->set(node.get_optional<std::int64_t>("ctrltabsel").value_or(ctrlTabSel_i->get()));
}

void HTMLFigureBase::action(const CmdParser& command) {
  if (command.getAction() == "register") {
    VQLOG(status) << "Called 'register' in HTMLFigureBase " << command.getId() << ".";
  } else if (command.getAction() == "set") {
    VQLOG(status) << "Called 'set' in HTMLFigureBase " << command.getId();
  }
}

DAQNodeTree& HTMLFigureBase::getDataTree() { return context_i->pollTree_i; }

void HTMLFigureBase::plotZoomWheelX(double delta, double position) {
  const std::shared_ptr<SVGPlotBase> plot = mainPlot_i.lock();
  if (!plot) return;
  // The plot base's own wheel zoom (the same factor, refusal of non-finite
  // input, manual scaling published), never a kind's override: a kind that
  // shares its axis hands its wheel to the figure, and would hand it back.
  plot->SVGPlotBase::zoomWheelX(delta, position);
}

void HTMLFigureBase::followRunSingle(const std::string& changedPath, LocalParameterBool& run,
                                     LocalParameterBool& single) {
  const bool anySet = run.get() || single.get();
  if (!running_i) {
    if (!anySet) return;
    applyRunMode();
    startRun();
  } else if (!anySet) {
    stopRun();
  } else if (run.get() && single.get()) {
    const std::string suffix = "run";
    const bool runChanged = changedPath.size() >= suffix.size() &&
                            changedPath.compare(changedPath.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (runChanged) {
      single.set(false);
    } else {
      run.set(false);
    }
    applyRunMode();
  }
}

std::shared_ptr<LocalParameterDouble>& HTMLFigureBase::makeLocalDouble(std::shared_ptr<LocalParameterDouble>& out,
                                                                       const std::string& path, int value) {
  return makeLocalDouble(out, path, static_cast<double>(value));
}

std::shared_ptr<LocalParameterDouble>& HTMLFigureBase::makeLocalDouble(std::shared_ptr<LocalParameterDouble>& out,
                                                                       const std::string& path, double value) {
  out = std::make_shared<LocalParameterDouble>(context_i, value);
  subscribe(out, path, LocalCallback());
  return out;
}

}  // namespace norvex
