/*
 * Gives device tabs their common behaviour: a path change logs a status message and marks the tab
 * for redrawing, and writing replaces the tab's element with its children's output.
 */
#include "detail/HTMLDeviceTab.hpp"

#include "VQLogger.hpp"

namespace norvex {
namespace impl {

void HTMLDeviceTab::onPathChanged(const std::string&) {
  VQLOG(status) << "Called handleChange on " << className_i << ". This is usually not needed.";
  invalidate();
}

void HTMLDeviceTab::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  HTMLData replace(chunk, id_i, "replace", true);
  writeChildren(chunk, builder);
}

}  // namespace impl
}  // namespace norvex
