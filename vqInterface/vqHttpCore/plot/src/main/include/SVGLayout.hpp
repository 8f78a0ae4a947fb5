#pragma once
// The pixel metrics every plot, figure and tab shares. Derived values are
// computed from the base ones, so changing one base value moves them all.

#include <cstdint>

namespace norvex {
namespace svgLayout {

inline constexpr std::int64_t plotMargin() { return 31; }
inline constexpr std::int64_t axisLabelHeight() { return 20; }
inline constexpr std::int64_t buttonGap() { return 5; }
inline constexpr std::int64_t buttonInset() { return 15 - 2 * buttonGap(); }
inline constexpr std::int64_t plotTop() { return plotMargin() + 1; }
inline constexpr std::int64_t plotLeft() { return plotMargin() + 73; }
inline constexpr std::int64_t plotRightMargin() { return 5; }
inline constexpr std::int64_t xAxisSpace() { return plotMargin() + 1; }
inline constexpr std::int64_t xAxisLabelHeight() { return 23; }
inline constexpr std::int64_t figureControlWidth() { return 306; }
inline constexpr std::int64_t figureControlHeight() { return 0; }
// At a window this wide or narrower the page puts a figure's control panel
// below its plots (the views' stylesheet holds the same width).
inline constexpr std::int64_t panelBelowWindowWidth() { return 900; }
// A numerical tile: how far below its top the value's strip sits, and the
// strip's height.
inline constexpr std::int64_t numericValueWidth() { return 65; }
inline constexpr std::int64_t numericValueGap() { return 12; }
// A plot never grows beyond this many pixels along either edge: its raster
// buffers grow with width times height.
inline constexpr std::int64_t maxPlotEdge() { return 8192; }

}  // namespace svgLayout
}  // namespace norvex
