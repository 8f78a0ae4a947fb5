/*
 * Builds and writes the tree of page objects. Children stand in a container ordered by position
 * and then by creation number, so the tree is written in a stable order. addChild() connects a
 * child to its paths, enters its id in the session's shared id map and fits it to the parent's
 * size. writeUpdate() then walks down the tree: a changed object writes itself, an unchanged one
 * only passes the call on to its children.
 */
#include "HTMLObjectBase.hpp"

#include "HTMLIdMap.hpp"
#include "SessionContext.hpp"
#include "VQLogger.hpp"

#include <algorithm>

namespace norvex {

bool ChildLess::operator()(const std::shared_ptr<HTMLObjectBase>& a, const std::shared_ptr<HTMLObjectBase>& b) const {
  return HTMLObjectBase::lessByPosition(a, b);
}

bool HTMLObjectBase::lessByPosition(const std::shared_ptr<HTMLObjectBase>& a,
                                    const std::shared_ptr<HTMLObjectBase>& b) {
  if (a->position_i != b->position_i) return a->position_i < b->position_i;
  return a->creationNumber_i < b->creationNumber_i;
}

HTMLObjectBase::HTMLObjectBase(const std::string& id, const std::string& valueFormat, const std::string& eventHandler,
                               SessionContext* context)
    : SubscriberBase(context, valueFormat), id_i(id), eventHandler_i(eventHandler) {}

HTMLObjectBase::~HTMLObjectBase() {
  // No exception may leave a destructor; the registry's removals throw none.
  unregisterIds();
}

void HTMLObjectBase::registerSubscriptions() {
  for (const auto& child : children_i) child->registerSubscriptions();
}

void HTMLObjectBase::activateSubscriptions() {
  for (const auto& child : children_i) child->activateSubscriptions();
  SubscriberBase::activateSubscriptions();
}

// The object's own subscriptions go first and the children's after, the reverse of
// activateSubscriptions().
void HTMLObjectBase::deactivateSubscriptions() {
  SubscriberBase::deactivateSubscriptions();
  for (const auto& child : children_i) child->deactivateSubscriptions();
}

void HTMLObjectBase::onResize(std::int64_t, std::int64_t) {
  markChanged();
  fitChildren(width_i, height_i);
}

void HTMLObjectBase::invalidate() {
  markChanged();
  for (const auto& child : children_i) child->invalidate();
}

void HTMLObjectBase::onPan(std::int64_t, std::int64_t, const std::string& elementId, double, bool) {
  VQLOG(error) << "Default (empty) pan handler reached on id=" << id_i << " for id=" << elementId;
}

std::shared_ptr<HTMLObjectBase> HTMLObjectBase::addChild(const std::shared_ptr<HTMLObjectBase>& child,
                                                         const std::vector<std::string>& paths) {
  // The number must be set before the insertion, because the container sorts by it. Two children
  // at the same position, numbered 1 and 2, stay in the order they were added.
  child->creationNumber_i = ++childCounter_i;
  child->addPaths(paths);
  // The qualified call activates the child's own subscriptions only. Those of its descendants were
  // activated when they were added to it.
  child->SubscriberBase::activateSubscriptions();
  // Throws if the id is taken. As this comes before the insertion, the list of children is then
  // unchanged.
  child->registerId();
  children_i.insert(child);
  onResize(width_i, height_i);
  return child;
}

std::size_t HTMLObjectBase::removeChild(const std::shared_ptr<HTMLObjectBase>& child) {
  child->unregisterIds();
  // Only the child itself compares equal: no two children share position
  // and creation number.
  return children_i.erase(child);
}

void HTMLObjectBase::writeUpdate(ResponseChunk& chunk, ResponseBuilder& builder) {
  // A suppressed object hides its whole subtree: no child is visited and the write count stands
  // still.
  if (suppressed_i) return;
  writeBegin(chunk, builder);
  if (isChanged()) {
    write(chunk, builder);
  } else {
    writeChildren(chunk, builder);
  }
  ++writeCount_i;
  afterWrite();
}

void HTMLObjectBase::writeChildren(ResponseChunk& chunk, ResponseBuilder& builder) {
  for (const auto& child : children_i) child->writeUpdate(chunk, builder);
}

void HTMLObjectBase::registerId() {
  // shared_from_this() needs an object already owned by a shared_ptr, so this cannot run from a
  // constructor.
  context_i->ids_i.add(std::static_pointer_cast<HTMLObjectBase>(shared_from_this()));
}

// Takes the ids of the whole subtree out of the map. An id held by another live object stays
// there, as remove() checks for that.
void HTMLObjectBase::unregisterIds() {
  if (!id_i.empty()) context_i->ids_i.remove(*this);
  for (const auto& child : children_i) child->unregisterIds();
}

void HTMLObjectBase::callOnChildrenConstructed() {
  for (const auto& child : children_i) child->callOnChildrenConstructed();
  onChildrenConstructed();
}

void HTMLObjectBase::refreshPlots() {
  for (const auto& child : children_i) {
    // A child that refreshes as a plot is not searched for further plots below it.
    if (!child->refreshAsPlot()) child->refreshPlots();
  }
}

void HTMLObjectBase::fitChildren(std::int64_t width, std::int64_t height) {
  for (const auto& child : children_i) {
    // A child that already has the size is left alone, which also spares its subtree the walk.
    if (child->width() == width && child->height() == height) continue;
    const std::int64_t previousWidth = child->width();
    const std::int64_t previousHeight = child->height();
    // A child never gets smaller than its minimum: 100 x 50 offered to one with a minimum width of
    // 120 gives 120 x 50. onResize() is handed the old size, since the new one is already stored.
    child->setSize(std::max(child->minWidth(), width), std::max(child->minHeight(), height));
    child->onResize(previousWidth, previousHeight);
  }
}

std::shared_ptr<LocalParameterInt>& HTMLObjectBase::bindInt(std::shared_ptr<LocalParameterInt>& target,
                                                            const std::string& path, int byDefault) {
  target = std::make_shared<LocalParameterInt>(context_i, std::int64_t(byDefault));
  subscribe(target, path, LocalCallback());
  return target;
}

std::shared_ptr<LocalParameterString>& HTMLObjectBase::bindString(std::shared_ptr<LocalParameterString>& target,
                                                                  const std::string& path, const char* byDefault) {
  target = std::make_shared<LocalParameterString>(context_i, std::string(byDefault));
  subscribe(target, path, LocalCallback());
  return target;
}

}  // namespace norvex
