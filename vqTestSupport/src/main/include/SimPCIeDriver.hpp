#pragma once
// A substitute of the PCIe kernel driver for tests: the three device nodes of
// one plugged device, and a second-family device (SimQMBDeviceCore, on one
// stream) on the other side of the DMA transfers. Nothing here touches
// /dev or the kernel.
//
// Transfers: a write transfer hands its bytes to the device core at once; a
// read transfer waits in the stream's queue and is filled, in queue order,
// with the next bytes the device produced (up to its size) whenever the host
// asks for a status. A status request with wait blocks until its transfer
// completed or, after waitLimit, fails, so a silent device cannot hang a test.
//
// The driver writes the descriptors only inside the host's requests, as the
// host expects, and keeps no pointer into a stream after CLOSE_STREAM.

#include "PCIeDriverApi.hpp"
#include "SimQMBDevice.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class SimPCIeDriver : public PCIeDriverApi {
public:
  enum ControlNode_enum { CONTROL_CHARACTER_DEVICE, CONTROL_REGULAR_FILE, CONTROL_MISSING };

  // The core plays a device of the config's serial on one stream. A
  // non-empty description replaces the one the core holds at address 0.
  explicit SimPCIeDriver(SimQMBConfig config = SimQMBConfig(), const std::vector<std::uint8_t>& description = {});

  SimQMBDeviceCore& core() { return *core_i; }

  // --- Switches ---------------------------------------------------------------
  void setControlNode(ControlNode_enum kind);
  // Opening this node fails.
  void failOpen(const std::string& path, bool fail = true);
  // The next `count` requests with this code fail.
  void failRequest(unsigned long request, std::size_t count = 1);
  // Reads stay queued while held.
  void holdReads(bool hold);
  void setWaitLimit(std::chrono::milliseconds limit);
  // Bytes the device sends next, after what the core sent before. With the
  // core silenced, they are all there is.
  void queueDeviceBytes(const std::vector<std::uint8_t>& bytes);
  // A read delivers at most this many bytes (0: its whole size).
  void setReadChunk(std::size_t bytes);

  // --- Observation ------------------------------------------------------------
  std::size_t requests(unsigned long request) const;
  std::size_t openDescriptors() const;
  std::size_t queuedTransfers() const;
  // Device bytes no read has taken yet.
  std::size_t queuedDeviceBytes() const;
  // Everything the host wrote so far.
  std::vector<std::uint8_t> hostBytes() const;

  // --- PCIeDriverApi ------------------------------------------------------------
  int open(const std::string& path) override;
  void close(int fd) override;
  int ioctl(int fd, unsigned long request, void* argument) override;
  bool isCharacterDevice(const std::string& path) override;

private:
  struct Queued {
    pcie_transfer* transfer;
    bool write;
    bool complete;
    std::uint64_t moved;
  };

  bool nodeExists(const std::string& path) const;
  int queueTransfers(const pcie_transfer_control* control, bool write);
  int status(const pcie_transfer_control* control);
  // Fills queued reads, oldest first, from what the device produced.
  void pump();
  Queued* find(const pcie_transfer* transfer);
  bool failing(unsigned long request);

  mutable std::mutex mutex_i;
  std::unique_ptr<SimQMBDeviceCore> core_i;
  ControlNode_enum controlNode_i = CONTROL_CHARACTER_DEVICE;
  std::map<std::string, bool> openFails_i;
  std::map<unsigned long, std::size_t> failing_i;
  std::map<unsigned long, std::size_t> requests_i;
  std::map<int, std::string> descriptors_i;
  int nextDescriptor_i = 100;
  bool streamOpen_i = false;
  bool readsHeld_i = false;
  std::chrono::milliseconds waitLimit_i{2000};
  std::size_t readChunk_i = 0;
  std::deque<Queued> queue_i;
  std::deque<std::uint8_t> deviceBytes_i;
  std::vector<std::uint8_t> hostBytes_i;
};

}  // namespace test
}  // namespace norvex
