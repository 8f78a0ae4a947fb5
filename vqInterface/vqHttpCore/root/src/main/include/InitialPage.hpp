#pragma once
// What the page root keeps of the initial page it built from "index.html":
// the markup the browser loads, the page objects the walk made for it, and
// the bound paths of its elements by id. After a device start the walk runs
// again for the chosen device; the browser then learns only the new paths of
// the elements whose binding changed, and keeps everything else it has.

#include "HTMLObjectBase.hpp"

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HTMLPropertyAttribute;
class ResponseBuilder;

namespace detail {

class InitialPage {
public:
  InitialPage();
  ~InitialPage();

  // After a walk of `page`: the objects of `after` that were not in `before`,
  // the elements' paths and the markup.
  void keep(const boost::property_tree::ptree& page, const HTMLObjectBase::Children& before,
            const HTMLObjectBase::Children& after);
  bool built() const { return !text_i.empty(); }
  const std::string& text() const { return text_i; }
  const std::vector<std::shared_ptr<HTMLObjectBase>>& objects() const { return objects_i; }
  // The paths by id, handed over before the walk runs again.
  std::map<std::string, std::string> takePaths();
  // After the walk ran again: each element whose paths are not those of
  // `previous` gets its new binding with the next write.
  void rebind(const std::map<std::string, std::string>& previous);
  // The new bindings in one chunk of their own; nothing without any.
  void writeBindings(ResponseBuilder& builder);

private:
  std::string text_i;
  std::vector<std::shared_ptr<HTMLObjectBase>> objects_i;
  std::map<std::string, std::string> paths_i;
  std::vector<std::unique_ptr<HTMLPropertyAttribute>> pendingBindings_i;
};

}  // namespace detail
}  // namespace norvex
