#pragma once
// What the device handler and its parts share: the lists that hold one local
// parameter per unit of a kind, and the device family tests.

#include "Device.hpp"
#include "Subscriber.hpp"

#include <memory>
#include <vector>

namespace norvex {
namespace detail {

using BoolList = std::vector<std::shared_ptr<LocalParameterBool>>;
using IntList = std::vector<std::shared_ptr<LocalParameterInt>>;
using DoubleList = std::vector<std::shared_ptr<LocalParameterDouble>>;
using StringList = std::vector<std::shared_ptr<LocalParameterString>>;

// Tested bit by bit: a code with the second or third family's bit is of
// those, whatever else it holds.
inline bool secondOrThirdFamily(const Device& device) { return (device.familyCode() & (kFamilyQMB | kFamilyWX)) != 0; }

inline bool firstFamily(const Device& device) {
  return !secondOrThirdFamily(device) && (device.familyCode() & kFamilyKT7) != 0;
}

}  // namespace detail
}  // namespace norvex
