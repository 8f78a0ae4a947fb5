#pragma once
// The figure of a plotter tab: a time plot of any number of streamed node
// signals, a presets panel that chooses the signal set, controls that add a
// signal from a path template and a channel number, delete, hide and show
// signals and choose the vertical group, the session-wide window length and
// a run switch that freezes the display. Every control talks to it through
// "/local/<figure id>/<name>". The selection string is the one source of
// the shown signals: adding and deleting edit it, and every change of it
// reaches the plot through the panel's "presetchanged" notice. While
// stopped the plot reads the figure's own copy of the node data.

#include "DAQNode.hpp"
#include "HTMLFigureBase.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <memory>
#include <string>

namespace norvex {

class HTMLPresetsWithTree;

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class SVGPlotPlotter;

// The unit kind of a node path of the device ("demods" for
// /dev1234/demods/0/sample.X and dev1234); empty for another device's path.
std::string unitKindOfPath(const std::string& path, const std::string& serial);

// The figure's channel select (id: the figure id, then "channelselect")
// offers one option per channel of the unit the signal template names, the
// channel `channel` selected, and is written again; VQAPIException for a
// channel that is no decimal number. A page without such a select logs a
// warning naming `figureClass` and changes nothing.
void updateChannelSelect(SessionContext& context, const std::string& figureId, const std::string& signalTemplate,
                         const std::string& channel, const std::string& figureClass);

class HTMLFigurePlotter : public HTMLFigureBase {
public:
  HTMLFigurePlotter(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                    SessionContext* context);
  ~HTMLFigurePlotter() override;

  void init() override;
  void onChildrenConstructed() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;
  // The session's node tree while running, else the figure's snapshot.
  DAQNodeTree& getDataTree() override;
  std::int64_t minWidth() const override { return 400; }
  std::int64_t minHeight() const override { return 300; }

  void onChangeWindow(const std::string& path);
  void onChangeGroupSelect(const std::string& path);
  void onChangeRunSingle(const std::string& path);
  void onChangeDemodulatorSignal(const std::string& path);
  void onChangeSignalAdd(const std::string& path);
  void onChangeSignalToAdd(const std::string& path);
  void onChangeSignalActive(const std::string& path);
  void onChangeSignalDelete(const std::string& path);

  const std::shared_ptr<SVGPlotPlotter>& plot() const { return plot_i; }
  const std::shared_ptr<HTMLPresetsWithTree>& presets() const { return presets_i; }
  const std::shared_ptr<LocalParameterString>& signalSelection() const { return signalSelect_i; }
  const DAQNodeTree& snapshot() const { return snapshot_i; }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }

private:
  // A parameter bound to an expanded path without a handler of its own.
  template <typename Parameter, typename Value>
  void bindPlain(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value);

  std::shared_ptr<LocalParameterString> preset_i;
  std::shared_ptr<LocalParameterString> signalSelect_i;
  std::shared_ptr<LocalParameterBool> presetChanged_i;
  std::shared_ptr<HTMLPresetsWithTree> presets_i;
  std::shared_ptr<LocalParameterString> signalToAdd_i;
  std::shared_ptr<LocalParameterString> channelToAdd_i;
  std::shared_ptr<LocalParameterInt> signalAdd_i;
  std::shared_ptr<LocalParameterString> groupSelect_i;
  std::shared_ptr<LocalParameterString> signalDelete_i;
  std::shared_ptr<LocalParameterString> signalActive_i;
  std::shared_ptr<LocalParameterBool> run_i;
  std::shared_ptr<LocalParameterInt> window_i;
  std::shared_ptr<SVGPlotPlotter> plot_i;
  // The page's plot-math panel, when it has one.
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  DAQNodeTree snapshot_i;
};

}  // namespace impl
}  // namespace norvex
