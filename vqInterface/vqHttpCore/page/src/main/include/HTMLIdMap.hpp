#pragma once
// The page objects of one session by id. It only refers to them: the page
// tree owns them, and a destroyed object never stays alive for being here.

#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace norvex {

class HTMLObjectBase;

class HTMLIdMap {
public:
  // Nothing for an empty id; VQAPIException "... is already registered."
  // for an id taken, alive or not.
  void add(const std::shared_ptr<HTMLObjectBase>& object);
  // VQAPIException "... is not found." or "... is already destroyed.".
  std::shared_ptr<HTMLObjectBase> get(const std::string& id) const;
  bool has(const std::string& id) const { return objects_i.count(id) != 0; }
  std::size_t remove(const std::string& id) { return objects_i.erase(id); }
  // Erases the object's entry, unless its id belongs to another live object.
  void remove(const HTMLObjectBase& object);
  void clear() { objects_i.clear(); }
  std::size_t size() const { return objects_i.size(); }

private:
  std::map<std::string, std::weak_ptr<HTMLObjectBase>> objects_i;
};

}  // namespace norvex
