#pragma once
// A plot's axis: a page object that draws nothing itself. It holds the
// plot's range of its direction, a clipped group for what must stay inside
// the plot area, and one child per renderer of the list the plot kind gives
// it; writing the axis writes the children, writing a child lets its
// renderer stream SVG. The axis sends its drawing only when it changed
// (tick labels and titles when the range moved). The plot lends the range, its extent across the axis
// and the page-wide render flags; all outlive the axis.

#include "AxisRendererLists.hpp"
#include "SVGObject.hpp"
#include "SentDrawing.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class SVGAxisBase : public SVGObject, public SVGAxisView {
public:
  SVGAxisBase(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
              impl::EventHandlerPan* panHandler, Limit* limit, const std::int64_t* crossExtent,
              const RenderFlags* flags);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // 0 horizontal, 1 vertical.
  virtual std::int32_t orientation() const = 0;

  void addAxisRenderers(const AxisRendererList& renderers);
  void addAxisRenderer(const SVGAxisRendererBase* renderer);

  const std::shared_ptr<SVGClippedGroupBase>& clippedGroup() const { return clippedGroup_i; }

  // ---- What the renderers read
  const Limit& limit() const override { return *limit_i; }
  std::int64_t crossExtent() const override { return *crossExtent_i; }
  const std::string& axisId() const override { return id_i; }
  const std::string& plotId() const override { return eventHandler_i; }
  bool isVertical() const override { return orientation() == 1; }
  const RenderFlags& renderFlags() const override { return *flags_i; }

private:
  Limit* limit_i;
  const std::int64_t* crossExtent_i;
  const RenderFlags* flags_i;
  std::shared_ptr<SVGClippedGroupBase> clippedGroup_i;
  SentDrawing sent_i;
};

// One renderer of an axis as a page child.
class SVGAxisRendererChild : public SVGObject {
public:
  SVGAxisRendererChild(const std::string& id, const std::string& parentId, SessionContext* context,
                       impl::EventHandlerPan* panHandler, const SVGAxisRendererBase* renderer, const SVGAxisBase* axis);
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The id that joins the pan handler when the renderer moves with a pan.
  void addPanId(const std::string& id) { panIds_i.push_back(id); }

private:
  const SVGAxisRendererBase* renderer_i;
  const SVGAxisBase* axis_i;
};

namespace impl {

class SVGHAxisImpl : public SVGAxisBase {
public:
  using SVGAxisBase::SVGAxisBase;
  std::int32_t orientation() const override { return 0; }
  std::string axisLetter() const override { return "x"; }
};

class SVGVAxisImpl : public SVGAxisBase {
public:
  using SVGAxisBase::SVGAxisBase;
  std::int32_t orientation() const override { return 1; }
  std::string axisLetter() const override { return "y"; }
};

}  // namespace impl
}  // namespace norvex
