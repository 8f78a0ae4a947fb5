#pragma once
// The walking mechanics every device model's row table shares: unit groups,
// block groups, index expansion and the rows the server keeps itself. A model
// derives its walk from RowWalkBase and keeps only its group list and tables.

#include "DeviceBase.hpp"
#include "DeviceServerRows.hpp"

#include "VQLogger.hpp"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace norvex {
namespace detail {

enum Where_enum : std::uint8_t {
  AT_UNIT,          // unit n of the group's feature
  AT_DATA_UNIT,     // unit n of the group's data feature
  AT_DATA_UNIT_IF,  // the same, only for n below the data feature's count
  AT_STREAM_UNIT,   // unit 0 of `stream`, only when it has units; see unitRow
};

enum Requires_enum : std::uint8_t { REQUIRES_NOTHING, REQUIRES_ADC_SELECT, REQUIRES_OSC_SELECT };

// How a group's unit index is written.
enum Index_enum : std::uint8_t {
  ONE_DIGIT,  // at most ten units get rows
  DECIMAL,    // every unit gets rows
};

struct RowSpec {
  const char* path{};
  std::uint32_t offset{};
  NodeKind_enum kind{};
  std::uint32_t flags{};
  bool secondPass = false;
  Where_enum where = AT_UNIT;
  DeviceBase::Feature_enum stream = DeviceBase::FEATURE_NO_BLOCK;
  Requires_enum needs = REQUIRES_NOTHING;
};

template <class Model>
class RowWalkBase {
protected:
  using Feature = DeviceBase::Feature_enum;

  RowWalkBase(const Model& model, const RowSink& sink) : model_i(model), sink_i(sink), prefix_i(model.pathPrefix()) {}

  void emit(std::string path, std::uint32_t address, NodeKind_enum kind, std::uint32_t flags,
            InitialValue_enum initial = INITIAL_DEFAULT) {
    sink_i(DeviceRow{std::move(path), address, kind, flags, initial});
  }

  // The prefix, then the pattern with '#' as the unit index and '$' as stem.
  std::string expand(const char* pattern, std::uint32_t unit, const char* stem) const {
    const std::string index = std::to_string(unit);
    std::string path;
    path.reserve(prefix_i.size() + std::strlen(pattern) + std::strlen(stem) + index.size());
    path = prefix_i;
    for (const char* c = pattern; *c != '\0'; ++c) {
      if (*c == '#') {
        path += index;
      } else if (*c == '$') {
        path += stem;
      } else {
        path += *c;
      }
    }
    return path;
  }

  // Units of a feature whose index is written as one digit; a device that
  // reports more gets the first ten.
  std::uint32_t units(Feature feature) const {
    return limited(model_i.getFeatureCount(feature), model_i.featureId(feature));
  }

  static std::uint32_t limited(std::uint64_t count, const char* what) {
    if (count > Model::kMaxUnits) {
      VQLOG(warning) << "Feature '" << what << "' reports " << count << " units; only the first " << Model::kMaxUnits
                     << " get nodes.";
      return Model::kMaxUnits;
    }
    return static_cast<std::uint32_t>(count);
  }

  bool present(Feature feature) const { return model_i.getFeatureCount(feature) != 0; }

  template <std::size_t N>
  bool blockGroup(Feature feature, const RowSpec (&rows)[N], bool needsUnits) {
    if (needsUnits && !present(feature)) {
      return false;
    }
    const std::uint32_t base = model_i.getFeatureBaseAddress(feature);
    for (const RowSpec& row : rows) {
      emit(prefix_i + row.path, base + row.offset, row.kind, row.flags);
    }
    return true;
  }

  template <std::size_t N>
  void unitGroup(Feature feature, const RowSpec (&rows)[N], Feature data = DeviceBase::FEATURE_NO_BLOCK,
                 const char* stem = "", Index_enum index = ONE_DIGIT) {
    const std::uint32_t count = index == ONE_DIGIT ? units(feature) : model_i.getFeatureCount(feature);
    for (bool secondPass : {false, true}) {
      for (std::uint32_t unit = 0; unit < count; ++unit) {
        for (const RowSpec& row : rows) {
          if (row.secondPass == secondPass) {
            unitRow(feature, row, unit, data, stem);
          }
        }
      }
    }
  }

  void unitRow(Feature feature, const RowSpec& row, std::uint32_t unit, Feature data, const char* stem) {
    if ((row.needs == REQUIRES_ADC_SELECT && !model_i.hasAdcSelect()) ||
        (row.needs == REQUIRES_OSC_SELECT && !model_i.hasOscSelect())) {
      return;
    }
    std::uint32_t address = 0;
    switch (row.where) {
      case AT_UNIT: address = model_i.getFeatureAddress(feature, unit); break;
      case AT_DATA_UNIT: address = model_i.getFeatureAddress(data, unit); break;
      case AT_DATA_UNIT_IF:
        if (unit >= model_i.getFeatureCount(data)) return;
        address = model_i.getFeatureAddress(data, unit);
        break;
      case AT_STREAM_UNIT:
        // One stream unit serves every scope. Its rows are entered once,
        // under the first scope, so that the node at each of these
        // addresses carries the one path that leads to it.
        if (unit != 0 || !present(row.stream)) return;
        address = model_i.getFeatureAddress(row.stream, 0);
        break;
    }
    emit(expand(row.path, unit, stem), address + row.offset, row.kind, row.flags);
  }

  // Per-demodulator and per-PID nodes that the worker fills from the shared
  // stream records; `demods` is the demodulator count the worker splits by.
  void walkServerStreams(std::uint32_t demods) {
    for (std::uint32_t n = 0; n < demods; ++n) {
      emit(expand("/DEMODS/#/SAMPLE", n, ""), kDemodSampleBase + n, KIND_SINGLE_DEMOD, kServerStreamFlags);
    }
    const std::uint32_t pids = units(DeviceBase::FEATURE_PID);
    for (std::uint32_t n = 0; n < pids; ++n) {
      const std::uint32_t base = kPidStreamBase + kPidStreamStride * n;
      emit(expand("/PIDS/#/STREAM/VALUE", n, ""), base + 0x0, KIND_STREAM_PID_VALUE, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/ERROR", n, ""), base + 0x4, KIND_STREAM_PID_ERROR, kServerStreamFlags);
      emit(expand("/PIDS/#/STREAM/SHIFT", n, ""), base + 0x8, KIND_STREAM_PID_SHIFT, kServerStreamFlags);
    }
  }

  void walkServerRows() {
    for (const ServerRowSpec& row : kServerRows) {
      emit(prefix_i + row.path, row.address, row.kind, kServerRowFlags, row.initial);
    }
  }

  const Model& model_i;
  const RowSink& sink_i;
  std::string prefix_i;
};

}  // namespace detail
}  // namespace norvex
