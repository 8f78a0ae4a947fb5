#pragma once
// The base of every figure and instrument tab: a page object that shows its
// plots beside a control panel of fixed width, may run an acquisition, and
// saves its kind and the selected control tab with the layout. Plots hand
// their horizontal gestures to it and ask it for their node tree; the run
// and single buttons of its subclasses start, stop and re-arm through it.

#include "HTMLObjectBase.hpp"
#include "SVGPlotBase.hpp"
#include "Subscriber.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class CmdParser;
class DAQNodeTree;

class HTMLFigureBase : public HTMLObjectBase, public SVGPlotFigure {
public:
  // `figureName` is the kind word saved as "figureName"; the other three
  // strings and the context are those of every page object.
  HTMLFigureBase(const std::string& figureName, const std::string& id, const std::string& valueFormat,
                 const std::string& parentId, SessionContext* context);
  ~HTMLFigureBase() override;

  // ---- Page-object operations
  // Every child gets the figure's box less the control panel, at least its
  // own minimum.
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  // "figureName" and "ctrltabsel" into the figure's node; a load re-publishes
  // the selected tab, so the browser selects it again.
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;
  // Figures take their values through local paths: "register" and "set"
  // are only logged.
  void action(const CmdParser& command) override;
  // The plots handle pans and zooms; the figure has none of its own.
  void onPan(std::int64_t, std::int64_t, const std::string&, double, bool) override {}
  void onZoom(const std::string&, std::int64_t, std::int64_t) override {}

  // ---- What a plot asks of its figure
  const std::string& figureId() const override { return id_i; }
  DAQNodeTree& getDataTree() override;

  // ---- Horizontal gestures of plots that share their horizontal axis
  // Zooms the main plot by 2^(delta / 10) around the pointer's pixel and
  // makes its horizontal scaling manual; nothing once the plot is gone.
  virtual void plotZoomWheelX(double delta, double position);
  virtual void plotPanX(std::int64_t, std::int64_t, const std::string&, bool, double) {}
  virtual void plotZoomRectX(std::int64_t, std::int64_t) {}
  virtual void plotDoubleClick() {}

  // ---- The acquisition
  virtual void startRun() { running_i = true; }
  virtual void stopRun() { running_i = false; }
  virtual void applyRunMode() {}
  bool running() const { return running_i; }

  // The selected control tab is only kept, saved and restored.
  void onChangeCtrlTabSel(const std::string&) {}

  const std::string& figureName() const { return figureName_i; }
  const std::shared_ptr<LocalParameterInt>& ctrlTabSel() const { return ctrlTabSel_i; }
  std::shared_ptr<SVGPlotBase> mainPlot() const { return mainPlot_i.lock(); }

protected:
  // The width the figure's plots take: the figure's less the control panel
  // beside them, or the whole of it where the window is so narrow that the
  // page puts the panel below the plots.
  std::int64_t plotAreaWidth() const;

  // The run and single buttons after `changedPath` changed: starts when
  // either is set while stopped, stops when both are clear while running,
  // and keeps only the one just set when both are set while running.
  void followRunSingle(const std::string& changedPath, LocalParameterBool& run, LocalParameterBool& single);

  // ---- Binding a parameter to an expanded path with a member handler of the
  // figure: the page object's bindings (HTMLObjectBase), from init on, never
  // in a constructor (the figure must be under a shared pointer).
  // Bind an existing parameter.
  template <typename T>
  void subscribeBool(const std::shared_ptr<LocalParameterBool>& p, const std::string& path,
                     void (T::*h)(const std::string&)) {
    subscribe(p, path, h);
  }
  template <typename T>
  void subscribeInt(const std::shared_ptr<LocalParameterInt>& p, const std::string& path,
                    void (T::*h)(const std::string&)) {
    subscribe(p, path, h);
  }
  template <typename T>
  void subscribeDouble(const std::shared_ptr<LocalParameterDouble>& p, const std::string& path,
                       void (T::*h)(const std::string&)) {
    subscribe(p, path, h);
  }
  template <typename T>
  void subscribeProxy(const std::shared_ptr<LocalCallbackProxy>& p, const std::string& path,
                      void (T::*h)(const std::string&)) {
    subscribe(p, path, h);
  }
  // A parameter without handler follows its path only.
  template <typename Parameter, typename Value>
  void bindPlain(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value) {
    out = std::make_shared<Parameter>(context_i, value);
    subscribe(out, path, LocalCallback());
  }
  // A double that follows `path` with no handler.
  std::shared_ptr<LocalParameterDouble>& makeLocalDouble(std::shared_ptr<LocalParameterDouble>& out,
                                                         const std::string& path, int value);
  std::shared_ptr<LocalParameterDouble>& makeLocalDouble(std::shared_ptr<LocalParameterDouble>& out,
                                                         const std::string& path, double value);

  std::weak_ptr<SVGPlotBase> mainPlot_i;
  bool running_i = false;
  std::string figureName_i;
  std::shared_ptr<LocalParameterInt> ctrlTabSel_i;
};

}  // namespace norvex
