#pragma once
// One horizontal axis over several plots of a figure: every zoom, pan,
// button and selection is applied to each plot in turn, so they always show
// the same window. A gesture leaves each axis in manual scaling and mirrors
// that into the plot's own scaling parameter.

#include "SVGPlotBase.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace norvex {
namespace impl {
namespace sharedaxis {

using Plots = std::vector<SVGPlotBase*>;

inline void manualX(SVGPlotBase& plot) {
  if (plot.xLimit().scaling() != SCALING_MANUAL) plot.xLimit().setAutoScaling(SCALING_MANUAL);
  plot.parameter(SVGPlotBase::kScalingX)->setIfChanged(SCALING_MANUAL);
}

// The span is divided by 2^(delta / 10) about the pointer's pixel.
inline void wheel(const Plots& plots, double delta, double position) {
  if (!std::isfinite(delta) || !std::isfinite(position)) return;
  for (SVGPlotBase* plot : plots) {
    Limit& limit = plot->xLimit();
    limit.zoom(std::pow(2.0, delta / 10.0), position - static_cast<double>(limit.screenOffset()));
    manualX(*plot);
  }
}

inline void pan(const Plots& plots, std::int64_t dx) {
  for (SVGPlotBase* plot : plots) {
    plot->xLimit().panPixels(dx);
    manualX(*plot);
  }
}

// A range of one pixel or less zooms nothing.
inline void zoomRect(const Plots& plots, std::int64_t start, std::int64_t width) {
  if (width <= 1) return;
  for (SVGPlotBase* plot : plots) {
    const double s = static_cast<double>(start) - static_cast<double>(plot->xLimit().screenOffset());
    plot->xLimit().zoomRect(s, s + static_cast<double>(width));
    manualX(*plot);
  }
}

// Factor 0 is home: the whole range.
inline void zoomButton(const Plots& plots, double factor) {
  for (SVGPlotBase* plot : plots) {
    if (factor == 0.0) {
      plot->xLimit().resetZoom();
    } else {
      plot->xLimit().zoom(factor);
    }
    manualX(*plot);
  }
}

inline void scaling(const Plots& plots, std::int32_t mode) {
  for (SVGPlotBase* plot : plots) {
    if (plot->xLimit().scaling() != mode) plot->xLimit().setAutoScaling(mode);
    plot->parameter(SVGPlotBase::kScalingX)->setIfChanged(mode);
  }
}

inline void mapping(const Plots& plots, std::int32_t mapping) {
  for (SVGPlotBase* plot : plots) plot->setMappingX(mapping);
}

inline void cursorMode(const Plots& plots, std::int32_t mode) {
  for (SVGPlotBase* plot : plots) {
    for (int i = 0; i < 2; ++i) {
      plot->vCursor(i)->setMode(mode);
      plot->vCursor(i)->invalidate();
    }
  }
}

inline void verticalScaling(const Plots& plots, std::int32_t mode) {
  for (SVGPlotBase* plot : plots) {
    if (plot->yLimit().scaling() != mode) plot->yLimit().setAutoScaling(mode);
    plot->parameter(SVGPlotBase::kScalingY)->setIfChanged(mode);
  }
}

}  // namespace sharedaxis
}  // namespace impl
}  // namespace norvex
