#include "SVGAxisLabel.hpp"

#include "SVGGroup.hpp"

namespace norvex {

void SVGAxisLabel::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  SVGData data(chunk, id_i, "replace", false);
  SVGGroup box(chunk);
  box.addAttribute("id", id_i + "pan").addTranslate(x_i, y_i).write();
  chunk << "\n";
  writeChildren(chunk, builder);
}

}  // namespace norvex
