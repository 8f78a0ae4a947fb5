#pragma once
// The memory block of a polled event: the event head and its 4 MiB value
// data area directly behind it.

#include "vqAPI.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace norvex {
namespace vqAPI {

struct EventBlock {
  VQEvent head;
  std::uint8_t data[VQ_EVENT_DATA_SIZE];
};
static_assert(offsetof(EventBlock, data) == sizeof(VQEvent), "the value data must follow the event head");

// Null when the memory cannot be had. The contents are undefined.
VQEvent* allocateEvent() noexcept;
// Accepts exactly the blocks allocateEvent returned, and null.
void deallocateEvent(VQEvent* event) noexcept;

struct EventDeleter {
  void operator()(VQEvent* event) const noexcept { deallocateEvent(event); }
};
using EventPtr = std::unique_ptr<VQEvent, EventDeleter>;

}  // namespace vqAPI
}  // namespace norvex
