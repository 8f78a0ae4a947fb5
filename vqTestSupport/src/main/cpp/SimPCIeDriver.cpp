/*
 * Simulates the nodes, descriptors and ioctl requests of a PCIe stream driver on top of a
 * SimQMBDeviceCore. A client opens the stream node, sends OPEN_STREAM, queues transfers and asks
 * for their status. Written bytes reach the core at once; what the core sends collects in
 * deviceBytes_i and fills queued reads when a TRANSFER_STATUS request pumps it, so the device's
 * own output comes forth in those requests. The helpers nodeExists, failing, queueTransfers, find,
 * pump and status rely on the caller holding the mutex.
 */
#include "SimPCIeDriver.hpp"

#include "LittleEndian.hpp"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

namespace norvex {
namespace test {

namespace {

// With a single stream the core puts its data packages among the command bytes, and those are all
// this driver fetches.
SimQMBConfig pcieConfig(SimQMBConfig config) {
  config.singleStream = true;
  return config;
}

// A host write of `bytes` at address 0 (block id 0: no reply), as the host
// would frame it, to load the description into the core's register file.
std::vector<std::uint8_t> descriptionWrite(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out{0x47, 0x5A, 0x00, 0x00};
  const auto words = std::uint32_t(bytes.size() / 4);
  // The length counts the 3 words of block header plus the data: a 16-byte description is 4 words
  // and gives 7.
  le::putU32(out, words + 3);
  le::putU64(out, 0);
  le::putU16(out, 0);
  le::putU16(out, 0);
  le::putU16(out, 0);
  le::putU16(out, 0);
  le::putU32(out, words);
  // The low two address bits are no part of the address. Bit 0 is clear, which makes the block a
  // write, and the core masks both off to reach register 0.
  le::putU32(out, 0x2);
  // A tail shorter than a word is left out: 10 bytes load as 2 words.
  out.insert(out.end(), bytes.begin(), bytes.begin() + std::ptrdiff_t(words) * 4);
  return out;
}

}  // namespace

SimPCIeDriver::SimPCIeDriver(SimQMBConfig config, const std::vector<std::uint8_t>& description)
    : core_i(std::make_unique<SimQMBDeviceCore>(pcieConfig(std::move(config)))) {
  // Without a description the core keeps the one it builds for itself.
  if (!description.empty()) {
    const auto frame = descriptionWrite(description);
    core_i->consumeHostBytes(frame.data(), frame.size());
    // The device reports the changed registers; no host is there yet to hear it.
    core_i->takeCommandBytes();
  }
}

void SimPCIeDriver::setControlNode(ControlNode_enum kind) {
  std::lock_guard<std::mutex> lock(mutex_i);
  controlNode_i = kind;
}
void SimPCIeDriver::failOpen(const std::string& path, bool fail) {
  std::lock_guard<std::mutex> lock(mutex_i);
  openFails_i[path] = fail;
}
// The count replaces what was left of an earlier one, and each failed request uses up one.
void SimPCIeDriver::failRequest(unsigned long request, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_i);
  failing_i[request] = count;
}
// While held, device bytes still pile up but no read is filled; queued writes are reported as
// usual.
void SimPCIeDriver::holdReads(bool hold) {
  std::lock_guard<std::mutex> lock(mutex_i);
  readsHeld_i = hold;
}
void SimPCIeDriver::setWaitLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_i);
  waitLimit_i = limit;
}
void SimPCIeDriver::queueDeviceBytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  // Fetches the core's finished output first, so that the given bytes line up behind it.
  const auto produced = core_i->takeCommandBytes();
  deviceBytes_i.insert(deviceBytes_i.end(), produced.begin(), produced.end());
  deviceBytes_i.insert(deviceBytes_i.end(), bytes.begin(), bytes.end());
}
void SimPCIeDriver::setReadChunk(std::size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_i);
  readChunk_i = bytes;
}

// Counts requests that failed as well, since ioctl counts before it checks anything.
std::size_t SimPCIeDriver::requests(unsigned long request) const {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto it = requests_i.find(request);
  return it == requests_i.end() ? 0 : it->second;
}
std::size_t SimPCIeDriver::openDescriptors() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return descriptors_i.size();
}
std::size_t SimPCIeDriver::queuedTransfers() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return queue_i.size();
}
std::size_t SimPCIeDriver::queuedDeviceBytes() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return deviceBytes_i.size();
}
std::vector<std::uint8_t> SimPCIeDriver::hostBytes() const {
  std::lock_guard<std::mutex> lock(mutex_i);
  return hostBytes_i;
}

bool SimPCIeDriver::nodeExists(const std::string& path) const {
  if (path == pcie::kControlNode) return controlNode_i != CONTROL_MISSING;
  return path == pcie::kGlobalNode || path == "/dev/vqRwn.0.Stream0";
}

bool SimPCIeDriver::isCharacterDevice(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (path == pcie::kControlNode) return controlNode_i == CONTROL_CHARACTER_DEVICE;
  return nodeExists(path);
}

int SimPCIeDriver::open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto fail = openFails_i.find(path);
  if (!nodeExists(path) || (fail != openFails_i.end() && fail->second)) return -1;
  const int fd = nextDescriptor_i++;
  descriptors_i[fd] = path;
  return fd;
}

void SimPCIeDriver::close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_i);
  const auto it = descriptors_i.find(fd);
  if (it == descriptors_i.end()) return;
  // Only closing a stream node ends the stream and forgets its transfers, whose structures and
  // buffers belong to the caller. Closing the control or the global node leaves them alone.
  if (it->second != pcie::kControlNode && it->second != pcie::kGlobalNode) {
    streamOpen_i = false;
    queue_i.clear();
  }
  descriptors_i.erase(it);
}

