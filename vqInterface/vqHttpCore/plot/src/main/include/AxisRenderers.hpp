#pragma once
// The concrete axis renderers: clip region, grid, ticks, tick labels, label
// fade, title, and the overview strip of the full range with its drag box.
// Each holds pointers to static screen transforms and a few constants and
// recomputes everything from the axis at each render.

#include "AxisRenderer.hpp"
#include "ScreenTransform.hpp"

#include <string>

namespace norvex {
namespace impl {

using Calc = const TransformCalcBase*;

// The clip path that the axis's clipped group refers to (axis id + "clip"),
// written only on the live page.
class SVGAxisClipRegionRenderer : public SVGAxisRendererBase {
public:
  SVGAxisClipRegionRenderer(Calc firstCorner, Calc secondCorner)
      : firstCorner_i(firstCorner), secondCorner_i(secondCorner) {}
  bool isClipped() const override { return false; }
  bool isPannable() const override { return false; }
  std::string elementId(const SVGAxisView& axis) const override { return axis.axisId() + "clip"; }
  void render(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc firstCorner_i;
  Calc secondCorner_i;
};

// Grid lines across the plot area ("mgrid", "sgrid", and "zerogrid" where
// zero lies inside).
class SVGAxisGridRenderer : public SVGAxisLinLogRendererBase {
public:
  SVGAxisGridRenderer(Calc lineStart, Calc lineEnd, double spacing, bool extend)
      : lineStart_i(lineStart), lineEnd_i(lineEnd), spacing_i(spacing), extend_i(extend) {}
  bool isClipped() const override { return true; }
  bool isPannable() const override { return true; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "grid"); }
  void renderLinear(std::ostream& out, const SVGAxisView& axis) const override;
  void renderLog(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc lineStart_i;
  Calc lineEnd_i;
  double spacing_i;
  bool extend_i;
};

// Tick marks along the plot edge ("mticks" major, "sticks" minor).
class SVGAxisTicksRenderer : public SVGAxisLinLogRendererBase {
public:
  SVGAxisTicksRenderer(Calc tickBase, Calc minorEnd, Calc majorEnd, double spacing, bool extend)
      : tickBase_i(tickBase), minorEnd_i(minorEnd), majorEnd_i(majorEnd), spacing_i(spacing), extend_i(extend) {}
  bool isClipped() const override { return true; }
  bool isPannable() const override { return true; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "ticks"); }
  void renderLinear(std::ostream& out, const SVGAxisView& axis) const override;
  void renderLog(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc tickBase_i;
  Calc minorEnd_i;
  Calc majorEnd_i;
  double spacing_i;
  bool extend_i;
};

// The numbers along an axis, relative to an SI prefix and, where the span is
// tiny beside the values, to an offset that the title shows.
class SVGAxisLabelsRenderer : public SVGAxisLinLogRendererBase {
public:
  SVGAxisLabelsRenderer(Calc decadePlace, Calc labelPlace, const std::string& anchor, double spacing, bool extend)
      : decadePlace_i(decadePlace), labelPlace_i(labelPlace), anchor_i(anchor), spacing_i(spacing), extend_i(extend) {}
  bool isClipped() const override { return true; }
  bool isPannable() const override { return true; }
  int position() const override { return 2060; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "label"); }
  void renderLinear(std::ostream& out, const SVGAxisView& axis) const override;
  void renderLog(std::ostream& out, const SVGAxisView& axis) const override;

private:
  // How far the labels keep clear of each end of the axis.
  double fadeInset() const;

  Calc decadePlace_i;
  Calc labelPlace_i;
  std::string anchor_i;
  double spacing_i;
  bool extend_i;
};

// Translucent bands over both ends of the label row.
class SVGAxisLabelsFadeRenderer : public SVGAxisRendererBase {
public:
  SVGAxisLabelsFadeRenderer(Calc bandStart, Calc bandEnd, Calc bandExtent, double width)
      : bandStart_i(bandStart), bandEnd_i(bandEnd), bandExtent_i(bandExtent), width_i(width) {}
  bool isClipped() const override { return true; }
  bool isPannable() const override { return false; }
  int position() const override { return 2070; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "fade"); }
  void render(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc bandStart_i;
  Calc bandEnd_i;
  Calc bandExtent_i;
  double width_i;
};

// The axis title: name, prefixed unit and the offset or power of ten the
// tick labels leave out.
class SVGAxisMainLabelRenderer : public SVGAxisRendererBase {
public:
  SVGAxisMainLabelRenderer(Calc titlePlace, Calc offsetPlace, bool inlineOffset)
      : titlePlace_i(titlePlace), offsetPlace_i(offsetPlace), inlineOffset_i(inlineOffset) {}
  bool isClipped() const override { return false; }
  bool isPannable() const override { return false; }
  int position() const override { return 2450; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "mainlabel"); }
  void render(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc titlePlace_i;
  Calc offsetPlace_i;
  bool inlineOffset_i;
};

// The overview strip: a line with ticks and labels over the full range.
class SVGAxisOutlineRenderer : public SVGAxisLinLogRendererBase {
public:
  SVGAxisOutlineRenderer(Calc labelLine, Calc tickBaseLine, Calc tickEndLine, Calc subLabelLine, Calc subTickBaseLine,
                         Calc subTickEndLine, Calc outlineBegin, Calc outlineEnd, const std::string& anchor,
                         double spacing)
      : subLabelLine_i(subLabelLine),
        subTickBaseLine_i(subTickBaseLine),
        subTickEndLine_i(subTickEndLine),
        labelLine_i(labelLine),
        tickBaseLine_i(tickBaseLine),
        tickEndLine_i(tickEndLine),
        outlineBegin_i(outlineBegin),
        outlineEnd_i(outlineEnd),
        anchor_i(anchor),
        spacing_i(spacing) {}
  bool isClipped() const override { return false; }
  bool isPannable() const override { return false; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "outline"); }
  void renderLinear(std::ostream& out, const SVGAxisView& axis) const override;
  void renderLog(std::ostream& out, const SVGAxisView& axis) const override;

protected:
  // Kept for a sub-zoomed variant; these writers do not read them.
  Calc subLabelLine_i;
  Calc subTickBaseLine_i;
  Calc subTickEndLine_i;

private:
  void writeOutline(std::ostream& out, const SVGAxisView& axis) const;

  Calc labelLine_i;
  Calc tickBaseLine_i;
  Calc tickEndLine_i;
  Calc outlineBegin_i;
  Calc outlineEnd_i;
  std::string anchor_i;
  double spacing_i;
};

// The strip's interactive parts: a click rectangle, the drag box over the
// visible part of the full range and the marker of its alignment point.
class SVGAxisOutlineHandlerRenderer : public SVGAxisRendererBase {
public:
  SVGAxisOutlineHandlerRenderer(Calc stripBegin, Calc stripEnd, Calc boxBegin, Calc boxEnd,
                                const std::string& direction)
      : stripBegin_i(stripBegin),
        stripEnd_i(stripEnd),
        boxBegin_i(boxBegin),
        boxEnd_i(boxEnd),
        direction_i(direction) {}
  bool isClipped() const override { return false; }
  bool isPannable() const override { return false; }
  std::string elementId(const SVGAxisView& axis) const override { return kindId(axis, "gpan"); }
  void render(std::ostream& out, const SVGAxisView& axis) const override;

private:
  Calc stripBegin_i;
  Calc stripEnd_i;
  Calc boxBegin_i;
  Calc boxEnd_i;
  std::string direction_i;
};

}  // namespace impl
}  // namespace norvex
