/*
 * Simulates libusb in memory, with devices that can be plugged, unplugged and given faults.
 * Contexts, handles, transfers, descriptors and lists sit in tables keyed by the raw pointers
 * handed out, so that each close or free can be matched with what was given. Wrong use is noted as
 * text, and leftovers() adds what is still open. Submitted bulk transfers wait in one queue until
 * handleEventsTimeout moves the time on, evaluates them and runs their callbacks. The helpers
 * misuse, evaluate and followWallClock take no lock themselves and are called with the mutex held.
 */
#include "SimLibUSB.hpp"

#include <algorithm>
#include <thread>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace norvex {
namespace test {

SimLibUSB::SimLibUSB() = default;
SimLibUSB::~SimLibUSB() = default;

// The number comes from a counter that goes up with each call, so plugging the same identity again
// gives a new number and the old one stays unknown.
int SimLibUSB::plug(const SimUSBIdentity& identity, std::shared_ptr<SimUSBFunction> function) {
  std::lock_guard<std::mutex> lock(mutex_i);
  auto device = std::make_shared<Device>();
  device->number = nextDevice_i++;
  device->identity = identity;
  device->function = std::move(function);
  devices_i.push_back(device);
  return device->number;
}

void SimLibUSB::unplug(int number) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // The device is marked before it leaves the list: handles and device lists share the same Device
  // object and go on using it, and the mark is what makes them answer LIBUSB_ERROR_NO_DEVICE. An
  // unknown number is ignored.
  auto it = std::find_if(devices_i.begin(), devices_i.end(), [&](const auto& d) { return d->number == number; });
  if (it == devices_i.end()) return;
  (*it)->plugged = false;
  devices_i.erase(it);
}

// The reference points into the shared Device, so it lives as long as the plugged list, a handle
// or a device list holds that device. Once unplugged, the number is no longer found and the call
// throws.
SimUSBFaults& SimLibUSB::faults(int number) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (auto& device : devices_i) {
    if (device->number == number) return device->faults;
  }
  throw std::out_of_range("no such simulated USB device");
}

void SimLibUSB::setInitResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_i);
  initResult_i = result;
}
// Only a negative value makes getDeviceList fail; zero or more lets it list the devices as usual.
void SimLibUSB::setListResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_i);
  listResult_i = result;
}
void SimLibUSB::setEventsResult(int result) {
  std::lock_guard<std::mutex> lock(mutex_i);
  eventsResult_i = result;
}

// One lock covers the whole snapshot, so the figures belong together. Claims are summed over the
// handles: one with 1 claimed interface and another with 2 count as 3.
SimLibUSB::Counters SimLibUSB::counters() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  Counters c;
  c.contexts = contexts_i.size();
  c.openHandles = handles_i.size();
  for (const auto& entry : handles_i) c.claims += entry.second->claimed.size();
  c.liveTransfers = transfers_i.size();
  c.inFlight = inFlight_i.size();
  c.configs = configs_i.size();
  c.lists = lists_i.size();
  return c;
}

std::vector<std::string> SimLibUSB::misuses() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return misuses_i;
}
// Takes no lock here, because misuses() and counters() each lock the mutex and a std::mutex must
// not be locked twice by one thread. In-flight transfers need no entry of their own: they are
// still in the table of live transfers.
std::vector<std::string> SimLibUSB::leftovers() const {
  std::vector<std::string> found = misuses();
  const Counters c = counters();
  const std::pair<const char*, std::size_t> open[] = {
      {"contexts", c.contexts},       {"device handles", c.openHandles},        {"claimed interfaces", c.claims},
      {"transfers", c.liveTransfers}, {"configuration descriptors", c.configs}, {"device lists", c.lists}};
  for (const auto& entry : open) {
    // Two lists not freed give "2 device lists left".
    if (entry.second != 0) found.push_back(std::to_string(entry.second) + " " + entry.first + " left");
  }
  return found;
}

std::uint64_t SimLibUSB::eventPasses() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return eventPasses_i;
}
std::uint64_t SimLibUSB::nowMicroseconds() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return now_i;
}
int SimLibUSB::debugLevel() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return debugLevel_i;
}
std::size_t SimLibUSB::droppedOnClose() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return droppedOnClose_i;
}

void SimLibUSB::misuse(const std::string& text) { misuses_i.push_back(text); }

