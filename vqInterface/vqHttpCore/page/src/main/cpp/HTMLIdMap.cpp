#include "HTMLIdMap.hpp"

#include "HTMLObjectBase.hpp"
#include "VQAPIException.hpp"

namespace norvex {

void HTMLIdMap::add(const std::shared_ptr<HTMLObjectBase>& object) {
  const std::string& id = object->id();
  if (id.empty()) return;
  if (!objects_i.emplace(id, object).second) {
    VQ_THROW(VQAPIException("Object with id '" + id + "' is already registered."));
  }
}

std::shared_ptr<HTMLObjectBase> HTMLIdMap::get(const std::string& id) const {
  const auto found = objects_i.find(id);
  if (found == objects_i.end()) VQ_THROW(VQAPIException("Object with id '" + id + "' is not found."));
  std::shared_ptr<HTMLObjectBase> object = found->second.lock();
  if (!object) VQ_THROW(VQAPIException("Object with id '" + id + "' is already destroyed."));
  return object;
}

void HTMLIdMap::remove(const HTMLObjectBase& object) {
  const auto found = objects_i.find(object.id());
  if (found == objects_i.end()) return;
  // Another live object registered under this id keeps its entry: an object
  // whose registration failed must not take it away when it goes.
  const std::shared_ptr<HTMLObjectBase> registered = found->second.lock();
  if (registered && registered.get() != &object) return;
  objects_i.erase(found);
}

}  // namespace norvex
