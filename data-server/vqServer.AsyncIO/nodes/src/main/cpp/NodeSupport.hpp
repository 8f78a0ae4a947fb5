#pragma once
// Small helpers shared by the sources of the node data types: checks of
// device record lengths, the device model behind a GlobalState, unit indices
// of records and the little conversions of device words.

#include "GlobalState.hpp"
#include "LittleEndian.hpp"
#include "NodeDeviceModel.hpp"
#include "Seq_t.hpp"
#include "VQException.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace norvex {
namespace detail {

// "Illegal length of <type>." unless the record holds whole items.
inline void requireWholeItems(const Seq_t& record, std::size_t itemBytes, const char* typeName) {
  if (record.length_i % itemBytes != 0) {
    VQ_THROW(VQIOInternalException(std::string("Illegal length of ") + typeName + "."));
  }
}

inline const NodeDeviceModel& deviceModel(const GlobalState& state) {
  if (!state.deviceModel_i) {
    VQ_THROW(VQInternalException("The device model is not set."));
  }
  return *state.deviceModel_i;
}

// Unit of a boxcar or PID stream record. The first call fills the address
// cache from the device model; the scale tables then grow to one entry per
// unit, so that every unit whose node exists also gets samples.
inline std::size_t boxcarUnit(GlobalState& state, std::uint32_t address) {
  const std::size_t unit = NodeDeviceModel::extractIndexFromAddress(address, deviceModel(state), state.addressBoxcars_i,
                                                                    NodeDeviceModel::FEATURE_BOX_DAT,
                                                                    "Illegal address for BoxcarDeviceQMB");
  const std::size_t units = state.addressBoxcars_i.size();
  if (state.scalingBoxcars_i.size() < units) state.scalingBoxcars_i.resize(units, 1.0);
  if (state.offsetBoxcars_i.size() < units) state.offsetBoxcars_i.resize(units, 0);
  return unit;
}

inline void growPidTables(GlobalState& state) {
  const std::size_t units = state.addressPIDs_i.size();
  if (state.scalingPIDValues_i.size() < units) state.scalingPIDValues_i.resize(units, 1.0);
  if (state.scalingPIDErrors_i.size() < units) state.scalingPIDErrors_i.resize(units, 1.0);
  if (state.centerPointPIDs_i.size() < units) state.centerPointPIDs_i.resize(units, 0);
}

inline std::size_t pidUnit(GlobalState& state, std::uint32_t address, const char* typeName) {
  const std::size_t unit = NodeDeviceModel::extractIndexFromAddress(address, deviceModel(state), state.addressPIDs_i,
                                                                    NodeDeviceModel::FEATURE_PID_DAT,
                                                                    std::string("Illegal address for ") + typeName);
  growPidTables(state);
  return unit;
}

// Fills the unit address cache of a feature from the model when it is still
// empty (a model without units leaves it empty).
inline void fillUnitAddresses(const NodeDeviceModel& model, std::vector<std::uint32_t>& addresses,
                              NodeDeviceModel::Feature_enum feature) {
  if (!addresses.empty()) return;
  const std::uint32_t count = model.getFeatureCount(feature);
  for (std::uint32_t unit = 0; unit < count; ++unit) {
    addresses.push_back(model.getFeatureAddress(feature, unit));
  }
}

inline float floatFromBits(std::uint32_t bits) noexcept {
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

inline std::uint32_t bitsOfFloat(float v) noexcept {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

inline float getF32(const std::uint8_t* in) noexcept { return floatFromBits(le::getU32(in)); }
inline void putF32(std::vector<std::uint8_t>& out, float v) { le::putU32(out, bitsOfFloat(v)); }

// Truncation toward zero to 32 bits for the 16-bit device counts of volts;
// NaN and quotients outside the 32-bit range give 0.
inline std::int32_t truncateOrZero(double v) noexcept {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  return static_cast<std::int32_t>(v);
}

// Device count (low 16 bits) of a value in volts at the given input scale.
inline std::uint16_t auxCount(double volts, double scale) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(truncateOrZero(32768.0 * volts / scale)) & 0xFFFFu);
}

constexpr double kAuxCountScale = 3.0517578125e-05;  // 2^-15

inline double quietNaN() noexcept { return std::numeric_limits<double>::quiet_NaN(); }

// The first entry of a list as a double; NaN for an empty list.
template <class List>
double firstOrNaN(const List& list) noexcept {
  return list.empty() ? quietNaN() : static_cast<double>(list.front());
}

}  // namespace detail
}  // namespace norvex