int SimLibUSB::init(libusb_context** context) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (initResult_i != LIBUSB_SUCCESS) return initResult_i;
  auto owned = std::make_unique<Context>();
  // The address is taken before the move empties the pointer. It serves both as the table key and
  // as the opaque context the caller gets.
  Context* raw = owned.get();
  contexts_i.emplace(raw, std::move(owned));
  *context = reinterpret_cast<libusb_context*>(raw);
  return LIBUSB_SUCCESS;
}

void SimLibUSB::exit(libusb_context* context) {
  std::lock_guard<std::mutex> lock(mutex_i);
  auto* raw = reinterpret_cast<Context*>(context);
  // After the erase, raw is compared as an address and no longer followed. Each handle still open
  // on this context adds a misuse of its own, and stays in the table for leftovers() to report.
  if (contexts_i.erase(raw) == 0) misuse("exit of an unknown context");
  for (const auto& entry : handles_i) {
    if (entry.second->context == raw) misuse("context exited with a device still open");
  }
}

void SimLibUSB::setDebug(libusb_context*, int level) {
  std::lock_guard<std::mutex> lock(mutex_i);
  debugLevel_i = level;
}

std::int64_t SimLibUSB::getDeviceList(libusb_context* context, libusb_device*** list) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (listResult_i < 0) return listResult_i;
  List entry;
  // One slot more than there are devices, for the closing null: two devices give an array of three
  // and a return value of 2.
  entry.array = std::make_unique<libusb_device*[]>(devices_i.size() + 1);
  for (std::size_t i = 0; i < devices_i.size(); ++i) {
    // Each reference shares the device and remembers the context that listed it. open() copies
    // that context into the handle, and handleEventsTimeout picks transfers by it.
    entry.refs.push_back(std::make_unique<DeviceRef>(DeviceRef{devices_i[i], reinterpret_cast<Context*>(context)}));
    entry.array[i] = reinterpret_cast<libusb_device*>(entry.refs.back().get());
  }
  entry.array[devices_i.size()] = nullptr;
  // Moving the entry into the table moves the unique_ptr but not the array, so this address stays
  // good as key and as result.
  libusb_device** array = entry.array.get();
  lists_i.emplace(array, std::move(entry));
  *list = array;
  return static_cast<std::int64_t>(devices_i.size());
}

// Erasing the entry destroys its device references too, so device pointers taken from the list end
// here. Handles opened from them share the device by themselves and live on. The unreference flag
// is ignored.
void SimLibUSB::freeDeviceList(libusb_device** list, int) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (lists_i.erase(list) == 0) misuse("free of an unknown device list");
}

int SimLibUSB::getDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* descriptor) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const Device& d = *ref(dev)->device;
  if (d.faults.descriptorResult != LIBUSB_SUCCESS) return d.faults.descriptorResult;
  // Fields not set below read 0. On a configured failure the caller's descriptor is left
  // untouched.
  std::memset(descriptor, 0, sizeof *descriptor);
  descriptor->bLength = LIBUSB_DT_DEVICE_SIZE;
  descriptor->bDescriptorType = LIBUSB_DT_DEVICE;
  descriptor->idVendor = d.identity.vendorId;
  descriptor->idProduct = d.identity.productId;
  descriptor->bNumConfigurations = 1;
  return LIBUSB_SUCCESS;
}

// The identity is filled in by plug before the device can be reached, and is read here without the
// mutex.
std::uint8_t SimLibUSB::getBusNumber(libusb_device* dev) { return ref(dev)->device->identity.bus; }
std::uint8_t SimLibUSB::getDeviceAddress(libusb_device* dev) { return ref(dev)->device->identity.address; }

int SimLibUSB::open(libusb_device* dev, libusb_device_handle** out) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const DeviceRef& found = *ref(dev);
  // The configured result comes before the plugged check, so it wins even for a device that has
  // gone since it was listed.
  if (found.device->faults.openResult != LIBUSB_SUCCESS) return found.device->faults.openResult;
  if (!found.device->plugged) return LIBUSB_ERROR_NO_DEVICE;
  // The handle keeps the device alive, as libusb's reference does.
  auto owned = std::make_unique<Handle>(Handle{found.context, found.device, {}});
  Handle* raw = owned.get();
  handles_i.emplace(raw, std::move(owned));
  *out = reinterpret_cast<libusb_device_handle*>(raw);
  return LIBUSB_SUCCESS;
}

