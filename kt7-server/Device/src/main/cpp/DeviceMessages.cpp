// The two inputs of the device layer: requests of client sessions (device
// messages from the WR FIFO) and register data from the instrument, routed by
// address to the FeatureMap rows and endpoint nodes that own them.

#include "DeviceState.hpp"
#include "LittleEndian.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <cstring>

namespace norvex {

namespace {

constexpr std::uint16_t kRead = 64;
constexpr std::uint16_t kWriteDouble = 1;
constexpr std::uint16_t kWriteInteger = 2;
constexpr std::uint16_t kWriteBytes = 7;

VQ_STATUS featureListHeader(vqDevice* dev, std::uint32_t length, const std::uint8_t* data) {
  DeviceState& state = *dev->DevState;
  if (length < state.headerLength || length < 12) return VQ_LENGTH;
  char name[9] = {};
  std::memcpy(name, data, 8);
  if (std::strcmp(name, state.listName) != 0) return VQ_SUCCESS;
  state.recordsLength = le::getU32(data + 8);
  const std::uint64_t whole = std::uint64_t(state.headerLength) + state.recordsLength;
  // A list that would leave the register space cannot be read.
  if (std::uint64_t(state.featureListAddress) + whole > kRegisterSpaceEnd) return VQ_LENGTH;
  if (state.featuresRow != nullptr) {
    const VQ_STATUS status = FeatureMapRemove(state.featureMap, state.featuresRowIndex);
    if (status != VQ_SUCCESS) return status;
    state.featuresRow = nullptr;
  }
  VQ_STATUS status = FeatureMapInsert(state.featureMap, state.featureListAddress, 1, std::uint32_t(whole),
                                      state.featureListAddress | 0xFFF, "FEATURES", &state.featuresRow);
  if (status == VQ_SUCCESS) status = FeatureMapGetIndex(state.featureMap, state.featuresRow, &state.featuresRowIndex);
  if (status != VQ_SUCCESS) return status;
  state.featuresRow->ProcessDataFunc = &KT7FeatureListProcessData;
  dev->usb().queueRequestData(state.featureListAddress, std::uint32_t(whole));
  state.featureListState = 3;
  state.requestTime = Ptime();
  return VQ_SUCCESS;
}

}  // namespace

IntegerType DeviceStateIntegerOf(DoubleType number) {
  // Out of the integer range (or NaN): the integer form saturates.
  if (!(number == number)) return 0;
  if (number >= 9.2233720368547758e18) return INT64_MAX;
  if (number <= -9.2233720368547758e18) return INT64_MIN;
  return std::int64_t(number);
}

namespace {
// Which of the handlers a template serves failed: the name the group gave it.
void logNamedFailure(const char* name, VQ_STATUS status, std::int32_t EPId) {
  if (name == nullptr) return;
  VQLOG(error) << name << " failed with status " << boost::format("0x%04x") % status << " (EPId=" << EPId << ").";
}
}  // namespace

VQ_STATUS DeviceStateMsgHandler(vqDevice* dev, const std::uint8_t* message, std::uint32_t length) {
  if (length < 12) return VQ_LENGTH;
  const std::uint16_t reference = le::getU16(message);
  const std::uint16_t session = le::getU16(message + 2);
  const std::int32_t EPId = std::int32_t(le::getU32(message + 4));
  const std::uint16_t type = le::getU16(message + 8);
  const EPNodePtr node = DeviceStateEPNodesGet(dev->DevState->endpoints, EPId);
  if (!node) {
    VQLOG(error) << "DeviceStateMsgHandler node not found (EPId=" << EPId << ").";
    return VQ_NOT_FOUND;
  }
  switch (type) {
    case kRead: {
      if (node->ReadDataFunc == nullptr) {
        VQLOG(error) << "DeviceStateMsgHandler node not readable - no ReadDataFunc set (EPId=" << EPId << ").";
        return VQ_NOT_FOUND;
      }
      const VQ_STATUS status = node->ReadDataFunc(dev, node, reference, session);
      if (status != VQ_SUCCESS) {
        if (status == VQ_OVERFLOW) VQLOG(error) << "VQ_OVERFLOW:";
        VQLOG(error) << "DeviceStateMsgHandler ERROR OUT 1 (EPId=" << EPId << ").";
        logNamedFailure(node->ReadDataName, status, EPId);
      }
      return status;
    }
    case kWriteDouble:
    case kWriteInteger: {
      if (node->WriteDataNumberFunc == nullptr) {
        VQLOG(error) << "DeviceStateMsgHandler node not writeable for numbers (EPId=" << EPId << ").";
        return VQ_NOT_FOUND;
      }
      if (length < 20) return VQ_LENGTH;
      double number;
      std::int64_t integer;
      if (type == kWriteDouble) {
        std::memcpy(&number, message + 12, 8);
        integer = DeviceStateIntegerOf(number);
      } else {
        std::memcpy(&integer, message + 12, 8);
        number = double(integer);
      }
      const VQ_STATUS status = node->WriteDataNumberFunc(dev, node, reference, session, number, integer);
      if (status != VQ_SUCCESS) {
        VQLOG(error) << "DeviceStateMsgHandler ERROR OUT 2.";
        logNamedFailure(node->WriteDataNumberName, status, EPId);
      }
      return status;
    }
    case kWriteBytes: {
      if (node->WriteDataByteArrayFunc == nullptr) {
        VQLOG(error) << "DeviceStateMsgHandler node not writeable for byte arrays (EPId=" << EPId << ").";
        return VQ_NOT_FOUND;
      }
      if (length < 16) return VQ_LENGTH;
      const std::uint32_t count = le::getU32(message + 12);
      // The count must lie within the block: never read past it.
      if (count > length - 16) return VQ_LENGTH;
      const VQ_STATUS status = node->WriteDataByteArrayFunc(dev, node, reference, session, message + 16, count);
      if (status != VQ_SUCCESS) VQLOG(error) << "DeviceStateMsgHandler ERROR OUT 3.";
      return status;
    }
    default: return VQ_SUCCESS;
  }
}

VQ_STATUS DeviceStateDataHandler(vqDevice* dev, std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
  DeviceState& state = *dev->DevState;
  if (address == state.rawReadAddress) {
    const EPNodePtr raw = DeviceStateEPNodesGet(state.endpoints, state.rawDataEPId);
    if (raw && raw->ReceivedDataFunc != nullptr) {
      const VQ_STATUS status = raw->ReceivedDataFunc(dev, raw, data, length);
      if (status != VQ_SUCCESS) return status;
    }
  }
  if (state.subAddressStamp != state.featureMap.subAddressCount || state.endpointStamp != state.endpoints.changeCount) {
    for (std::uint32_t i = 0; i < kRoutingSlots; ++i) state.slots[i] = RoutingSlot();
    state.subAddressStamp = state.featureMap.subAddressCount;
    state.endpointStamp = state.endpoints.changeCount;
  }
  std::uint32_t a = address;
  std::uint32_t remaining = length;
  const std::uint8_t* d = data;
  while (remaining > 0) {
    RoutingSlot& slot = state.slots[(a >> 5) & 0x1FFF];
    Feature* row = nullptr;
    std::uint32_t repetition = 0;
    SubAddress found[4];
    std::uint32_t count = 4;
    const VQ_STATUS findStatus = FeatureMapFind(state.featureMap, a, remaining, &row, &repetition, found, &count);
    if (findStatus != VQ_SUCCESS) return findStatus;
    if (row == nullptr) {
      slot.count = 0;
      slot.address = 0;
      break;
    }
    slot.address = a;
    slot.row = row;
    slot.repetition = repetition;
    slot.count = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      if (found[i].length == 0) continue;
      EPNodePtr node = DeviceStateEPNodesGet(state.endpoints, found[i].EPId);
      if (!node) continue;
      RoutingSlot::Entry& entry = slot.entries[slot.count++];
      entry.node = std::move(node);
      entry.offset = found[i].address - a;
      entry.length = found[i].length;
    }
    if (row->ProcessDataFunc != nullptr) {
      const VQ_STATUS status = row->ProcessDataFunc(dev, row, a, repetition, d, remaining);
      if (status != VQ_SUCCESS) return status;
      // The callback may have rebuilt the map: what was found is stale then.
      if (state.subAddressStamp != state.featureMap.subAddressCount ||
          state.endpointStamp != state.endpoints.changeCount || !row->live) {
        break;
      }
    }
    for (std::uint32_t i = 0; i < slot.count; ++i) {
      const EPNodePtr node = slot.entries[i].node;
      if ((node->flags & kEPRequested) != 0) {
        const VQ_STATUS status = DeviceStateReadbackDone(dev, node->EPId);
        if (status != VQ_SUCCESS) return status;
      }
      if (node->ReceivedDataFunc != nullptr) {
        const VQ_STATUS status = node->ReceivedDataFunc(dev, node, d + slot.entries[i].offset, slot.entries[i].length);
        if (status != VQ_SUCCESS) {
          logNamedFailure(node->ReceivedDataName, status, node->EPId);
          return status;
        }
      }
    }
    const std::uint64_t end = std::uint64_t(row->address) + std::uint64_t(row->stride) * (repetition + 1);
    const std::uint64_t k = end - a;
    if (k >= remaining || k == 0) break;
    remaining -= std::uint32_t(k);
    a += std::uint32_t(k);
    d += k;
  }
  if (state.featureListState == 2 && address == state.featureListAddress) {
    return featureListHeader(dev, length, data);
  }
  return VQ_SUCCESS;
}

}  // namespace norvex
