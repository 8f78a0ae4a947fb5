#pragma once
// The raster renderer of a plot: it draws the dense waves of every signal
// group into the group's canvas. It shares the plot's list of groups; the
// PNG writer behind it comes with the plotter.

#include "SVGObject.hpp"
#include "SignalGroup.hpp"

#include <list>
#include <memory>

namespace norvex {

using SignalGroupList = std::list<SignalGroup>;

class PNGRenderer : public SVGObject {
public:
  PNGRenderer(const std::string& id, const std::string& typeWord, const std::string& parentId,
              SessionContext* context, impl::EventHandlerPan* panHandler)
      : SVGObject(id, typeWord, parentId, context, panHandler) {
    position_i = 2150;
  }

  void setSignalGroups(const std::shared_ptr<SignalGroupList>& groups) { groups_i = groups; }
  const std::shared_ptr<SignalGroupList>& signalGroups() const { return groups_i; }
  // Forgets what it wrote, so that the next poll draws the canvases again.
  void resetWritten() { markChanged(); }

private:
  std::shared_ptr<SignalGroupList> groups_i;
};

}  // namespace norvex
