#include "EventBlock.hpp"

#include <new>

namespace norvex {
namespace vqAPI {

VQEvent* allocateEvent() noexcept {
  // Not value-initialised: a poll writes what it delivers, so 4 MiB of zeros
  // per allocation would be wasted.
  std::unique_ptr<EventBlock> block(new (std::nothrow) EventBlock);
  if (!block) return nullptr;
  block->head.valueType = VQ_VALUE_TYPE_NONE;
  block->head.count = 0;
  block->head.path[0] = '\0';
  block->head.value.untyped = block->data;
  return &block.release()->head;
}

void deallocateEvent(VQEvent* event) noexcept {
  // The head is the first member of its block, so the two addresses are one.
  std::unique_ptr<EventBlock> block(reinterpret_cast<EventBlock*>(event));
}

}  // namespace vqAPI
}  // namespace norvex
