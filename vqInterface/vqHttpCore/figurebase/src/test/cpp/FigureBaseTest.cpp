// The figure base on a page session: its children's box beside the control
// panel, its settings, the wheel zoom it hands to its main plot, the
// run/single rule, and parameters bound to member handlers.

#include "HTMLFigureBase.hpp"

#include "CmdParser.hpp"
#include "LogRecorder.hpp"
#include "PageFixture.hpp"
#include "SVGLimit.hpp"
#include "VQAPIException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace norvex {
namespace test {
namespace {

namespace pt = boost::property_tree;

// A child that counts its resizes.
class Box : public HTMLObjectBase {
public:
  Box(const std::string& id, SessionContext* context, std::int64_t minimum)
      : HTMLObjectBase(id, "", "f1", context), minimum_i(minimum) {}
  std::int64_t minWidth() const override { return minimum_i; }
  // The arguments are the size before the change, so the list holds where the box came from; the
  // new size is read from width() and height().
  void onResize(std::int64_t w, std::int64_t h) override { resizes.push_back({w, h}); }
  std::vector<std::pair<std::int64_t, std::int64_t>> resizes;

private:
  std::int64_t minimum_i;
};

class Figure;

// A kind that shares its horizontal axis: its wheel goes to the figure.
class SharedAxisPlot : public SVGPlotBase {
public:
  SharedAxisPlot(SessionContext* context, HTMLFigureBase* figure);
  std::shared_ptr<SVGWaveBase> createWave(const std::string&, const PathSignalPair&) override { return nullptr; }
  void zoomWheelX(double delta, double x) override;

private:
  // A plain pointer that is used without a null check: the figure must be alive whenever the wheel
  // reaches this plot.
  HTMLFigureBase* owner_i;
};

class Figure : public HTMLFigureBase {
public:
  Figure(SessionContext* context) : HTMLFigureBase("Sweep", "f1", "", "page", context) {}

  // Runs after construction because binding a member handler needs the figure to be held by a
  // shared pointer already.
  void init() override {
    subscribeInt<HTMLFigureBase>(ctrlTabSel_i, "/local/f1/ctrltabsel", &HTMLFigureBase::onChangeCtrlTabSel);
    // Creates the parameter as well as binding it. Both run and single must be bound before
    // onChangeRunSingle is called, since it dereferences the two of them.
    bindBool<Figure>(run, "/local/f1/run", false, &Figure::onChangeRunSingle);
    bindBool<Figure>(single, "/local/f1/single", false, &Figure::onChangeRunSingle);
  }
  void addPlot() {
    auto plot = std::make_shared<SharedAxisPlot>(context_i, this);
    plot->init();
    addChild(plot);
    // Set after addChild, because adding a child lays the figure out and would replace this size.
    plot->setSize(600, 400);
    plot->onResize(1, 10);
    // Gives the horizontal axis a known span of 100, from which the wheel test counts.
    plot->xLimit().fullRange(0, 100);
    // The figure keeps only a weak pointer here; being a child is what keeps the plot alive once
    // this function returns.
    mainPlot_i = plot;
  }
  void dropPlot() { removeChild(mainPlot_i.lock()); }

  // Logs the call, then lets the base set running_i. Without the base call followRunSingle would
  // go on treating the figure as stopped and start it again.
  void startRun() override {
    calls += "start ";
    HTMLFigureBase::startRun();
  }
  void stopRun() override {
    calls += "stop ";
    HTMLFigureBase::stopRun();
  }
  void applyRunMode() override { calls += "mode "; }
  // The end of the path decides which button wins when both are set: "/local/f1/run" ends in
  // "run", "/local/f1/single" does not.
  void onChangeRunSingle(const std::string& path) { followRunSingle(path, *run, *single); }
  void onChangeValue(const std::string& path) { changed.push_back(path); }

  using HTMLFigureBase::bindDouble;
  using HTMLFigureBase::makeLocalDouble;

