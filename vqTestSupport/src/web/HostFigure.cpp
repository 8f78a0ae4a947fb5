/*
 * Builds a page figure with a single plot whose level bar and wave are optional, and registers it
 * under a rule class name. The table's maker creates the figure from the rule's attributes; the
 * figure's init creates the plot, which in turn creates the bar and hands the wave's signal path
 * to its base class. Node values come in through bound local parameters, and drags go back out
 * through the session's paths. The bar and the wave share the plot's limits, so units and ranges
 * are set there once for both.
 */
#include "HostFigure.hpp"

#include "AxisRendererLists.hpp"
#include "ConfigRule.hpp"
#include "ControlMakers.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "DataProcessorWaveSVG.hpp"
#include "Device.hpp"
#include "Escape.hpp"
#include "HTMLFigureBase.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "SVGWave.hpp"
#include "SessionContext.hpp"
#include "UnitCalculator.hpp"
#include "detail/SVGMarker.hpp"

namespace norvex {
namespace test {
namespace {

// A level bar on the node: a drag writes the new level to the device.
class NodeLevelMarker : public detail::SVGMarkerHorizontalBar {
public:
  NodeLevelMarker(const std::string& id, const std::string& parentId, SessionContext* context,
                  impl::EventHandlerPan* panHandler, const Limit* horizontal, const Limit* vertical,
                  const std::string& node)
      : SVGMarkerHorizontalBar(id, "svg", parentId, context, panHandler, horizontal, vertical, true), node_i(node) {}

  // Has to run before write, which reads the level through level_i2 without a null check.
  void init() override { bindDouble(level_i2, node_i, 0); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    visible_i = true;
    level_i = level_i2->get();
    // The bar reaches one percent of the vertical range to each side of the level: with a mapped
    // range of 2e6 the band is 20000, so a level of 1e6 is drawn from 980000 to 1020000.
    const double band = 0.01 * vertical_i->secureMappedRange();
    lower_i = level_i - band;
    upper_i = level_i + band;
    renderBar(chunk);
    writeChildren(chunk, builder);
  }
  // Only the node is set here; level_i keeps its old value until the next write reads level_i2
  // again.
  void dragTo(double value) override { context_i->paths_i.set(node_i, value); }

private:
  std::string node_i;
  std::shared_ptr<LocalParameterDouble> level_i2;
};

// A demodulator signal drawn through the real converter into a time stamp
// processor. The view rolls with the stream: the time origin is the start of
// the window (the plot's horizontal span), so the axis always shows the last
// window, its oldest sample at 0.
class RollingDemodWave : public SVGWave {
public:
  RollingDemodWave(const std::string& id, SVGPlotBase& plot, SessionContext* context, impl::EventHandlerPan* panHandler,
                   const PathSignalPair& pair, double window)
      : SVGWave(id, "svg", plot.id(), context, panHandler, &plot, &plot.xLimit(), &plot.yLimit(), pair,
                context->connection_i),
        window_i(window) {}

  // Averaging requests are ignored for this wave.
  void setAveraging(std::int64_t, bool, bool) override {}
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }

protected:
  void beforeConversion(const vqNode& node, DataProcessorWaveSVGBase& processor) override {
    const auto* demod = dynamic_cast<const vqData<vqDemodSample>*>(&node);
    // Other node types, an empty node and a last chunk without samples leave the processor's time
    // settings as they were. The emptiness test comes before back(), which is undefined on an
    // empty container.
    if (demod == nullptr || demod->empty() || demod->chunks().back()->samples.empty()) return;
    // This cast is unchecked and relies on createWave, which gives the wave exactly this processor
    // type.
    auto& stamps = static_cast<DataProcessorTimestampWaveSVG&>(processor);
    stamps.setCurrentTimestamp(demod->chunks().back()->samples.back().timestamp);
    stamps.setTimeWindow(window_i);
    // windowStart is passed only the time base, so the newest time stamp and the window length
    // must already be in the processor.
    stamps.setTimeOrigin(stamps.windowStart(node.getTimeBase()));
  }

private:
  // Fixed at construction; a later change of the plot's horizontal range does not reach it.
  double window_i;
};

// A plot with frame, axes, cursors and buttons, a level marker when the
// page names its node and a wave when it names its signal. The vertical
// axis shows the node's quantity in the device's unit.
class TestKindPlot : public SVGPlotBase {
public:
  TestKindPlot(const std::string& id, const std::string& parentId, HTMLFigureBase* figure, SessionContext* context,
               std::string node, std::string unitPath, std::string wave, double minimum, double maximum)
      : SVGPlotBase("Test", id, "svg", parentId, figure, context),
        node_i(std::move(node)),
        unitPath_i(std::move(unitPath)),
        wave_i(std::move(wave)),
        minimum_i(minimum),
        maximum_i(maximum) {}

