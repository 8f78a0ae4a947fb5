#include "HostFigure.hpp"

#include "ConfigRule.hpp"
#include "ControlMakers.hpp"
#include "DAQConnection.hpp"
#include "Device.hpp"
#include "PathSubscription.hpp"
#include "Escape.hpp"
#include "AxisRendererLists.hpp"
#include "HTMLFigureBase.hpp"
#include "ResponseChunk.hpp"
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

  void init() override { bindDouble(level_i2, node_i, 0); }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    visible_i = true;
    level_i = level_i2->get();
    const double band = 0.01 * vertical_i->secureMappedRange();
    lower_i = level_i - band;
    upper_i = level_i + band;
    renderBar(chunk);
    writeChildren(chunk, builder);
  }
  void dragTo(double value) override { context_i->paths_i.set(node_i, value); }

private:
  std::string node_i;
  std::shared_ptr<LocalParameterDouble> level_i2;
};

// A plot without waves: frame, axes, cursors, buttons and the marker. The
// vertical axis shows the node's quantity in the device's unit.
class TestKindPlot : public SVGPlotBase {
public:
  TestKindPlot(const std::string& id, const std::string& parentId, HTMLFigureBase* figure, SessionContext* context,
               std::string node, std::string unitPath, double minimum, double maximum)
      : SVGPlotBase("Test", id, "svg", parentId, figure, context),
        node_i(std::move(node)),
        unitPath_i(std::move(unitPath)),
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
    onChangeUnits("");
    yLimit_i.fullRange(minimum_i, maximum_i);
    xLimit_i.setLabel("Time");
    xLimit_i.setUnit("s");
    xLimit_i.fullRange(0, 10);
    auto marker = std::make_shared<NodeLevelMarker>(id_i + "m0", id_i, context_i, &plotPanHandler_i, &xLimit_i,
                                                    &yLimit_i, node_i);
    marker->init();
    clipGroup_i->addChildRegistered(marker);
  }
  std::shared_ptr<SVGWaveBase> createWave(const std::string&, const PathSignalPair&) override { return nullptr; }
  void write(ResponseChunk&, ResponseBuilder& builder) override {
    onChangeUnits("");
    writeFramed(builder, false);
  }
  void onChangeUnits(const std::string&) {
    const std::shared_ptr<UnitCalculator>& units = context_i->device_i.unitCalculator();
    // Before detection the property table alone tells the unit.
    const std::string unit = units ? units->getUnit(unitPath_i, context_i->connection_i).first
                                   : context_i->connection_i.getPropertyString(unitPath_i, "unit", "");
    if (unit == yLimit_i.unit()) return;
    yLimit_i.setUnit(unit);
    refreshYAxis();
  }

private:
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::string node_i;
  std::string unitPath_i;
  double minimum_i;
  double maximum_i;
};

class HostFigure : public HTMLFigureBase {
public:
  HostFigure(const PageObjectArgs& a)
      : HTMLFigureBase("Host", a.id, a.valueFormat, a.eventHandler, a.context),
        node_i(a.rule.ruleTree().get("<xmlattr>.node", std::string())),
        unitPath_i(a.rule.ruleTree().get("<xmlattr>.unitPath", node_i)),
        minimum_i(a.rule.ruleTree().get("<xmlattr>.min", 0.0)),
        maximum_i(a.rule.ruleTree().get("<xmlattr>.max", 1.0)) {}

  void init() override {
    subscribeInt<HTMLFigureBase>(ctrlTabSel_i, "/local/" + id_i + "/ctrltabsel", &HTMLFigureBase::onChangeCtrlTabSel);
    auto plot = std::make_shared<TestKindPlot>(id_i + "p0", id_i, this, context_i, node_i, unitPath_i, minimum_i,
                                               maximum_i);
    plot->init();
    addChild(plot);
    mainPlot_i = plot;
  }
  std::int64_t minWidth() const override { return 400; }
  std::int64_t minHeight() const override { return 300; }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override {
    {
      HTMLData data(chunk, id_i, "replace", true);
      const std::string id = escapeXml(id_i);
      chunk << "<div id=\"" << id << "\" class=\"vq-figure\"><div id=\"" << id << "p0\"></div></div>\n";
    }
    writeChildren(chunk, builder);
  }

private:
  std::string node_i;
  std::string unitPath_i;
  double minimum_i;
  double maximum_i;
};

}  // namespace

const PageObjectMakers& hostFigureObjectMakers() {
  static const PageObjectMakers table = [] {
    PageObjectMakers rows = controlObjectMakers();
    rows["TestHostFigure"] = [](const PageObjectArgs& a) { return std::make_shared<HostFigure>(a); };
    return rows;
  }();
  return table;
}

}  // namespace test
}  // namespace norvex
