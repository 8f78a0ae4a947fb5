#pragma once
// Sizing LabVIEW arrays through the host's memory manager.

#include "LVHost.h"
#include "vqLV.h"

#include <cstdint>

namespace norvex {
namespace lv {

// The type code the host is given for each array block. The host takes from
// it only the element's size and alignment, so every four-byte element (I32,
// U32, SGL) goes as U32.
template <typename Block>
struct LVTypeCode;
template <>
struct LVTypeCode<LVArrayU8> {
  static constexpr std::int32_t value = LV_TYPE_U8;
};
template <>
struct LVTypeCode<LVArrayI16> {
  static constexpr std::int32_t value = LV_TYPE_I16;
};
// LabVIEW takes every 4-byte element as the unsigned 32-bit type.
template <>
struct LVTypeCode<LVArrayI32> {
  static constexpr std::int32_t value = LV_TYPE_U32;
};
template <>
struct LVTypeCode<LVArrayU32> {
  static constexpr std::int32_t value = LV_TYPE_U32;
};
template <>
struct LVTypeCode<LVArraySGL> {
  static constexpr std::int32_t value = LV_TYPE_U32;
};
template <>
struct LVTypeCode<LVArrayU64> {
  static constexpr std::int32_t value = LV_TYPE_U64;
};
template <>
struct LVTypeCode<LVArrayDBL> {
  static constexpr std::int32_t value = LV_TYPE_DBL;
};

// Brings the array in *slot to count elements; 0 or VQ_RESULT_ALLOCATION_FAILED.
// An array that already has the count is left alone, so that a steady
// stream of equal events allocates nothing; a null handle is an empty array.
template <typename Block>
std::int32_t vqLvResizeLvHandle(std::int32_t typeCode, Block*** slot, std::int32_t count) {
  Block** handle = *slot;
  if (handle == nullptr ? count == 0 : (*handle != nullptr && (*handle)->count == count)) return 0;
  if (NumericArrayResize(typeCode, 1, slot, static_cast<std::size_t>(count)) != 0) return VQ_RESULT_ALLOCATION_FAILED;
  handle = *slot;
  if (handle == nullptr || *handle == nullptr) return count == 0 ? 0 : std::int32_t{VQ_RESULT_ALLOCATION_FAILED};
  (*handle)->count = count;
  return 0;
}

template <typename Block>
std::int32_t sizeArray(Block**& handle, std::int32_t count) {
  return vqLvResizeLvHandle(LVTypeCode<Block>::value, &handle, count);
}

// Sizes the arrays in the order given and stops at the first failure.
template <typename... Blocks>
std::int32_t sizeArrays(std::int32_t count, Blocks**&... handles) {
  std::int32_t result = 0;
  (void)((result = sizeArray(handles, count), result == 0) && ...);
  return result;
}

// Shrinks an array that the event leaves unused; a host that cannot shrink it
// leaves it as it was, which does no harm.
template <typename Block>
void emptyArray(Block**& handle) {
  (void)sizeArray(handle, 0);
}

// The elements of a sized array; null for an empty one.
template <typename Block>
auto* elementsOf(Block** handle) {
  decltype(&(*handle)->elements[0]) none = nullptr;
  return handle == nullptr || *handle == nullptr ? none : &(*handle)->elements[0];
}

}  // namespace lv
}  // namespace norvex