  void init() override {
    SVGPlotBase::init();
    xAxis_i->addAxisRenderers(hAxisRenderers);
    yAxis_i->addAxisRenderers(vAxisRenderers);
    yLimit_i.setLabel("Frequency");
    // The device's units are known once it is detected, which may come
    // after the page: the pulse on the unit path says when to ask again.
    unitChange_i = std::make_shared<LocalParameterBool>(context_i, false);
    subscribe(unitChange_i, "/local/unitchange", memberCallback(*this, &TestKindPlot::onChangeUnits));
    // Sets the unit known so far without waiting for the first pulse. The string argument is
    // ignored, so an empty one does.
    onChangeUnits("");
    yLimit_i.fullRange(minimum_i, maximum_i);
    xLimit_i.setLabel("Time");
    xLimit_i.setUnit("s");
    // Must precede setWaveList: createWave takes the wave's window from this limit, here 10 - 0 =
    // 10 seconds.
    xLimit_i.fullRange(0, 10);
    if (!node_i.empty()) {
      // The marker gets plain pointers to the plot's pan handler and limits, so it must not be
      // used after the plot is gone. Ids nest: figure "f" has plot "fp0" and marker "fp0m0".
      auto marker = std::make_shared<NodeLevelMarker>(id_i + "m0", id_i, context_i, &plotPanHandler_i, &xLimit_i,
                                                      &yLimit_i, node_i);
      marker->init();
      clipGroup_i->addChildRegistered(marker);
    }
    if (!wave_i.empty()) {
      PathSignalList_t waves{PathSignalPair(wave_i)};
      setWaveList(waves);
    }
  }
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override {
    auto wave = std::make_shared<RollingDemodWave>(id, *this, context_i, &plotPanHandler_i, pair,
                                                   xLimit_i.pMax() - xLimit_i.pMin());
    wave->makeProcessor<DataProcessorTimestampWaveSVG>();
    return wave;
  }
  void write(ResponseChunk&, ResponseBuilder& builder) override {
    // Picks up a unit that has changed without a pulse; when it is the same, this costs only the
    // lookup.
    onChangeUnits("");
    writeFramed(builder, false);
  }
  void onChangeUnits(const std::string&) {
    const std::shared_ptr<UnitCalculator>& units = context_i->device_i.unitCalculator();
    // Before detection the property table alone tells the unit.
    const std::string unit = units ? units->calculateUnit(unitPath_i, context_i->connection_i).first
                                   : context_i->connection_i.getPropertyString(unitPath_i, "unit", "");
    // Keeps the repeated calls from write and the pulse from refreshing the vertical axis for
    // nothing.
    if (unit == yLimit_i.unit()) return;
    yLimit_i.setUnit(unit);
    refreshVertical();
  }

private:
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::string node_i;
  std::string unitPath_i;
  std::string wave_i;
  double minimum_i;
  double maximum_i;
};

class HostFigure : public HTMLFigureBase {
public:
  // unitPath_i falls back to node_i, which works because node_i is declared, and therefore
  // initialized, first. Keep the member order. Without min and max the range is 0 to 1.
  HostFigure(const PageObjectArgs& a)
      : HTMLFigureBase("Host", a.id, a.valueFormat, a.eventHandler, a.context),
        node_i(a.rule.ruleTree().get("<xmlattr>.node", std::string())),
        unitPath_i(a.rule.ruleTree().get("<xmlattr>.unitPath", node_i)),
        wave_i(a.rule.ruleTree().get("<xmlattr>.wave", std::string())),
        minimum_i(a.rule.ruleTree().get("<xmlattr>.min", 0.0)),
        maximum_i(a.rule.ruleTree().get("<xmlattr>.max", 1.0)) {}

  void init() override {
    subscribeInt<HTMLFigureBase>(ctrlTabSel_i, "/local/" + id_i + "/ctrltabsel", &HTMLFigureBase::onChangeCtrlTabSel);
    // The "p0" suffix must match the inner div that write puts on the page.
    auto plot = std::make_shared<TestKindPlot>(id_i + "p0", id_i, this, context_i, node_i, unitPath_i, wave_i,
                                               minimum_i, maximum_i);
    plot->init();
    addChild(plot);
    mainPlot_i = plot;
  }
  std::int64_t minWidth() const override { return 400; }
  std::int64_t minHeight() const override { return 300; }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    {
      // The inner scope destroys data before the children write to the same chunk. The figure's
      // div comes first because it holds the element with the plot's id.
      HTMLData data(chunk, id_i, "replace", true);
      const std::string id = escapeXml(id_i);
      chunk << "<div id=\"" << id << "\" class=\"vq-figure\"><div id=\"" << id << "p0\"></div></div>\n";
    }
    writeChildren(chunk, builder);
  }

private:
  std::string node_i;
  std::string unitPath_i;
  std::string wave_i;
  double minimum_i;
  double maximum_i;
};

}  // namespace

const PageObjectMakers& hostFigureObjectMakers() {
  // Built once, on the first call, from a copy of the control makers, so their own table stays
  // unchanged. The returned reference stays valid until the program's statics are destroyed.
  static const PageObjectMakers table = [] {
    PageObjectMakers rows = controlObjectMakers();
    rows["TestHostFigure"] = [](const PageObjectArgs& a) { return std::make_shared<HostFigure>(a); };
    return rows;
  }();
  return table;
}

}  // namespace test
}  // namespace norvex
