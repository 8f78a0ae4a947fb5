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

void HTMLIdMap::remove(const HTMLObjectBase& object) { objects_i.erase(object.id()); }

}  // namespace norvex
