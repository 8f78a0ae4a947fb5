#include "DeviceList_PCIE.hpp"

#include "DeviceID_RWNPCIE.hpp"
#include "FeatureList.hpp"
#include "IODeviceBase.hpp"
#include "LittleEndian.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

namespace norvex {
namespace {

using IdMap = std::map<DeviceUID, std::shared_ptr<DeviceID>>;

constexpr std::uint32_t kFeatureListWords = 800;
constexpr std::size_t kEnoughBytes = 200;
constexpr int kMaxEmptyPolls = 4;

// The list length its header declares, in bytes; 0 without a header.
std::size_t declaredLength(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "FEATURE ", 8) != 0) return 0;
  return le::getU32(bytes.data() + 8);
}

// A reply spread over several polls is taken whole, not cut after its first piece.
bool needMore(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() < kEnoughBytes || bytes.size() < declaredLength(bytes);
}

std::uint32_t firstWord(const Feature& entry) {
  if (!entry.values_i.empty()) return entry.values_i.front();
  if (!entry.payload_i.empty()) return entry.payload_i.front().baseAddress_i;
  return 0;
}

std::vector<std::uint8_t> readFeatureList(IODeviceBase& io) {
  std::vector<std::uint8_t> none;
  io.write(0, kFeatureListWords, none, 0);
  io.flush();

  std::vector<std::uint8_t> bytes;
  bytes.reserve(2048);
  std::vector<Seq_t> records;
  std::vector<Seq_t> unused;
  int emptyPolls = 0;
  while (needMore(bytes) && emptyPolls <= kMaxEmptyPolls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    records.clear();
    unused.clear();
    io.poll(records, unused);
    // A device that streams data but never answers must not keep the listener here.
    bool answered = false;
    for (const Seq_t& record : records) {
      if (record.address_i >= 4) continue;
      answered = true;
      if (record.length_i != 0) bytes.insert(bytes.end(), record.data_i, record.data_i + record.length_i);
      if ((record.flags_i & Seq_t::kFlagEndMarker) == 0) continue;
      // The block that closes a complete list ends the reply.
      if (declaredLength(bytes) != 0 && bytes.size() >= declaredLength(bytes)) return bytes;
      VQLOG(warning) << "Got feature list block with end marker before end of feature list. Will restart parsing.";
      bytes.clear();
    }
    if (!answered) ++emptyPolls;
  }
  return bytes;
}

}  // namespace

DeviceList_PCIE::DeviceList_PCIE(std::shared_ptr<PCIeDriverApi> driver)
    : DeviceListBase(kInterfaces, kFamilies), driver_i(std::move(driver)) {}

DeviceInfo DeviceList_PCIE::getDeviceInfo(const std::shared_ptr<DeviceID>& id) {
  std::vector<std::uint8_t> bytes;
  {
    const std::shared_ptr<IODeviceBase> io = id->createIO();
    bytes = readFeatureList(*io);
  }
  DeviceInfo info = DeviceID_RWNPCIE::defaultDeviceInfo();
  if (bytes.empty()) VQ_THROW(VQIOException("Error reading feature list"));
  if (bytes.size() % 4 != 0) VQ_THROW(VQIOInternalException("Illegal length of feature list."));
  const FeatureList list(bytes.data(), bytes.size());

  info.serial = firstWord(list.find("DEVICEID"));
  info.hwRevision = firstWord(list.find("VERSION"));
  const std::uint32_t firmware = firstWord(list.find("FW_VER"));
  info.factory = std::uint8_t(firmware >> 31);
  info.fwRevision = firmware & 0x7FFFFFFF;
  info.minServerVersion = firstWord(list.find("SERV_VER"));
  info.interfaceType = firstWord(list.find("INTERFAC"));
  info.deviceType = firstWord(list.find("DEV_TYPE"));
  const Feature& sfc = list.find("DEV_SFC");
  if (sfc.values_i.size() == 1) {
    info.sfc = sfc.values_i[0];
  } else if (sfc.values_i.size() == 2) {
    info.sfc = std::uint64_t(sfc.values_i[0]) + (std::uint64_t(sfc.values_i[1]) << 32);
  }
  info.availability = DeviceID_RWNPCIE::kInterfaceCode;
  info.featureListLength = list.lengthWords();
  return info;
}

void DeviceList_PCIE::update() {
  IdMap next;
  if (driver_i->isCharacterDevice(pcie::kControlNode)) {
    auto id = std::make_shared<DeviceID_RWNPCIE>(pcie::kControlNode, driver_i);
    next[id->getUID()] = std::move(id);
  }

  std::set<DeviceUID> removed;
  for (auto& entry : next) {
    const auto current = deviceIds_i.find(entry.first);
    if (current != deviceIds_i.end()) {
      const std::shared_ptr<DeviceID>& stored = current->second;
      const long users = stored.use_count();
      if (users > 1) {
        // A worker holds the device: it keeps its identifier and is not opened here.
        VQLOG(debug) << "Device " << stored->getSerial() << " is used (" << users << ") -> Do not access.";
        entry.second = stored;
        if (!stored->isListed()) {
          VQLOG(warning) << "The device DEV" << stored->getSerial()
                         << " was marked invalid. Will remove it from the detected devices.";
          removed.insert(entry.first);
        }
        continue;
      }
      VQLOG(debug) << "Device " << stored->getSerial() << " was removed or never used.";
    } else {
      VQLOG(debug) << "Device was just plugged in.";
    }
    try {
      entry.second->setDeviceInfo(getDeviceInfo(entry.second));
    } catch (const VQIOException& e) {
      VQLOG(error) << "Failed to read feature list from the device. The device will be disabled. "
                   << "It will be restarted during the next update if possible " << e.what();
      removed.insert(entry.first);
    }
  }
  for (const DeviceUID& uid : removed) next.erase(uid);

  if (next.size() != deviceIds_i.size()) {
    VQLOG(debug) << "Device list change ...";
    for (const auto& entry : deviceIds_i) static_cast<const DeviceID_RWNPCIE&>(*entry.second).logInfo();
    VQLOG(debug) << "... updated to ...";
    for (const auto& entry : next) static_cast<const DeviceID_RWNPCIE&>(*entry.second).logInfo();
  }
  deviceIds_i.swap(next);
}

}  // namespace norvex