void SimLibUSB::close(libusb_device_handle* h) {
  std::lock_guard<std::mutex> lock(mutex_i);
  Handle* raw = handle(h);
  if (handles_i.count(raw) == 0) {
    misuse("close of an unknown device handle");
    return;
  }
  // As libusb does: transfers still in flight are taken off without a callback.
  const auto before = inFlight_i.size();
  // Queue entries point to the Handle, and evaluate follows that pointer, so they must go before
  // the handle is erased. The transfers themselves stay allocated until freeTransfer. Interfaces
  // still claimed vanish with the handle.
  inFlight_i.remove_if([raw](const InFlight& entry) { return entry.handle == raw; });
  droppedOnClose_i += before - inFlight_i.size();
  handles_i.erase(raw);
}

int SimLibUSB::getActiveConfigDescriptor(libusb_device* dev, libusb_config_descriptor** config) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const Device& d = *ref(dev)->device;
  if (d.faults.configResult != LIBUSB_SUCCESS) return d.faults.configResult;
  // The parentheses zero the descriptor, so its interface pointer is null; the interface count is
  // the same number that claimInterface checks against.
  auto* descriptor = new libusb_config_descriptor();
  descriptor->bNumInterfaces = d.faults.interfaces;
  configs_i.insert(descriptor);
  *config = descriptor;
  return LIBUSB_SUCCESS;
}

void SimLibUSB::freeConfigDescriptor(libusb_config_descriptor* config) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // A second free finds nothing to erase and returns before the delete.
  if (configs_i.erase(config) == 0) {
    misuse("free of an unknown configuration descriptor");
    return;
  }
  delete config;
}

int SimLibUSB::claimInterface(libusb_device_handle* h, int interfaceNumber) {
  std::lock_guard<std::mutex> lock(mutex_i);
  Handle* raw = handle(h);
  const Device& d = *raw->device;
  if (d.faults.claimResult != LIBUSB_SUCCESS) return d.faults.claimResult;
  if (!d.plugged) return LIBUSB_ERROR_NO_DEVICE;
  // Valid numbers run from 0 to one below the count: with 2 interfaces, 2 is not found.
  if (interfaceNumber < 0 || interfaceNumber >= d.faults.interfaces) return LIBUSB_ERROR_NOT_FOUND;
  for (const auto& entry : handles_i) {
    // Only another handle on the same device makes an interface busy. Claiming again through the
    // same handle succeeds and leaves the set as it was.
    if (entry.first != raw && entry.second->device.get() == &d && entry.second->claimed.count(interfaceNumber)) {
      return LIBUSB_ERROR_BUSY;
    }
  }
  raw->claimed.insert(interfaceNumber);
  return LIBUSB_SUCCESS;
}

int SimLibUSB::releaseInterface(libusb_device_handle* h, int interfaceNumber) {
  std::lock_guard<std::mutex> lock(mutex_i);
  Handle* raw = handle(h);
  // The claim is dropped before the plugged state is looked at, so it is gone from the counters
  // even when the answer is LIBUSB_ERROR_NO_DEVICE.
  if (raw->claimed.erase(interfaceNumber) == 0) return LIBUSB_ERROR_NOT_FOUND;
  return raw->device->plugged ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int SimLibUSB::controlTransfer(libusb_device_handle* h, std::uint8_t requestType, std::uint8_t request,
                               std::uint16_t value, std::uint16_t index, unsigned char* data, std::uint16_t length,
                               unsigned int) {
  std::lock_guard<std::mutex> lock(mutex_i);
  Handle* raw = handle(h);
  if (handles_i.count(raw) == 0) {
    misuse("control transfer on an unknown device handle");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!raw->device->plugged) return LIBUSB_ERROR_NO_DEVICE;
  // The device function runs with the mutex held, here and in evaluate, so it must not call back
  // into this object. The timeout is ignored, as the answer comes at once.
  return raw->device->function->control(requestType, request, value, index, data, length);
}

libusb_transfer* SimLibUSB::allocTransfer(int isoPackets) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // The request is noted but still served, with a transfer that has no room for isochronous
  // packets.
  if (isoPackets != 0) misuse("isochronous packets requested");
  auto owned = std::make_unique<libusb_transfer>();
  libusb_transfer* raw = owned.get();
  transfers_i.emplace(raw, std::move(owned));
  return raw;
}

