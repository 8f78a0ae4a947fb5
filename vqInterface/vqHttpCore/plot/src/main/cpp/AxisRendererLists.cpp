/*
 * Builds the fixed renderers for plot axes and groups them into one list per kind of axis.
 * File-local screen transforms come first, renderers take pointers to them, and lists take
 * pointers to renderers, so a change to one transform reaches every renderer that shares it. These
 * objects are initialised from top to bottom within this file, but code in another file must not
 * read a list during its own static initialisation, as the order between files is not fixed.
 */
#include "AxisRendererLists.hpp"

#include <cstring>
#include <limits>

namespace norvex {
namespace impl {

namespace {

// The screen transforms, shared where class and parameters recur. Negative
// fixed positions count back from the plot's height (horizontal kinds) or
// width (vertical kinds).
const CalcFixScreenBeginH beginH0(0), beginHm53(-53), beginH1(1);
const CalcFixScreenEndH endHm1(-1), endHm53(-53), endHm23(-23), endHm2(-2), endH117(117), endH1(1), endH29(29);
const CalcFixScreenBeginV beginV0(0), beginV48(48), beginV69(69), beginVm5(-5);
const CalcFixScreenEndV endVm1(-1), endV0(0), endVm5(-5), endVm34(-34);
const CalcRelativeScreenH relativeH23(23);
const CalcRelativeScreenV relativeV102(102);
const CalcPhysicalToScreenZoomedH zoomedHm60(-60), zoomedHm55(-55), zoomedH77(77), zoomedH82(82), zoomedH84(84),
    zoomedHm5(-5), zoomedHm1(-1), zoomedH32(32), zoomedH1(1), zoomedHm36(-36), zoomedHm42(-42), zoomedH98(98),
    zoomedH96(96);
const CalcPhysicalToScreenZoomedShiftedV zoomedV104(104, 0), zoomedV109(109, 0), zoomedVm5(-5, 0), zoomedV99(99, 4);
const CalcPhysicalToScreenFullH fullH23(23), fullH1(1), fullH8(8), fullH29(29);
// The sub-zoomed transforms repeat numbers of the full ones, because an outline renderer takes
// both sets in the same order: 23, 1, 8 here and -15, -5, -12 for the vertical kind.
const CalcPhysicalToScreenSubZoomedH subH23(23), subH1(1), subH8(8);
const CalcPhysicalToScreenFullShiftedV fullVm15(-15, 4), fullVm5(-5, 0), fullVm12(-12, 0), fullVm34(-34, 0);
const CalcPhysicalToScreenSubZoomedShiftedV subVm15(-15, 4), subVm5(-5, 0), subVm12(-12, 0);

}  // namespace

const SVGAxisClipRegionRenderer clipRegionH(&beginH0, &endHm1);
const SVGAxisClipRegionRenderer clipRegionV(&beginV0, &endVm1);
const SVGAxisTicksRenderer ticksH(&zoomedHm60, &zoomedHm55, &zoomedHm55, 80, true);
const SVGAxisTicksRenderer ticksNumeric(&zoomedH77, &zoomedH82, &zoomedH84, 40, false);
const SVGAxisTicksRenderer ticksV(&zoomedV104, &zoomedV109, &zoomedV109, 40, true);
const SVGAxisTicksRenderer ticksHCompact(&zoomedHm5, &zoomedHm1, &zoomedHm1, 80, true);
// A grid shares a transform with the ticks it goes with (zoomedHm55 here, zoomedV104 for the
// vertical pair, zoomedHm1 for the compact one), so changing that number moves both together.
const SVGAxisGridRenderer gridH(&zoomedH32, &zoomedHm55, 80, true);
const SVGAxisGridRenderer gridV(&zoomedV104, &zoomedVm5, 40, true);
const SVGAxisGridRenderer gridHTall(&zoomedH1, &zoomedHm55, 80, true);
const SVGAxisGridRenderer gridHCompact(&zoomedH1, &zoomedHm1, 80, true);
const SVGAxisLabelsRenderer labelsH(&zoomedHm36, &zoomedHm42, "middle", 80, true);
const SVGAxisLabelsRenderer labelsNumeric(&zoomedH98, &zoomedH96, "middle", 40, false);
const SVGAxisLabelsRenderer labelsV(&zoomedV99, &zoomedV99, "end", 40, true);
const SVGAxisLabelsFadeRenderer labelsFadeH(&beginHm53, &endHm53, &relativeH23, kLabelFadeWidth);
const SVGAxisLabelsFadeRenderer labelsFadeV(&beginV0, &endV0, &relativeV102, kLabelFadeWidth);
const SVGAxisMainLabelRenderer mainLabelH(&endHm23, &endHm2, false);
const SVGAxisMainLabelRenderer mainLabelV(&beginV48, &beginV69, false);
// With the flag true the offset text is written inside the title, so one place is enough and both
// arguments are the same transform.
const SVGAxisMainLabelRenderer mainLabelNumeric(&endH117, &endH117, true);
const SVGAxisOutlineRenderer outlineH(&fullH23, &fullH1, &fullH8, &subH23, &subH1, &subH8, &beginH1, &endH1, "middle",
                                      80);
const SVGAxisOutlineRenderer outlineV(&fullVm15, &fullVm5, &fullVm12, &subVm15, &subVm5, &subVm12, &beginVm5, &endVm5,
                                      "end", 40);
const SVGAxisOutlineHandlerRenderer outlineHandlerH(&beginH1, &endH29, &fullH1, &fullH29, "absolutex");
const SVGAxisOutlineHandlerRenderer outlineHandlerV(&beginVm5, &endVm34, &fullVm5, &fullVm34, "absolutey");

}  // namespace impl

using namespace impl;

const AxisRendererList hAxisRenderers = {&clipRegionH, &ticksH,   &gridH,           &labelsH,
                                         &labelsFadeH, &outlineH, &outlineHandlerH, &mainLabelH};
const AxisRendererList vAxisRenderers = {&clipRegionV, &ticksV, &gridV, &labelsV, &labelsFadeV, &mainLabelV};
const AxisRendererList bodeHAxisCompactRenderers = {&clipRegionH, &ticksHCompact, &gridHCompact};
const AxisRendererList bodeHAxisRenderers = {&clipRegionH, &ticksH, &gridHTall, &labelsH, &labelsFadeH, &mainLabelH};
// This is a copy, so vAxisRenderers has to be initialised above it; the copied pointers lead to
// the same renderers.
const AxisRendererList bodeVAxisRenderers = vAxisRenderers;
const AxisRendererList numericAxisRenderers = {&ticksNumeric, &labelsNumeric, &mainLabelNumeric};

const AxisRendererList& axisRenderersH = hAxisRenderers;
const AxisRendererList& axisRenderersV = vAxisRenderers;
const AxisRendererList& axisRenderersHBare = bodeHAxisCompactRenderers;
const AxisRendererList& axisRenderersHTopGrid = bodeHAxisRenderers;
const AxisRendererList& axisRenderersVAlt = bodeVAxisRenderers;
const AxisRendererList& axisRenderersNumeric = numericAxisRenderers;

// NaN compares unequal even to itself, so test for these with std::isnan, not with ==.
const double kNoValueDouble = std::numeric_limits<double>::quiet_NaN();
const float kNoValueFloat = std::numeric_limits<float>::quiet_NaN();
// Finds the character references for superscript two and three, or a plain caret, so m^2 matches
// at its caret. The caret is escaped because a bare one would be an anchor for the start of the
// text.
const boost::regex kSuperscriptPattern("(&#178;|&#179;|\\^)", boost::regex::perl);

}  // namespace norvex
