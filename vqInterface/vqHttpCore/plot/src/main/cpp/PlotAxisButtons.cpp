/*
 * Builds the button rows along a plot's x and y axes and turns what the browser writes through
 * them into changes of the plot's ranges and cursors. Push and multi-state buttons carry a path
 * from paths_i, and bind() ties the same path to an entry of params_i and a change handler, so a
 * click arrives through the parameter. The zoom and selector handlers act on the plot's own Limit
 * objects and bring the selector parameters in line afterwards. Paths must be final before bind()
 * and the add functions run, since both read paths_i.
 */
#include "PlotAxisButtons.hpp"

#include "Pather.hpp"
#include "SVGLayout.hpp"
#include "SVGPlotBase.hpp"
#include "VQAPIException.hpp"

#include <iterator>

namespace norvex {
namespace impl {

// One table row describes one button. For Push and States, parameter is used as an index into
// paths_i and must be a real one; Script and Spacer rows never use it and hold kAxisParameterCount
// as a filler, which is no valid index.
struct PlotAxisButtons::ButtonRow {
  enum class Kind { Push, Script, Spacer, States };
  const char* suffix;
  Kind kind;
  const char* action;
  AxisParameter parameter;
};

namespace {

using ButtonRow = PlotAxisButtons::ButtonRow;
using ButtonKind = ButtonRow::Kind;

// Row order is drawing order, left to right. The suffix is appended to the plot's id to form the
// button id, so it must be unique across both tables: plot "p1" gets "p1xb0" first.
const ButtonRow kXButtons[] = {
    {"xb0", ButtonKind::Push, "zoomin", PlotAxisButtons::kZoomInX},
    {"xb1", ButtonKind::Push, "zoomout", PlotAxisButtons::kZoomOutX},
    {"xd0", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"xb3", ButtonKind::States, "mapping", PlotAxisButtons::kMappingX},
    {"xb4", ButtonKind::States, "scaling", PlotAxisButtons::kScalingX},
    {"xd2", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"xb5", ButtonKind::States, "cursormode", PlotAxisButtons::kCursorModeX},
    {"xd3", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"xb6", ButtonKind::Script, "savefigure", PlotAxisButtons::kAxisParameterCount},
    {"xb7", ButtonKind::Script, "savedata", PlotAxisButtons::kAxisParameterCount},
};

// Drawn from the bottom of the axis upwards, so the first row here ends up lowest.
const ButtonRow kYButtons[] = {
    {"yb0", ButtonKind::Push, "zoomin", PlotAxisButtons::kZoomInY},
    {"yb1", ButtonKind::Push, "zoomout", PlotAxisButtons::kZoomOutY},
    {"yd0", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"yb2", ButtonKind::Push, "auto", PlotAxisButtons::kAutoY},
    {"yd1", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"yb4", ButtonKind::States, "mapping", PlotAxisButtons::kMappingY},
    {"yb5", ButtonKind::States, "scaling", PlotAxisButtons::kScalingY},
    {"yd2", ButtonKind::Spacer, "", PlotAxisButtons::kAxisParameterCount},
    {"yb6", ButtonKind::States, "cursormode", PlotAxisButtons::kCursorModeY},
};

// A mode or mapping the browser wrote: an illegal one sends the range's own
// value back to the selector before the error goes on.
void applySelector(LocalParameterInt& parameter, std::int32_t current, const char* error,
                   void (*apply)(Limit&, std::int32_t), Limit& limit) {
  // Kept in 64 bits until the range check: 4294967296 narrowed first would become 0 and pass as
  // legal.
  const std::int64_t value = parameter.get();
  if (value < 0 || value > 2) {
    parameter.setIfChanged(current);
    VQ_THROW(VQException(error));
  }
  // The check above makes the narrowing lossless. A value already in force does not touch the
  // limit.
  if (value != current) apply(limit, static_cast<std::int32_t>(value));
  parameter.setIfChanged(value);
}

}  // namespace

PlotAxisButtons::PlotAxisButtons(SVGPlotBase& plot, SessionContext* context)
    : plot_i(plot), context_i(context), buttonGap_i(svgLayout::buttonGap()) {
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) {
    // Cursor modes start at 1, all others at 0, which for the button parameters is the value
    // zoomButton ignores.
    params_i[i] = std::make_shared<LocalParameterInt>(context, i == kCursorModeX || i == kCursorModeY ? 1 : 0);
  }
  const Pather pather("plot", plot.id());
  // Indexed by AxisParameter, so the order must follow that enum exactly, as must kHandlers in
  // bind(); a swapped entry would tie a path to the wrong parameter.
  static const char* const kTemplates[kAxisParameterCount] = {
      "/local/$plot$/zoominx",    "/local/$plot$/homex",    "/local/$plot$/zoomoutx", "/local/$plot$/scalingx",
      "/local/$plot$/mappingx",   "/local/$plot$/autoy",    "/local/$plot$/zoominy",  "/local/$plot$/homey",
      "/local/$plot$/zoomouty",   "/local/$plot$/scalingy", "/local/$plot$/mappingy", "/local/$plot$/cursormodex",
      "/local/$plot$/cursormodey"};
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) paths_i[i] = pather.str(kTemplates[i]);
}

