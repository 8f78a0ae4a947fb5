#pragma once
// The shared axis renderers and the lists a plot kind hands its axes, and
// the constants the plot units share. Built before main and never changed,
// so every session uses them without locking.

#include "AxisRenderers.hpp"

#include <boost/regex.hpp>

#include <cstdint>
#include <vector>

namespace norvex {

using AxisRendererList = std::vector<const SVGAxisRendererBase*>;

namespace impl {

extern const SVGAxisClipRegionRenderer clipRegionH;
extern const SVGAxisClipRegionRenderer clipRegionV;
extern const SVGAxisTicksRenderer ticksH;
extern const SVGAxisTicksRenderer ticksNumeric;
extern const SVGAxisTicksRenderer ticksV;
extern const SVGAxisTicksRenderer ticksHCompact;
extern const SVGAxisGridRenderer gridH;
extern const SVGAxisGridRenderer gridV;
extern const SVGAxisGridRenderer gridHTall;
extern const SVGAxisGridRenderer gridHCompact;
extern const SVGAxisLabelsRenderer labelsH;
extern const SVGAxisLabelsRenderer labelsNumeric;
extern const SVGAxisLabelsRenderer labelsV;
extern const SVGAxisLabelsFadeRenderer labelsFadeH;
extern const SVGAxisLabelsFadeRenderer labelsFadeV;
extern const SVGAxisMainLabelRenderer mainLabelH;
extern const SVGAxisMainLabelRenderer mainLabelV;
extern const SVGAxisMainLabelRenderer mainLabelNumeric;
extern const SVGAxisOutlineRenderer outlineH;
extern const SVGAxisOutlineRenderer outlineV;
extern const SVGAxisOutlineHandlerRenderer outlineHandlerH;
extern const SVGAxisOutlineHandlerRenderer outlineHandlerV;

}  // namespace impl

// Horizontal and vertical axes of the PWA output, PID, plotter, scope,
// sweep, trigger and zoom-FFT plots.
extern const AxisRendererList hAxisRenderers;
extern const AxisRendererList vAxisRenderers;
// Bode and sweep plots: the horizontal axis without labels (ticks at the
// very bottom, grid over the whole height) or with them.
extern const AxisRendererList bodeHAxisCompactRenderers;
extern const AxisRendererList bodeHAxisRenderers;
extern const AxisRendererList bodeVAxisRenderers;
extern const AxisRendererList numericAxisRenderers;

// The same lists under the names the plot kinds use.
extern const AxisRendererList& axisRenderersH;
extern const AxisRendererList& axisRenderersV;
extern const AxisRendererList& axisRenderersHBare;
extern const AxisRendererList& axisRenderersHTopGrid;
extern const AxisRendererList& axisRenderersVAlt;
extern const AxisRendererList& axisRenderersNumeric;

// ---- Constants of the plot units
extern const double kNoValueDouble;  // quiet NaN, bits 0x7ff8000000000000
extern const float kNoValueFloat;    // quiet NaN, bits 0x7fc00000
// Squared, cubed and power marks in unit texts.
extern const boost::regex kSuperscriptPattern;

}  // namespace norvex
