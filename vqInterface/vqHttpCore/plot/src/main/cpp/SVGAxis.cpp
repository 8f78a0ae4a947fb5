/*
 * Assembles an axis from separate renderers, each wrapped in a child object that has its own
 * element id. Renderers are added first, and those that report themselves clipped go into a shared
 * group while the rest sit directly under the axis. On a write, the children draw into a temporary
 * chunk, which is then passed on as one drawing.
 */
#include "SVGAxis.hpp"

namespace norvex {

SVGAxisBase::SVGAxisBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                         SessionContext* context, impl::EventHandlerPan* panHandler, Limit* limit,
                         const std::int64_t* crossExtent, const RenderFlags* flags)
    : SVGObject(id, typeWord, parentId, context, panHandler),
      limit_i(limit),
      crossExtent_i(crossExtent),
      flags_i(flags),
      sent_i(id, false) {
  // The clip path with this id is written by the axis's clip region renderer.
  clippedGroup_i = std::make_shared<SVGClippedGroupByExtPath>(id + "clipped", typeWord, id, context, panHandler,
                                                              id + "clip");
  addChildRegistered(clippedGroup_i);
}

void SVGAxisBase::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // A renderer that throws leaves the reply without a part of the axis.
  ResponseChunk drawing;
  SentDrawing::open(drawing);
  // Nothing has gone into the caller's chunk yet, so an exception here skips the send below.
  writeChildren(drawing, builder);
  sent_i.send(chunk, drawing);
}

void SVGAxisBase::addAxisRenderers(const AxisRendererList& renderers) {
  for (const SVGAxisRendererBase* renderer : renderers) addAxisRenderer(renderer);
}

// The renderer must not be null and must outlive the child, which keeps the bare pointer and calls
// it on each write.
void SVGAxisBase::addAxisRenderer(const SVGAxisRendererBase* renderer) {
  const std::string id = renderer->elementId(*this);
  // The parent id is the axis's own, even for a child that ends up in the clipped group.
  auto child = std::make_shared<SVGAxisRendererChild>(id, id_i, context_i, panHandler_i, renderer, this);
  if (renderer->isPannable()) child->addPanId(id);
  child->setPosition(renderer->position());
  if (renderer->isClipped()) {
    clippedGroup_i->addChildRegistered(child);
  } else {
    addChildRegistered(child);
  }
}

SVGAxisRendererChild::SVGAxisRendererChild(const std::string& id, const std::string& parentId, SessionContext* context,
                                           impl::EventHandlerPan* panHandler, const SVGAxisRendererBase* renderer,
                                           const SVGAxisBase* axis)
    : SVGObject(id, "axisRenderer", parentId, context, panHandler), renderer_i(renderer), axis_i(axis) {}

void SVGAxisRendererChild::write(ResponseChunk& chunk, ResponseBuilder&) {
  // The data element closes even when the renderer throws.
  SVGData data(chunk, id_i, "replace", false);
  renderer_i->render(chunk, *axis_i);
}

}  // namespace norvex