// Moves only the six x entries below root; the y paths keep the ones built in the constructor.
// Call it before bind() and addXButtons(), which take the paths as they stand.
void PlotAxisButtons::setXPaths(const std::string& root) {
  static const struct {
    AxisParameter parameter;
    const char* name;
  } kNames[] = {{kZoomInX, "/zoominx"},   {kHomeX, "/homex"},       {kZoomOutX, "/zoomoutx"},
                {kScalingX, "/scalingx"}, {kMappingX, "/mappingx"}, {kCursorModeX, "/cursormodex"}};
  for (const auto& entry : kNames) paths_i[entry.parameter] = root + entry.name;
}

void PlotAxisButtons::bind() {
  // Entry i handles params_i[i] at paths_i[i], which lets one loop subscribe every parameter.
  static void (PlotAxisButtons::*const kHandlers[kAxisParameterCount])(const std::string&) = {
      &PlotAxisButtons::onChangeXZoomIn,    &PlotAxisButtons::onChangeXZoomHome, &PlotAxisButtons::onChangeXZoomOut,
      &PlotAxisButtons::onChangeXScaling,   &PlotAxisButtons::onChangeXMapping,  &PlotAxisButtons::onChangeYAuto,
      &PlotAxisButtons::onChangeYZoomIn,    &PlotAxisButtons::onChangeYZoomHome, &PlotAxisButtons::onChangeYZoomOut,
      &PlotAxisButtons::onChangeYScaling,   &PlotAxisButtons::onChangeYMapping,  &PlotAxisButtons::onChangeXCursorMode,
      &PlotAxisButtons::onChangeYCursorMode};
  for (std::size_t i = 0; i < kAxisParameterCount; ++i) {
    const auto handler = kHandlers[i];
    plot_i.subscribe(params_i[i], paths_i[i],
                     plot_i.ownCallback([this, handler](const std::string& path) { (this->*handler)(path); }));
  }
}

// ---- Buttons

void PlotAxisButtons::addButtons(const ButtonRow* rows, std::size_t count, const char* axis,
                                 std::vector<std::shared_ptr<detail::SVGButtonBase>>& list) {
  const std::int64_t size = svgLayout::plotMargin();
  const std::string& id = plot_i.id();
  for (std::size_t i = 0; i < count; ++i) {
    const ButtonRow& row = rows[i];
    const std::string buttonId = id + row.suffix;
    std::shared_ptr<detail::SVGButtonBase> button;
    switch (row.kind) {
      case ButtonKind::Push:
        button = std::make_shared<detail::SVGPushButton>(buttonId, "int", id, context_i, size, row.action,
                                                         paths_i[row.parameter]);
        break;
      case ButtonKind::Script:
        button = std::make_shared<detail::SVGPushButtonJS>(buttonId, "int", id, context_i, size, row.action);
        break;
      case ButtonKind::Spacer:
        button = std::make_shared<detail::SVGDummyButton>(buttonId, "int", id, context_i, size);
        break;
      case ButtonKind::States:
        // Unlike a push button, this one gets its states from the plot and is told its axis, as
        // the same action name occurs in both tables.
        button = std::make_shared<detail::SVGMutiStateButton>(buttonId, "int", id, context_i, size,
                                                              plot_i.buttonStates(row.parameter), row.action, axis,
                                                              paths_i[row.parameter]);
        break;
    }
    // The same object goes into the list, which write() walks for the layout, and to the plot as a
    // child.
    list.push_back(button);
    plot_i.addChild(button);
  }
}

void PlotAxisButtons::addXButtons() { addButtons(kXButtons, std::size(kXButtons), "x", xButtons_i); }

void PlotAxisButtons::addYButtons() { addButtons(kYButtons, std::size(kYButtons), "y", yButtons_i); }

// Takes a button made elsewhere; write() places it above those already in the list.
void PlotAxisButtons::addYButton(const std::shared_ptr<detail::SVGButtonBase>& button) {
  yButtons_i.push_back(button);
  plot_i.addChild(button);
}

// Positions are worked out from the current limits on each call, so a moved or resized axis needs
// no update of the buttons.
void PlotAxisButtons::write(std::ostream& out) const {
  const Limit& xLimit = plot_i.xLimit_i;
  const Limit& yLimit = plot_i.yLimit_i;
  std::int64_t x = xLimit.screenOffset();
  // The row stops 100 short of the axis end. The test comes after drawing, so the first button
  // appears however short the axis is. With offset 50 and length 400, xEnd is 350: a later button
  // may start at 349 but not at 350.
  const std::int64_t xEnd = xLimit.screenOffset() + xLimit.screenLength() - 100;
  const std::int64_t xRow = svgLayout::xAxisLabelHeight() + yLimit.screenOffset() + yLimit.screenLength();
  for (const auto& button : xButtons_i) {
    button->draw(out, x, xRow);
    x += button->size() + buttonGap_i;
    if (x >= xEnd) break;
  }
  std::int64_t y = yLimit.screenOffset() + yLimit.screenLength();
  bool first = true;
  for (const auto& button : yButtons_i) {
    // y is a button's top edge, so its size comes off before drawing; the first has no gap and
    // rests on the axis end. For an axis from 20 to 320, size 30 and gap 5, the tops are 290, 255
    // and 220.
    y -= button->size() + (first ? 0 : buttonGap_i);
    first = false;
    // Tested before drawing, unlike the x row: a button whose top would reach the axis start is
    // left out, with all that follow.
    if (y <= yLimit.screenOffset()) break;
    button->draw(out, 1, y);
  }
}