void SimLibUSB::freeTransfer(libusb_transfer* transfer) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto before = inFlight_i.size();
  // The queue entry goes first, so that no event pass follows a pointer to a deleted transfer. A
  // transfer freed this way gets no callback.
  inFlight_i.remove_if([transfer](const InFlight& entry) { return entry.transfer == transfer; });
  if (inFlight_i.size() != before) misuse("a transfer was freed while in flight");
  if (transfers_i.erase(transfer) == 0) misuse("free of an unknown transfer");
}

int SimLibUSB::submitTransfer(libusb_transfer* transfer) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (transfers_i.count(transfer) == 0) {
    misuse("submit of an unknown transfer");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  for (const auto& entry : inFlight_i) {
    if (entry.transfer == transfer) {
      misuse("a transfer was submitted while in flight");
      return LIBUSB_ERROR_BUSY;
    }
  }
  Handle* raw = handle(transfer->dev_handle);
  if (handles_i.count(raw) == 0) {
    misuse("submit on an unknown device handle");
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  const Device& d = *raw->device;
  if (!d.plugged) return LIBUSB_ERROR_NO_DEVICE;
  if (d.faults.submitResult != LIBUSB_SUCCESS) return d.faults.submitResult;
  if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK || transfer->length < 0) return LIBUSB_ERROR_INVALID_PARAM;
  // Brings the time up to date first, so that the timeout counts from the submission and not from
  // the last event pass.
  followWallClock();
  // Milliseconds become an absolute time in microseconds: a timeout of 20 at time 5000 ends at
  // 25000. Timeout 0 gives deadline 0, which stands for none.
  const std::uint64_t deadline = transfer->timeout == 0 ? 0 : now_i + std::uint64_t(transfer->timeout) * 1000;
  inFlight_i.push_back(InFlight{transfer, raw, deadline});
  return LIBUSB_SUCCESS;
}

int SimLibUSB::cancelTransfer(libusb_transfer* transfer) {
  std::lock_guard<std::mutex> lock(mutex_i);
  for (auto& entry : inFlight_i) {
    if (entry.transfer != transfer) continue;
    if (entry.cancelled) return LIBUSB_ERROR_NOT_FOUND;
    const SimUSBFaults& faults = entry.handle->device->faults;
    if (faults.cancelResult != LIBUSB_SUCCESS) return faults.cancelResult;
    // Cancelling only marks the entry; an event pass finishes it later, and a second cancel before
    // then finds nothing to cancel. With cancelPasses 2, two passes count down and the third
    // reports LIBUSB_TRANSFER_CANCELLED. A negative count is never used up, so the transfer stays
    // until the device is unplugged, the handle closed or the transfer freed.
    entry.cancelled = true;
    entry.cancelPassesLeft = faults.cancelPasses;
    return LIBUSB_SUCCESS;
  }
  return LIBUSB_ERROR_NOT_FOUND;
}