  std::shared_ptr<LocalParameterBool> run;
  std::shared_ptr<LocalParameterBool> single;
  std::string calls;
  std::vector<std::string> changed;
};

SharedAxisPlot::SharedAxisPlot(SessionContext* context, HTMLFigureBase* figure)
    : SVGPlotBase("Shared", "f1p0", "svg", "f1", figure, context), owner_i(figure) {}

// The figure answers with a qualified call to SVGPlotBase::zoomWheelX, which bypasses this
// override, so one wheel step makes one round trip and ends.
void SharedAxisPlot::zoomWheelX(double delta, double x) { owner_i->plotZoomWheelX(delta, x); }

struct FigureSession {
  // Declared before the figure, which takes a pointer to its context; members are destroyed in
  // reverse order, so the context outlives the figure's own member pointer.
  PageSession s;
  std::shared_ptr<Figure> figure = std::make_shared<Figure>(&s.context);
  FigureSession() {
    figure->registerId();
    figure->init();
  }
};

TEST(FigureBase, ChildrenGetTheBoxBesideTheControlPanel) {
  FigureSession f;
  auto plain = std::make_shared<Box>("f1a", &f.s.context, 1);
  auto wide = std::make_shared<Box>("f1b", &f.s.context, 800);
  f.figure->addChild(plain);
  f.figure->addChild(wide);
  plain->resizes.clear();  // adding lays the figure out already
  wide->resizes.clear();
  // The cases run in order on one figure, so the call counts add up. The panel takes 306: 1000
  // leaves 694 and 350 leaves 44, while 1 would leave -305 and the plain child stays at its
  // minimum of 1.
  const struct Case {
    std::int64_t width, height;
    std::int64_t plainWidth, wideWidth;
    std::size_t plainCalls, wideCalls;
  } cases[] = {
      {1000, 600, 694, 800, 1, 1},
      {1000, 600, 694, 800, 1, 2},  // the wide child never reaches its target: set again
      {350, 500, 44, 800, 2, 3},
      {1, 10, 1, -1, 3, 4},  // below every minimum: the minimum holds
  };
  for (const Case& c : cases) {
    f.figure->setSize(c.width, c.height);
    // setSize alone does not lay out the children in this test; onResize does, and the figure
    // ignores its two arguments.
    f.figure->onResize(0, 0);
    EXPECT_EQ(plain->width(), c.plainWidth) << c.width;
    EXPECT_EQ(plain->height(), std::max<std::int64_t>(10, c.height)) << c.width;
    // A negative expected width marks a case where the wide child's width is not checked.
    if (c.wideWidth > 0) {
      EXPECT_EQ(wide->width(), c.wideWidth) << c.width;
    }
    EXPECT_EQ(plain->resizes.size(), c.plainCalls) << c.width;
    EXPECT_EQ(wide->resizes.size(), c.wideCalls) << c.width;
  }
  EXPECT_EQ(plain->resizes[1], std::make_pair(std::int64_t(694), std::int64_t(600))) << "the previous size";
}

TEST(FigureBase, SettingsKeepTheKindAndRepublishTheTab) {
  FigureSession f;
  pt::ptree saved;
  f.figure->saveSettings(saved);
  EXPECT_EQ(saved.get<std::string>("figureName"), "Sweep");
  EXPECT_EQ(saved.get<std::string>("ctrltabsel"), "0");

  auto watcher = std::make_shared<Recorder>(&f.s.context, "int");
  watcher->addPath("/local/f1/ctrltabsel");
  watcher->activateSubscriptions();
  // Each case starts from the tab the one before left: 2 survives the absent key, "tab" and "1.5",
  // none of which reads as a whole integer, until "-3" replaces it.
  const struct Case {
    const char* value;  // nullptr: no key
    std::int64_t expected;
  } cases[] = {{"2", 2}, {nullptr, 2}, {"tab", 2}, {"1.5", 2}, {"-3", -3}};
  for (const Case& c : cases) {
    // Delivers what is still pending before the recorder is cleared, so that the count below
    // belongs to this load alone.
    f.s.update();
    watcher->calls.clear();
    pt::ptree node;
    if (c.value != nullptr) node.put("ctrltabsel", c.value);
    f.figure->loadSettings(node, 3);
    f.s.update();
    EXPECT_EQ(f.figure->ctrlTabSel()->get(), c.expected) << (c.value ? c.value : "missing");
    EXPECT_EQ(f.s.paths.getInt("/local/f1/ctrltabsel"), c.expected);
    EXPECT_EQ(watcher->calls.size(), 1u) << "published even when unchanged: " << (c.value ? c.value : "missing");
  }
}

TEST(FigureBase, WheelZoomsTheMainPlotOnly) {
  FigureSession f;
  f.figure->addPlot();
  auto plot = f.figure->mainPlot();
  const double centre = double(plot->xLimit().screenOffset()) + double(plot->xLimit().screenLength()) / 2;
  const struct Case {
    double delta;
    double span;
  } cases[] = {{10, 50}, {-10, 100}, {-20, 400}, {0, 400}};
  for (const Case& c : cases) {
    // Through the kind, which hands it to the figure: no loop back.
    plot->zoomWheelX(c.delta, centre);
    EXPECT_NEAR(plot->xLimit().pEnd() - plot->xLimit().pStart(), c.span, 1e-9) << c.delta;
    EXPECT_EQ(plot->xLimit().scaling(), SCALING_MANUAL);
    EXPECT_EQ(plot->parameter(SVGPlotBase::kScalingX)->get(), SCALING_MANUAL);
  }
  const double start = plot->xLimit().pStart();
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(f.figure->plotZoomWheelX(bad, centre), VQAPIException);
    EXPECT_THROW(f.figure->plotZoomWheelX(1, bad), VQAPIException);
  }
  EXPECT_EQ(plot->xLimit().pStart(), start) << "a refused zoom changes nothing";
  f.figure->dropPlot();
  // mainPlot_i can still be locked while this pointer holds the plot, so removing the child is not
  // enough to make it expire.
  plot.reset();
  f.figure->plotZoomWheelX(10, centre);  // the plot is gone: nothing happens
  EXPECT_FALSE(f.figure->mainPlot());
  EXPECT_EQ(&f.figure->getDataTree(), &f.s.pollTree);
}

TEST(FigureBase, RunAndSingleFollowOneRule) {
  const struct Case {
    const char* name;
    bool running;
    bool run, single;
    const char* changed;
    const char* calls;
    bool runAfter, singleAfter, runningAfter;
  } cases[] = {
      {"single while stopped", false, false, true, "single", "mode start ", false, true, true},
      {"run while stopped", false, true, false, "run", "mode start ", true, false, true},
      {"run cleared", true, false, false, "run", "stop ", false, false, false},
      {"single while running", true, true, true, "single", "mode ", false, true, true},
      {"run while single", true, true, true, "run", "mode ", true, false, true},
      {"both clear while stopped", false, false, false, "run", "", false, false, false},
  };
  for (const Case& c : cases) {
    // A new session for each case, so neither the call log nor the running state carries over.
    FigureSession f;
    f.figure->run->set(c.run);
    f.figure->single->set(c.single);
    // The qualified call sets running_i without going through the override, which keeps "start "
    // out of the log.
    if (c.running) f.figure->HTMLFigureBase::startRun();
    f.figure->onChangeRunSingle(std::string("/local/f1/") + c.changed);
    EXPECT_EQ(f.figure->calls, c.calls) << c.name;
    EXPECT_EQ(f.figure->run->get(), c.runAfter) << c.name;
    EXPECT_EQ(f.figure->single->get(), c.singleAfter) << c.name;
    EXPECT_EQ(f.s.paths.getInt("/local/f1/run"), c.runAfter ? 1 : 0) << c.name;
    EXPECT_EQ(f.figure->running(), c.runningAfter) << c.name;
  }

  // Through the page: the browser sets single, the handler starts a run.
  FigureSession f;
  f.s.update();
  // Only single is set and the figure is stopped, so the handler applies the mode first and then
  // starts, in that order.
  f.s.paths.set("/local/f1/single", std::int64_t(1));
  f.s.update();
  EXPECT_EQ(f.figure->calls, "mode start ");
}

TEST(FigureBase, BoundParametersCallTheirFigureWhileItLives) {
  FigureSession f;
  std::shared_ptr<LocalParameterDouble> value;
  f.figure->bindDouble<Figure>(value, "/local/f1/value", 3, &Figure::onChangeValue);
  EXPECT_EQ(value->get(), 3.0);
  EXPECT_EQ(f.s.paths.getDouble("/local/f1/value"), 3.0) << "the path starts with the initial value";
  // Keeps the first parameter alive, so the comparison below is between two existing objects and
  // shows that binding again makes a new one.
  const std::shared_ptr<LocalParameterDouble> first = value;
  f.figure->bindDouble<Figure>(value, "/local/f1/value2", 4.5, &Figure::onChangeValue);
  EXPECT_NE(value, first);
  EXPECT_EQ(value->get(), 4.5);

  std::shared_ptr<LocalParameterDouble> plain;
  f.figure->makeLocalDouble(plain, "/local/f1/plain", 7);
  f.s.update();
  // Drops anything recorded while binding; only the changes made from here on count.
  f.figure->changed.clear();
  f.s.paths.set("/local/f1/plain", 2.5);
  f.s.paths.set("/local/f1/value2", 1.25);
  f.s.update();
  EXPECT_EQ(plain->get(), 2.5);
  EXPECT_EQ(value->get(), 1.25);
  EXPECT_EQ(f.figure->changed, std::vector<std::string>{"/local/f1/value2"}) << "the plain double has no handler";

  // Before the figure is under a shared pointer nothing is bound.
  Figure loose(&f.s.context);
  std::shared_ptr<LocalParameterDouble> early;
  // loose lives on the stack with no shared pointer owning it, so the binding throws, and the path
  // is left without a handler.
  EXPECT_THROW(loose.bindDouble<Figure>(early, "/local/f1/early", 1.0, &Figure::onChangeValue), std::bad_weak_ptr);
  EXPECT_FALSE(f.s.paths.findHandler("/local/f1/early"));

  // The parameter outlives its figure: its handler is no longer called.
  f.figure->unregisterIds();
  f.figure.reset();
  f.s.paths.set("/local/f1/value2", 9.0);
  f.s.update();
  // The parameter still follows its path after the figure has gone; only the member handler has
  // stopped.
  EXPECT_EQ(value->get(), 9.0);
}

TEST(FigureBase, CommandsAreOnlyLogged) {
  FigureSession f;
  LogRecorder log;
  // "reload" matches neither branch of action, so three commands give two log lines. The id
  // printed is the command's p1, not the figure's f1.
  for (const char* query : {"action=register&id=p1", "action=set&id=p1", "action=reload&id=p1"}) {
    f.figure->action(CmdParser(query));
  }
  EXPECT_EQ(log.startingWith(logging::status, "Called"),
            (std::vector<std::string>{"Called 'register' in HTMLFigureBase p1.", "Called 'set' in HTMLFigureBase p1"}));
}

}  // namespace
}  // namespace test
}  // namespace norvex
