#pragma once
// The layer every SVG-writing page object shares: it knows the pan handler
// of its plot, so that the element ids the browser moves during a drag are
// published in the plot's event attributes, and it is written after the
// plain page objects of the same parent.

#include "EventHandler.hpp"
#include "HTMLObjectBase.hpp"
#include "SVGLimit.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norvex {

class SVGObject : public HTMLObjectBase {
public:
  SVGObject(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
            impl::EventHandlerPan* panHandler);

  // Adds the child and enters its pan ids into this object's pan handler.
  void addChildRegistered(const std::shared_ptr<SVGObject>& child, const std::vector<std::string>& paths = {});
  // Takes exactly the child's pan ids out of the pan handler, then the child.
  void removeChildRegistered(const std::shared_ptr<SVGObject>& child);

  impl::EventHandlerPan* panHandler() const { return panHandler_i; }
  const std::vector<std::string>& panIds() const { return panIds_i; }

protected:
  impl::EventHandlerPan* panHandler_i;  // the plot's, not owned
  std::vector<std::string> panIds_i;
};

// Writes its children inside a group clipped to a clip path.
class SVGClippedGroupBase : public SVGObject {
public:
  SVGClippedGroupBase(const std::string& id, const std::string& typeWord, const std::string& parentId,
                      SessionContext* context, impl::EventHandlerPan* panHandler);
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  virtual void writeClipPath(std::ostream& out) = 0;
  virtual std::string clipPathId() const = 0;
};

// Clipped to a path another object writes (an axis's clip region).
class SVGClippedGroupByExtPath : public SVGClippedGroupBase {
public:
  SVGClippedGroupByExtPath(const std::string& id, const std::string& typeWord, const std::string& parentId,
                           SessionContext* context, impl::EventHandlerPan* panHandler, const std::string& clipId)
      : SVGClippedGroupBase(id, typeWord, parentId, context, panHandler), clipId_i(clipId) {}
  void writeClipPath(std::ostream&) override {}
  std::string clipPathId() const override { return clipId_i; }

private:
  std::string clipId_i;
};

// Clipped to the plot area its two ranges span, with one extra pixel column
// on each side; the clip path carries the group's own id.
class SVGClippedGroupByLimits : public SVGClippedGroupBase {
public:
  SVGClippedGroupByLimits(const std::string& id, const std::string& typeWord, const std::string& parentId,
                          SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                          const Limit* vertical)
      : SVGClippedGroupBase(id, typeWord, parentId, context, panHandler),
        horizontal_i(horizontal),
        vertical_i(vertical) {}
  void writeClipPath(std::ostream& out) override;
  std::string clipPathId() const override { return id_i; }

private:
  const Limit* horizontal_i;
  const Limit* vertical_i;
};

}  // namespace norvex
