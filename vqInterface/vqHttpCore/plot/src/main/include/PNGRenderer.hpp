#pragma once
// Puts the raster images of a plot's signal groups into the poll reply: as
// SVG images with PNG data URIs when the reply carries only text, or as a
// layer of canvases with one binary pixel block each when it may carry
// binary blocks. It shares the plot's list of groups; the waves draw into
// the groups' canvases.

#include "SVGObject.hpp"
#include "SignalGroup.hpp"

#include <list>
#include <memory>

namespace norvex {

using SignalGroupList = std::list<SignalGroup>;

class PNGRenderer : public SVGObject {
public:
  PNGRenderer(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
              impl::EventHandlerPan* panHandler)
      : SVGObject(id, typeWord, parentId, context, panHandler), plotId_i(parentId) {
    position_i = 2150;
  }

  void setSignalGroups(const std::shared_ptr<SignalGroupList>& groups) { groups_i = groups; }
  const std::shared_ptr<SignalGroupList>& signalGroups() const { return groups_i; }
  // Forgets what it wrote, so that the next poll draws the canvases again.
  void resetWritten() { markChanged(); }

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

private:
  // The canvas layer of every image in use, in a text chunk of its own.
  void writeCanvasLayer(ResponseBuilder& builder);
  void writeGroup(SignalGroup& group, ResponseChunk& chunk, ResponseBuilder& builder);

  std::string plotId_i;
  std::shared_ptr<SignalGroupList> groups_i;
};

}  // namespace norvex