bool SimPCIeDriver::failing(unsigned long request) {
  auto it = failing_i.find(request);
  if (it == failing_i.end() || it->second == 0) return false;
  --it->second;
  return true;
}

int SimPCIeDriver::ioctl(int fd, unsigned long request, void* argument) {
  std::unique_lock<std::mutex> lock(mutex_i);
  ++requests_i[request];
  const auto it = descriptors_i.find(fd);
  const bool isStream = it != descriptors_i.end() && it->second == "/dev/vqRwn.0.Stream0";
  // A request on another descriptor fails before failing() is asked, so it does not use up a
  // planned failure.
  if (!isStream || failing(request)) return -1;
  const auto* control = static_cast<const pcie_transfer_control*>(argument);
  switch (request) {
    case pcie::OPEN_STREAM: streamOpen_i = true; return 0;
    case pcie::CLOSE_STREAM:
      streamOpen_i = false;
      queue_i.clear();
      return 0;
    case pcie::WRITE_TRANSFER: return queueTransfers(control, true);
    case pcie::READ_TRANSFER: return queueTransfers(control, false);
    case pcie::TRANSFER_STATUS: {
      const auto deadline = std::chrono::steady_clock::now() + waitLimit_i;
      for (;;) {
        // Each round pumps the core again, which is how a reply can appear while the caller waits.
        // Past the limit the request fails with -1 and the transfers stay queued.
        const int result = status(control);
        if (result <= 0) return result;
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // Other threads need the mutex to queue, release or close while this one sleeps.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
      }
    }
    default: return -1;
  }
}

int SimPCIeDriver::queueTransfers(const pcie_transfer_control* control, bool write) {
  if (!streamOpen_i || control == nullptr || control->count == 0 || control->transfers == nullptr) return -1;
  for (std::uint32_t i = 0; i < control->count; ++i) {
    // The queue keeps the caller's pointer and not a copy, so structure and buffer must stay in
    // place until the transfer is reported or the stream is closed. find() also tells transfers
    // apart by this address.
    pcie_transfer* transfer = &control->transfers[i];
    if (write) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(std::uintptr_t(transfer->buffer));
      hostBytes_i.insert(hostBytes_i.end(), bytes, bytes + transfer->size);
      core_i->consumeHostBytes(bytes, std::size_t(transfer->size));
      // A write is complete from the start, as the core has already taken its bytes; it is queued
      // just so that status can report it.
      queue_i.push_back(Queued{transfer, true, true, transfer->size});
    } else {
      queue_i.push_back(Queued{transfer, false, false, 0});
    }
  }
  return 0;
}

SimPCIeDriver::Queued* SimPCIeDriver::find(const pcie_transfer* transfer) {
  for (Queued& q : queue_i) {
    if (q.transfer == transfer) return &q;
  }
  return nullptr;
}

void SimPCIeDriver::pump() {
  core_i->advance();
  const auto produced = core_i->takeCommandBytes();
  deviceBytes_i.insert(deviceBytes_i.end(), produced.begin(), produced.end());
  if (readsHeld_i) return;
  for (Queued& q : queue_i) {
    if (q.write || q.complete) continue;
    // Reads are filled in the order queued, so with no bytes left the later ones have to wait too.
    if (deviceBytes_i.empty()) return;
    std::size_t count = std::min<std::size_t>(std::size_t(q.transfer->size), deviceBytes_i.size());
    // One read takes one chunk and is then complete: with size 4096, 1000 bytes waiting and a
    // chunk of 256, it gets 256 and the other 744 go to later reads. A chunk of 0 sets no limit.
    if (readChunk_i != 0) count = std::min(count, readChunk_i);
    auto* out = reinterpret_cast<std::uint8_t*>(std::uintptr_t(q.transfer->buffer));
    std::copy(deviceBytes_i.begin(), deviceBytes_i.begin() + std::ptrdiff_t(count), out);
    deviceBytes_i.erase(deviceBytes_i.begin(), deviceBytes_i.begin() + std::ptrdiff_t(count));
    q.complete = true;
    q.moved = count;
  }
}

// 0: answered; 1: a waited-for transfer is not complete yet.
int SimPCIeDriver::status(const pcie_transfer_control* control) {
  if (control == nullptr || control->transfers == nullptr) return -1;
  pump();
  bool waiting = false;
  for (std::uint32_t i = 0; i < control->count; ++i) {
    pcie_transfer* transfer = &control->transfers[i];
    Queued* q = find(transfer);
    if (q == nullptr) continue;  // reported before
    if (!q->complete) {
      // Only a transfer with its wait field set holds up the answer. Another unfinished one is
      // passed over and stays queued.
      waiting = waiting || transfer->wait != 0;
      continue;
    }
    // The field that held the requested size now holds the bytes moved.
    transfer->size = q->moved;
    transfer->status = pcie::kTransferComplete;
  }
  // Returns before anything is removed: transfers already complete stay queued, and the next round
  // finds them and writes the same result again.
  if (waiting) return 1;
  // Completed transfers leave the queue once reported.
  for (std::uint32_t i = 0; i < control->count; ++i) {
    const pcie_transfer* transfer = &control->transfers[i];
    queue_i.erase(std::remove_if(queue_i.begin(), queue_i.end(),
                                 [&](const Queued& q) { return q.transfer == transfer && q.complete; }),
                  queue_i.end());
  }
  return 0;
}

}  // namespace test
}  // namespace norvex
