/*
 * Connects SVG children with the pan handler of their plot and draws groups that are cut off at a
 * clip path. Adding or removing a child through the registered variants also adds or removes its
 * pan ids at the handler. A clipped group writes its clip path first and then its children inside
 * a g element that refers to it.
 */
#include "SVGObject.hpp"

#include "Escape.hpp"
#include "SVGGroup.hpp"

#include <cassert>

namespace norvex {

SVGObject::SVGObject(const std::string& id, const std::string& typeWord, const std::string& parentId,
                     SessionContext* context, impl::EventHandlerPan* panHandler)
    : HTMLObjectBase(id, typeWord, parentId, context), panHandler_i(panHandler) {
  position_i = 2000;
}

void SVGObject::addChildRegistered(const std::shared_ptr<SVGObject>& child, const std::vector<std::string>& paths) {
  assert(child && "px != 0");
  addChild(child, paths);
  if (panHandler_i == nullptr) return;
  // The ids are read at this moment; one that the child gains later is not registered by this
  // call.
  for (const auto& id : child->panIds_i) panHandler_i->addPanHandler(id);
}

void SVGObject::removeChildRegistered(const std::shared_ptr<SVGObject>& child) {
  assert(child && "px != 0");
  if (panHandler_i != nullptr) {
    for (const auto& id : child->panIds_i) panHandler_i->removePanHandler(id);
  }
  removeChild(child);
}

SVGClippedGroupBase::SVGClippedGroupBase(const std::string& id, const std::string& typeWord,
                                         const std::string& parentId, SessionContext* context,
                                         impl::EventHandlerPan* panHandler)
    : SVGObject(id, typeWord, parentId, context, panHandler) {
  position_i = 2400;
}

void SVGClippedGroupBase::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  // The data element and the outer group close even when a child throws.
  SVGData data(chunk, id_i, "replace", false);
  writeClipPath(chunk);
  chunk << "<g clip-path=\"url(#" << escapeXml(clipPathId()) << ")\">\n";
  // Declared after `data` and so destroyed before it: the closing tag still falls inside the data
  // element.
  struct CloseGroup {
    ResponseChunk& chunk;
    ~CloseGroup() { chunk << "</g>\n"; }
  } closeGroup{chunk};
  writeChildren(chunk, builder);
}

void SVGClippedGroupByLimits::writeClipPath(std::ostream& out) {
  const auto hx = static_cast<double>(horizontal_i->screenOffset());
  const auto hl = static_cast<double>(horizontal_i->screenLength());
  const auto vy = static_cast<double>(vertical_i->screenOffset());
  const auto vl = static_cast<double>(vertical_i->screenLength());
  out << "<clipPath id=\"" << escapeXml(id_i) << "\">\n";
  // The clip area is one pixel wider on the left and on the right, but exact in height. Offset 50
  // and length 400 give x from 49 to 451, a width of 402. SVGRect sorts the corners, so passing
  // the right edge first is fine.
  SVGRect(out, hx + hl + 1, vy + vl, hx - 1, vy).write();
  out << "</clipPath>\n";
}

}  // namespace norvex
