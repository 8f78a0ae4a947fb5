// Device worker: construction, start-up (transport, host announcement,
// self-description, node tree, background tasks) and shut-down.

#include "vqAsyncDeviceImpl.hpp"

#include "DeviceBase.hpp"
#include "DeviceID.hpp"
#include "LittleEndian.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "SampleReads.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "StepPacing.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <ctime>

namespace norvex {
namespace impl {

namespace {

constexpr std::uint32_t kHostTimeAddress = 0x1010;
constexpr std::uint32_t kHostPresentAddress = 0x1000;
constexpr std::uint32_t kDescriptionAddress = 0;
constexpr std::size_t kDescriptionBytes = 3200;
constexpr std::uint64_t kDescriptionTimeoutNs = 5'000'000'000ull;

}  // namespace

vqAsyncDeviceImpl::vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                     const std::shared_ptr<DeviceID>& device)
    : vqAsyncDeviceImpl(name, carrier, device, DeviceBase::create(device)) {}

vqAsyncDeviceImpl::vqAsyncDeviceImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                     std::shared_ptr<DeviceID> device, std::shared_ptr<DeviceBase> model)
    : VQAsyncDeviceImplBase(name, carrier),
      deviceId_i(std::move(device)),
      deviceModel_i(std::move(model)),
      pacing_i(std::make_unique<StepPacing>()),
      sampleReads_i(std::make_unique<SampleReads>()) {
  if (!deviceId_i || !deviceModel_i) VQ_THROW(VQInternalException("A device worker needs a device and a model."));
  globalState_i.deviceModel_i = deviceModel_i;
}

vqAsyncDeviceImpl::~vqAsyncDeviceImpl() { deviceId_i->setListed(false); }

std::string vqAsyncDeviceImpl::getSerialStr() { return "DEV" + std::to_string(deviceId_i->getSerial()); }

void vqAsyncDeviceImpl::writeWord(std::uint32_t address, std::uint32_t value) {
  std::vector<std::uint8_t> bytes;
  le::putU32(bytes, value);
  std::lock_guard<std::mutex> lock(ioMutex_i);
  io_i->write(address, 0, bytes, 0);
  io_i->flush();
}

void vqAsyncDeviceImpl::announceHost() {
  // Seconds since 1970 as a signed 32-bit count, sign-extended.
  const auto seconds = static_cast<std::int32_t>(std::time(nullptr));
  std::vector<std::uint8_t> bytes;
  le::putU64(bytes, static_cast<std::uint64_t>(static_cast<std::int64_t>(seconds)));
  std::lock_guard<std::mutex> lock(ioMutex_i);
  io_i->write(kHostTimeAddress, 0, bytes, 0);
  io_i->flush();
}

void vqAsyncDeviceImpl::pre() {
  io_i = deviceId_i->createIO();
  readinessHandles_i = io_i->readinessHandles();
  const std::uint32_t serial = io_i->getSerial();
  deviceModel_i->serial_i = serial;
  deviceModel_i->serialText_i = "dev" + std::to_string(serial);
  VQLOG(status) << "Connecting to device " << serial << "...";

  announceHost();
  writeWord(kHostPresentAddress, 1);
  try {
    const std::vector<std::uint8_t> description = readDescription();
    deviceModel_i->parseFeatureList(description);
    buildTree();
  } catch (...) {
    // The device believes a host holds it until told otherwise.
    releaseDevice();
    throw;
  }

  // Logged first: whoever sees the device connected finds the line already written.
  VQLOG(status) << "Successfully connected to device " << io_i->getSerial() << ".";
  connected_i = true;
  setPriority(high);
}

std::vector<std::uint8_t> vqAsyncDeviceImpl::readDescription() {
  {
    std::vector<std::uint8_t> none;
    std::lock_guard<std::mutex> lock(ioMutex_i);
    io_i->write(kDescriptionAddress, kDescriptionBytes / 4, none, 0);
    io_i->flush();
  }
  std::vector<std::uint8_t> description;
  description.reserve(kDescriptionBytes);
  // The time-out counts from the last description record, not from the request.
  std::uint64_t start = monotonicNs();
  while (description.size() < kDescriptionBytes) {
    const std::uint64_t iteration = monotonicNs();
    sleepMs(10);
    seqCmd_i.clear();
    seqData_i.clear();
    io_i->poll(seqCmd_i, seqData_i);
    for (const Seq_t& record : seqCmd_i) {
      latestTimeStamp_i = record.timeStamp_i;
      if (record.address() != kDescriptionAddress) continue;
      description.insert(description.end(), record.data_i, record.data_i + record.length_i);
      const bool endMarker = (record.flags_i & Seq_t::kFlagEndMarker) != 0;
      if (description.size() < kDescriptionBytes && endMarker) {
        VQLOG(warning) << "Got feature list block with end marker before end of feature list. "
                       << "Will restart parsing.";
        description.clear();
      } else if (description.size() >= kDescriptionBytes && !endMarker) {
        VQ_THROW(VQIOConnectionResetException(
            "Missing end marker in the last feature list package. Seems to be buffer garbage."));
      }
      start = iteration;
    }
    if (iteration - start > kDescriptionTimeoutNs) {
      VQ_THROW(VQIOConnectionResetException("Device features readout timeout"));
    }
  }
  return description;
}

void vqAsyncDeviceImpl::buildTree() {
  deviceModel_i->subscribeNodes(nodes_i);
  for (const auto& entry : nodes_i) {
    if (entry.second->hasFlag(SERVER_SIDE)) entry.second->updateTimeStamp(latestTimeStamp_i);
  }
  deviceModel_i->createTree(paths_i);
  treeBuilt_i = true;

  std::list<std::shared_ptr<DeviceBackgroundTask>> tasks;
  std::vector<std::shared_ptr<SessionDataImpl>> sessions;
  deviceModel_i->createBackgroundTasks(tasks, sessions);
  if (!tasks.empty()) {
    std::lock_guard<std::mutex> lock(backgroundTasksMutex_i);
    backgroundTasks_i.splice(backgroundTasks_i.end(), tasks);
  }
  for (const auto& session : sessions) appendSession(session);
}

void vqAsyncDeviceImpl::releaseDevice() noexcept {
  try {
    writeWord(kHostPresentAddress, 0);
  } catch (const std::exception& e) {
    VQLOG(warning) << "Could not release the device after a failed start-up: " << e.what();
  }
}

void vqAsyncDeviceImpl::post() {
  // No step runs after this: whoever still waits for a reply waits in vain.
  endWaits();
  if (!connected_i) return;
  try {
    writeWord(kHostPresentAddress, 0);
    sleepMs(500);
    VQLOG(debug) << "Disconnected interface.";
  } catch (const std::exception& e) {
    VQLOG(warning) << "Exception during deconstructor. " << e.what();
  }
  connected_i = false;
}

void vqAsyncDeviceImpl::endWaits() {
  ended_i = true;
  for (const auto& session : sessions()) {
    { std::lock_guard<std::mutex> lock(session->syncMutex_i); }
    session->syncCondition_i.notify_all();
  }
  sampleReads_i->wakeAll();
}

}  // namespace impl
}  // namespace norvex