// Returns true once the transfer has its final status, and the caller then dequeues it. `blocked`
// names the handle and endpoint pairs on which an earlier transfer of this pass is still waiting.
bool SimLibUSB::evaluate(InFlight& entry, std::set<std::pair<Handle*, unsigned char>>& blocked) {
  libusb_transfer& transfer = *entry.transfer;
  Device& d = *entry.handle->device;
  const auto key = std::make_pair(entry.handle, transfer.endpoint);
  // Whatever has arrived is reported with any status, so a read that times out or is cancelled
  // halfway still shows its bytes.
  auto finish = [&](libusb_transfer_status status) {
    transfer.status = status;
    transfer.actual_length = static_cast<int>(entry.received);
    return true;
  };
  if (!d.plugged) return finish(LIBUSB_TRANSFER_NO_DEVICE);
  if (entry.cancelled) {
    if (entry.cancelPassesLeft == 0) return finish(LIBUSB_TRANSFER_CANCELLED);
    if (entry.cancelPassesLeft > 0) --entry.cancelPassesLeft;
    // A read whose cancel is pending keeps its place, so that later reads of the endpoint do not
    // overtake it.
    blocked.insert(key);
    return false;
  }
  const bool timedOut = entry.deadline != 0 && now_i >= entry.deadline;
  if ((transfer.endpoint & LIBUSB_ENDPOINT_IN) == 0) {
    if (d.faults.outStatus == LIBUSB_TRANSFER_COMPLETED) {
      d.function->bulkOut(transfer.endpoint, transfer.buffer, static_cast<std::size_t>(transfer.length));
      entry.received = static_cast<std::size_t>(transfer.length);
      return finish(LIBUSB_TRANSFER_COMPLETED);
    }
    // LIBUSB_TRANSFER_TIMED_OUT as the fault means the write hangs until its deadline; without a
    // deadline it stays queued. Other fault states end it at once.
    if (d.faults.outStatus != LIBUSB_TRANSFER_TIMED_OUT) return finish(d.faults.outStatus);
    return timedOut ? finish(LIBUSB_TRANSFER_TIMED_OUT) : false;
  }
  // Reads of one endpoint are served in the order they were submitted.
  if (blocked.count(key) == 0) {
    // A read can fill up over several passes: with length 512 and 200 received, 312 bytes of room
    // are left, starting at offset 200.
    const std::size_t room = static_cast<std::size_t>(transfer.length) - entry.received;
    entry.received += d.function->bulkIn(transfer.endpoint, transfer.buffer + entry.received, room);
    const bool full = entry.received == static_cast<std::size_t>(transfer.length);
    // By default any data completes a read; with inCompletesWhenFull a part-filled one waits for
    // the rest. Data is tried before the timeout, so a read filled in the very pass of its
    // deadline still completes.
    if (full || (entry.received > 0 && !d.faults.inCompletesWhenFull)) return finish(LIBUSB_TRANSFER_COMPLETED);
  }
  if (timedOut) return finish(LIBUSB_TRANSFER_TIMED_OUT);
  blocked.insert(key);
  return false;
}

void SimLibUSB::setWallClock(bool on) {
  std::lock_guard<std::mutex> lock(mutex_i);
  wallClock_i = on;
  // Sets the origin back by the time already passed, so that the clock goes on without a jump: at
  // 3000000 microseconds the origin lies three seconds ago.
  origin_i = std::chrono::steady_clock::now() - std::chrono::microseconds(now_i);
}

void SimLibUSB::followWallClock() {
  if (!wallClock_i) return;
  const auto elapsed = std::chrono::steady_clock::now() - origin_i;
  now_i = std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
}

int SimLibUSB::handleEventsTimeout(libusb_context* context, timeval* timeout) {
  std::vector<libusb_transfer*> completed;
  bool wall;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    wall = wallClock_i;
  }
  if (wall && timeout != nullptr) {
    const std::uint64_t asked = std::uint64_t(timeout->tv_sec) * 1000000 + std::uint64_t(timeout->tv_usec);
    // Sleeps with the mutex free, so other threads can submit and cancel meanwhile. The wait is
    // cut to 1 ms whatever was asked: a 50 ms timeout returns after about one, and callers have to
    // loop.
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::uint64_t>(asked, 1000)));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    ++eventPasses_i;
    if (wallClock_i) {
      followWallClock();
    } else if (timeout != nullptr) {
      // Without the wall clock the full timeout passes at once: 100 ms adds 100000 and nobody
      // waits. A null timeout leaves the time as it is.
      now_i += std::uint64_t(timeout->tv_sec) * 1000000 + std::uint64_t(timeout->tv_usec);
    }
    // A configured failure still counts the pass and moves the time, but leaves the queue
    // untouched.
    if (eventsResult_i != LIBUSB_SUCCESS) return eventsResult_i;
    auto* raw = reinterpret_cast<Context*>(context);
    std::set<std::pair<Handle*, unsigned char>> blocked;
    for (auto it = inFlight_i.begin(); it != inFlight_i.end();) {
      if (it->handle->context != raw || !evaluate(*it, blocked)) {
        ++it;
        continue;
      }
      completed.push_back(it->transfer);
      // The entry leaves the queue before its callback runs, so a callback can submit or free its
      // transfer again without that counting as misuse.
      it = inFlight_i.erase(it);
    }
  }
  // Callbacks run outside the lock, on the thread that handles events, as in libusb.
  for (libusb_transfer* transfer : completed) transfer->callback(transfer);
  return LIBUSB_SUCCESS;
}

}  // namespace test
}  // namespace norvex
