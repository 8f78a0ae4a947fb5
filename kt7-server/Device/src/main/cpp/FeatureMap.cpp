// The register blocks an instrument announces, with the sub-address tables
// that route register data to endpoint nodes. Fixed capacity: rows never
// move, so pointers handed to nodes and routing slots stay valid.

#include "DeviceState.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <algorithm>
#include <cstring>

namespace norvex {

VQ_STATUS FeatureMapInit(FeatureMap& map) {
  try {
    map.rows.reset(new Feature[FeatureMap::kCapacity]);
    map.sortedRows.assign(FeatureMap::kCapacity, nullptr);
    map.sortedAddresses.assign(FeatureMap::kCapacity, 0);
  } catch (const std::bad_alloc&) {
    return VQ_OUT_OF_MEMORY;
  }
  map.capacity = FeatureMap::kCapacity;
  map.count = 0;
  map.subAddressCount = 0;
  map.sorted = false;
  map.sortedCount = 0;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapDestroy(FeatureMap& map) {
  map.rows.reset();
  map.sortedRows.clear();
  map.sortedAddresses.clear();
  map.capacity = 0;
  map.count = 0;
  map.sortedCount = 0;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapGetIndex(const FeatureMap& map, const Feature* row, int* index) {
  if (index == nullptr) return VQ_SUCCESS;
  *index = -1;
  if (row == nullptr || !map.rows) return VQ_SUCCESS;
  const Feature* first = map.rows.get();
  if (row >= first && row < first + map.capacity) *index = int(row - first);
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapGetRow(FeatureMap& map, int index, Feature** row) {
  *row = (index >= 0 && std::uint32_t(index) < map.capacity) ? &map.rows[std::size_t(index)] : nullptr;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapRemove(FeatureMap& map, int index) {
  if (index < 0 || std::uint32_t(index) >= map.capacity) return VQ_SUCCESS;
  map.rows[std::size_t(index)] = Feature();
  map.sorted = false;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureGetAddress(const Feature& row, std::uint32_t repetition, std::uint32_t offset,
                            std::uint32_t* address) {
  if (repetition >= row.repetitions) return VQ_LENGTH;
  const std::uint64_t at = std::uint64_t(row.address) + std::uint64_t(repetition) * row.stride + offset;
  // The first address past the block is still given; only beyond it is 0.
  *address = at > row.end ? 0 : std::uint32_t(at);
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapAddSubAddress(FeatureMap& map, int rowIndex, std::uint32_t repetition, std::uint32_t offset,
                                  std::uint32_t length, std::int32_t EPId) {
  if (rowIndex < 0 || std::uint32_t(rowIndex) >= map.capacity) return VQ_NOT_FOUND;
  Feature& row = map.rows[std::size_t(rowIndex)];
  if (repetition >= row.repetitions || repetition >= row.subAddresses.size()) return VQ_LENGTH;
  try {
    row.subAddresses[repetition].push_back(
        SubAddress{offset, length, EPId, row.address + repetition * row.stride + offset});
  } catch (const std::bad_alloc&) {
    return VQ_OUT_OF_MEMORY;
  }
  ++map.subAddressCount;
  map.sorted = false;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureSetData(Feature* row, const std::uint8_t* bytes, std::uint32_t n) {
  if (row == nullptr) return VQ_SUCCESS;
  row->data.assign(bytes, bytes + n);
  row->data.shrink_to_fit();
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapSort(FeatureMap& map) {
  std::vector<Feature*> live;
  for (std::uint32_t i = 0; i < map.count; ++i) {
    if (map.rows[i].live) live.push_back(&map.rows[i]);
  }
  std::stable_sort(live.begin(), live.end(),
                   [](const Feature* a, const Feature* b) { return a->address < b->address; });
  map.sortedCount = 0;
  for (Feature* row : live) {
    if (map.sortedCount > 0 && map.sortedAddresses[map.sortedCount - 1] == row->address) continue;
    map.sortedRows[map.sortedCount] = row;
    map.sortedAddresses[map.sortedCount] = row->address;
    ++map.sortedCount;
  }
  map.sorted = true;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapFind(FeatureMap& map, std::uint32_t address, std::uint32_t length, Feature** rowOut,
                         std::uint32_t* repetition, SubAddress* entries, std::uint32_t* count) {
  if (!map.sorted) FeatureMapSort(map);
  // Callers that want only the row, or only the entries, pass none for the rest.
  Feature* ignoredRow = nullptr;
  std::uint32_t ignoredRepetition = 0;
  if (rowOut == nullptr) rowOut = &ignoredRow;
  if (repetition == nullptr) repetition = &ignoredRepetition;
  *rowOut = nullptr;
  *repetition = 0;
  const std::uint32_t found = entries != nullptr && count != nullptr ? *count : 0;
  if (count != nullptr) *count = 0;
  const auto begin = map.sortedAddresses.begin();
  const auto end = begin + map.sortedCount;
  auto after = std::upper_bound(begin, end, address);
  if (after == begin) return VQ_SUCCESS;
  Feature* row = map.sortedRows[std::size_t(after - begin - 1)];
  if (address >= row->end || row->stride == 0) return VQ_SUCCESS;
  *rowOut = row;
  *repetition = (address - row->address) / row->stride;
  if (found == 0 || *repetition >= row->subAddresses.size()) return VQ_SUCCESS;
  const std::uint64_t last = std::uint64_t(address) + length;
  std::uint32_t n = 0;
  for (const SubAddress& entry : row->subAddresses[*repetition]) {
    if (n == found) break;
    if (entry.address >= address && std::uint64_t(entry.address) + entry.length <= last) entries[n++] = entry;
  }
  *count = n;
  return VQ_SUCCESS;
}

VQ_STATUS FeatureMapReserve(FeatureMap& map, int count) {
  VQLOG(debug) << boost::format("Requested space for %d new items in FeatureMap, (%d currently used of %d maximum).") %
                      count % map.count % map.capacity;
  if (count >= 0 && std::uint64_t(map.count) + std::uint64_t(count) <= map.capacity) return VQ_SUCCESS;
  VQLOG(error) << boost::format(
                      "Requested space for %d new items in FeatureMap, which exceeds maximum %d (%d currently used). "
                      "Reallocation is not possible.") %
                      count % map.capacity % map.count;
  return VQ_OUT_OF_MEMORY;
}

VQ_STATUS FeatureMapInsert(FeatureMap& map, std::uint32_t address, std::uint32_t repetitions, std::uint32_t stride,
                           std::uint32_t fourth, const char* name, Feature** rowOut) {
  for (std::uint32_t i = 0; i < map.count; ++i) {
    if (map.rows[i].live && map.rows[i].address == address) {
      VQLOG(debug) << boost::format("Duplicate (0x%08x) at index %d!") % address % i;
      return VQ_DUPLICATE;
    }
  }
  if (map.count == map.capacity) {
    VQLOG(error) << boost::format(
                        "Attempt to insert more than maximum %d items into FeatureMap, reallocation is not possible.") %
                        map.capacity;
    return VQ_OUT_OF_MEMORY;
  }
  map.sorted = false;
  Feature& row = map.rows[map.count];
  row = Feature();
  row.address = address;
  row.repetitions = repetitions;
  row.stride = stride;
  row.info = fourth;
  row.size = repetitions * stride;
  row.end = address + row.size;
  if (name != nullptr) std::strncpy(row.name, name, 8);
  try {
    row.subAddresses.resize(repetitions);
  } catch (const std::bad_alloc&) {
    return VQ_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return VQ_OUT_OF_MEMORY;
  }
  row.live = true;
  if (rowOut != nullptr) *rowOut = &row;
  ++map.count;
  return VQ_SUCCESS;
}

}  // namespace norvex