// ---- Change handlers

void PlotAxisButtons::manualScaling(Limit& limit, AxisParameter scaling) {
  // A range that is manual already is left alone, but the selector parameter is still written, as
  // it may show another mode.
  if (limit.scaling() != SCALING_MANUAL) limit.setAutoScaling(SCALING_MANUAL);
  params_i[scaling]->setIfChanged(SCALING_MANUAL);
}

// Sets a mode without going through the browser's selector: the limit changes first and the
// selector parameter then follows.
void PlotAxisButtons::setScaling(Limit& limit, AxisParameter scaling, std::int32_t mode) {
  if (mode != limit.scaling()) limit.setAutoScaling(mode);
  params_i[scaling]->setIfChanged(mode);
}

// Shared body of the zoom, home and auto buttons. A written 0 is not a press and does nothing. The
// operation runs before the range is marked manual, so it still sees the previous scaling mode.
void PlotAxisButtons::zoomButton(AxisParameter which, Limit& limit, AxisParameter scaling, void (*operation)(Limit&)) {
  if (params_i[which]->get() == 0) return;
  operation(limit);
  manualScaling(limit, scaling);
}

void PlotAxisButtons::onChangeXZoomIn(const std::string&) {
  zoomButton(kZoomInX, plot_i.xLimit_i, kScalingX, [](Limit& l) { l.zoom(2.0); });
}
void PlotAxisButtons::onChangeXZoomOut(const std::string&) {
  zoomButton(kZoomOutX, plot_i.xLimit_i, kScalingX, [](Limit& l) { l.zoom(0.5); });
}
void PlotAxisButtons::onChangeXZoomHome(const std::string&) {
  zoomButton(kHomeX, plot_i.xLimit_i, kScalingX, [](Limit& l) { l.resetZoom(); });
}
void PlotAxisButtons::onChangeYZoomIn(const std::string&) {
  zoomButton(kZoomInY, plot_i.yLimit_i, kScalingY, [](Limit& l) { l.zoom(2.0); });
}
void PlotAxisButtons::onChangeYZoomOut(const std::string&) {
  zoomButton(kZoomOutY, plot_i.yLimit_i, kScalingY, [](Limit& l) { l.zoom(0.5); });
}
void PlotAxisButtons::onChangeYZoomHome(const std::string&) {
  zoomButton(kHomeY, plot_i.yLimit_i, kScalingY, [](Limit& l) { l.resetZoom(); });
}
void PlotAxisButtons::onChangeYAuto(const std::string&) {
  zoomButton(kAutoY, plot_i.yLimit_i, kScalingY, [](Limit& l) { l.zoomToData(); });
}

// Any parameter that is not a mapping is treated as scaling, so pass only those two kinds,
// together with the limit of the same axis.
void PlotAxisButtons::onSelector(AxisParameter which, Limit& limit) {
  if (which == kMappingX || which == kMappingY) {
    applySelector(
        *params_i[which], limit.mapping(), "Illegal mapping value.", [](Limit& l, std::int32_t v) { l.setMapping(v); },
        limit);
  } else {
    applySelector(
        *params_i[which], limit.scaling(), "Illegal scaling value.",
        [](Limit& l, std::int32_t v) { l.setAutoScaling(v); }, limit);
  }
}
void PlotAxisButtons::onChangeXScaling(const std::string&) { onSelector(kScalingX, plot_i.xLimit_i); }
void PlotAxisButtons::onChangeYScaling(const std::string&) { onSelector(kScalingY, plot_i.yLimit_i); }
void PlotAxisButtons::onChangeXMapping(const std::string&) { onSelector(kMappingX, plot_i.xLimit_i); }
void PlotAxisButtons::onChangeYMapping(const std::string&) { onSelector(kMappingY, plot_i.yLimit_i); }

// Both cursors of an axis share one mode; each is invalidated only after it has the new mode.
void PlotAxisButtons::setCursorModes(AxisParameter which, SVGCursorBase& first, SVGCursorBase& second) {
  const auto mode = static_cast<std::int32_t>(params_i[which]->get());
  first.setMode(mode);
  first.invalidate();
  second.setMode(mode);
  second.invalidate();
}
void PlotAxisButtons::onChangeXCursorMode(const std::string&) {
  setCursorModes(kCursorModeX, *plot_i.vCursor0_i, *plot_i.vCursor1_i);
}
void PlotAxisButtons::onChangeYCursorMode(const std::string&) {
  setCursorModes(kCursorModeY, *plot_i.hCursor0_i, *plot_i.hCursor1_i);
}

}  // namespace impl
}  // namespace norvex
