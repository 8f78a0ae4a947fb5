// Router: connecting one device at a time, and the attempts given up on.

#include "DeviceConnector.hpp"

#include "DeviceID.hpp"
#include "MonotonicClock.hpp"
#include "VQAsyncDeviceImplBase.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "vqAsyncDevice.hpp"

namespace norvex {

namespace {

// The router's list is searched by this same text: a device with serial 1234 is looked up as
// DEV1234.
std::string deviceSerial(const DeviceID& device) { return "DEV" + std::to_string(device.getSerial()); }

}  // namespace

DeviceConnector::DeviceConnector(std::recursive_mutex& listMutex, vqAsyncServer::DeviceFactory factory,
                                 DeviceConnectionTiming timing)
    : listMutex_i(listMutex), deviceFactory_i(std::move(factory)), timing_i(timing) {}

// Runs in each server step but gets past its first check only while no attempt is open; `listed`
// or `abandon` ends the attempt by clearing `connecting_i`.
void DeviceConnector::start(DeviceRequestQueues& queues, exception::ExceptionCarrier& carrier, const Listed& listed) {
  {
    std::lock_guard<std::recursive_mutex> lock(listMutex_i);
    if (connecting_i) return;
  }
  // A device whose attempt failed stays pending for the next try.
  if (!pending_i) pending_i = queues.popConnect();
  if (!pending_i) return;

  const DeviceInfo info = pending_i->getDeviceInfo();
  if (info.active) {
    VQLOG(warning) << "Tried to connect to device " << pending_i->getSerial() << ", but device is already connected by "
                   << info.host << ".";
    // Dropping the pending device here lets the next step pop another request instead of meeting
    // the same one again.
    pending_i.reset();
    return;
  }

  const std::string serial = deviceSerial(*pending_i);
  // Held to the end, so the list check and the setting of `connecting_i` are one step for whoever
  // stops the devices. The router's `listed` callback takes this lock again, which works because
  // the mutex is recursive.
  std::lock_guard<std::recursive_mutex> lock(listMutex_i);
  if (listed(serial)) {
    VQLOG(warning) << "Device " << serial << " already in the devices map!";
    pending_i.reset();
    return;
  }
  vqAsyncServer::DeviceImplPtr worker;
  try {
    if (deviceFactory_i) worker = deviceFactory_i(carrier, pending_i);
    // An empty worker is turned into an exception so that it shares the clean-up below with a
    // factory that throws.
    if (!worker) VQ_THROW(VQInternalException("No device worker for " + serial + "."));
  } catch (const std::exception& e) {
    // One device that cannot even be set up must not end the server thread.
    VQLOG(error) << "Device " << serial << " could not be set up: " << e.what();
    pending_i.reset();
    return;
  }
  connecting_i = std::make_shared<vqAsyncDevice>(std::move(worker));
  connecting_i->start();
  connectStart_i = static_cast<std::int64_t>(monotonicNs());
  steps_i = StepGaps();
}

std::shared_ptr<vqAsyncDevice> DeviceConnector::supervise() {
  std::shared_ptr<vqAsyncDevice> device;
  {
    std::lock_guard<std::recursive_mutex> lock(listMutex_i);
    device = connecting_i;
  }
  if (!device) return nullptr;

  // A stop of the whole server stopped the device's worker too: that time is
  // not the attempt hanging, and is left out of its time limit.
  const auto now = static_cast<std::int64_t>(monotonicNs());
  // Moving the start forward moves both limits below: a reported gap of 3 s makes each of them end
  // 3 s later.
  connectStart_i += static_cast<std::int64_t>(steps_i.step(static_cast<std::uint64_t>(now)));
  const bool failed = device->illegal();
  const bool stopped = device->stopped();
  const bool connected = device->isConnected();
  // The device stays in `connecting_i` until the router calls `listed`, so a stop in between still
  // reaches it.
  if (!failed && !stopped && connected) return device;

  // With a grace time of 1 s and a time limit of 5 s, an attempt that fails after 0.2 s is
  // abandoned at the first step past 1 s, and one that merely hangs at the first step past 5 s.
  if (!failed && !stopped && now <= connectStart_i + timing_i.connectTimeoutNs) return nullptr;
  // A failure is counted no earlier than the grace time after the start.
  if (now <= connectStart_i + timing_i.failureGraceNs) return nullptr;

  VQLOG(status) << "Device connection failed (" << failed << ", " << stopped << ", " << !connected
                << ") or timed out (5 seconds). Device detection will start over.";
  abandon(device);
  // With `maxRetries` at 3, the first three failures leave the device pending for `start` to try
  // again, and the fourth drops it.
  if (++retries_i > timing_i.maxRetries) {
    VQLOG(error) << "Device could not be connected due to severe fails at startup for several retrials. "
                 << "Will drop the device out of the list. Use manual connect if problem is solved.";
    pending_i.reset();
    retries_i = 0;
  }
  return nullptr;
}

// The caller's own reference outlives the lock taken here, so a device that has already stopped is
// not released under it.
void DeviceConnector::abandon(const std::shared_ptr<vqAsyncDevice>& device) {
  device->stop();
  std::lock_guard<std::recursive_mutex> lock(listMutex_i);
  connecting_i.reset();
  if (!device->stopped()) abandoned_i.push_back(device);
}

void DeviceConnector::listed() {
  connecting_i.reset();
  pending_i.reset();
  retries_i = 0;
}

void DeviceConnector::takeEnded(DeviceList& removed) {
  for (auto it = abandoned_i.begin(); it != abandoned_i.end();) {
    if ((*it)->stopped()) {
      // `it++` steps on before the node changes lists. Splicing only moves the reference, which
      // leaves the release to the caller, after the lock.
      removed.splice(removed.end(), abandoned_i, it++);
    } else {
      ++it;
    }
  }
}

bool DeviceConnector::stop() {
  bool result = true;
  if (connecting_i) {
    connecting_i->stop();
    result = connecting_i->stopped();
  }
  // No early exit: each abandoned device is asked to stop even if an earlier one still runs.
  for (const auto& device : abandoned_i) {
    device->stop();
    result = device->stopped() && result;
  }
  return result;
}

bool DeviceConnector::stopped() const {
  if (connecting_i && !connecting_i->stopped()) return false;
  for (const auto& device : abandoned_i) {
    if (!device->stopped()) return false;
  }
  return true;
}

}  // namespace norvex
