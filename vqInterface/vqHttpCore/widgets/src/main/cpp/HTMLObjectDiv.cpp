/*
 * Writes the value at each of the element's paths, numbered by position, into a chunk of its own,
 * then passes the caller's chunk to the children.
 */
#include "HTMLObjectDiv.hpp"

#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "ValueElement.hpp"

namespace norvex {
namespace impl {

void HTMLObjectDiv::write(ResponseChunk& chunk, ResponseBuilder& builder) {
  ResponseChunk& values = builder.createResponseChunk();
  for (std::size_t i = 0; i < paths().size(); ++i) {
    writeValueElement(values, id_i, typeName(), i, paths().size(), context()->paths_i.getString(paths()[i]));
  }
  writeChildren(chunk, builder);
}

}  // namespace impl
}  // namespace norvex
