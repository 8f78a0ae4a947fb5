#pragma once
// A substitute of the libusb calls for tests: a simulated bus with plugged
// devices, each played by a SimUSBFunction. Nothing here touches real USB.
//
// Time is virtual: every handleEventsTimeout call advances the clock by its
// time-out, without sleeping, and transfer time-outs run on that clock. So a
// 10 ms cancel pass costs nothing, and a test decides how long a device stays
// silent by the time-outs it sets.
//
// The substitute also watches the rules libusb leaves to its callers and
// records every breach in misuses(): freeing or resubmitting a transfer in
// flight, closing a context with devices or transfers still open. A test
// ends with misuses() empty and counters() all zero.

#include "LibUSBApi.hpp"

#include <libusb.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace norvex {
namespace test {

// What one simulated device does on its pipes. Called with the bus locked:
// a function must not call back into the bus.
class SimUSBFunction {
public:
  virtual ~SimUSBFunction() = default;
  // A control transfer: bytes transferred or a negative libusb error code.
  virtual int control(std::uint8_t requestType, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                      unsigned char* data, std::uint16_t length) = 0;
  // Host bytes that arrived on a bulk OUT endpoint.
  virtual void bulkOut(unsigned char endpoint, const std::uint8_t* data, std::size_t length) = 0;
  // Device bytes for a bulk IN endpoint: copies at most `room` bytes, returns how many.
  virtual std::size_t bulkIn(unsigned char endpoint, std::uint8_t* out, std::size_t room) = 0;
};

struct SimUSBIdentity {
  std::uint16_t vendorId = 0x1E7B;
  std::uint16_t productId = 3;
  std::uint8_t bus = 1;
  std::uint8_t address = 2;
};

// Switches that make the calls on one device fail (libusb error codes).
struct SimUSBFaults {
  int descriptorResult = 0;
  int openResult = 0;
  int configResult = 0;
  std::uint8_t interfaces = 1;
  int claimResult = 0;
  int submitResult = 0;
  int cancelResult = 0;
  // Event passes a cancelled transfer needs before its callback runs; negative: never.
  int cancelPasses = 0;
  // Bulk IN transfers complete only when full or timed out, not on their first bytes.
  bool inCompletesWhenFull = false;
  // Status of bulk OUT transfers; LIBUSB_TRANSFER_TIMED_OUT makes them wait for their time-out.
  libusb_transfer_status outStatus = LIBUSB_TRANSFER_COMPLETED;
};

class SimLibUSB : public LibUSBApi {
public:
  struct Counters {
    std::size_t contexts = 0;
    std::size_t openHandles = 0;
    std::size_t claims = 0;
    std::size_t liveTransfers = 0;
    std::size_t inFlight = 0;
    std::size_t configs = 0;
    std::size_t lists = 0;
  };

  SimLibUSB();
  ~SimLibUSB() override;

  // Plugs a device in; the number names it for faults() and unplug().
  int plug(const SimUSBIdentity& identity, std::shared_ptr<SimUSBFunction> function);
  // Transfers in flight on the device then complete with LIBUSB_TRANSFER_NO_DEVICE.
  void unplug(int device);
  // Set while no USB call runs.
  SimUSBFaults& faults(int device);

  // Bus-wide switches: results of init, enumeration and event handling.
  void setInitResult(int result);
  void setListResult(int result);
  void setEventsResult(int result);

  // Wall-clock mode, for a device thread in a running server: the clock is
  // the real one and an event pass waits (a little) as libusb does; in
  // virtual time a thread that polls would spin.
  void setWallClock(bool on);

  Counters counters() const;
  std::vector<std::string> misuses() const;
  // The misuses, then one line per kind of thing still open; empty when clean.
  std::vector<std::string> leftovers() const;
  std::uint64_t eventPasses() const;
  std::uint64_t nowMicroseconds() const;
  int debugLevel() const;
  // Transfers a close took from libusb while they were still in flight.
  std::size_t droppedOnClose() const;

  int init(libusb_context** context) override;
  void exit(libusb_context* context) override;
  void setDebug(libusb_context* context, int level) override;
  std::int64_t getDeviceList(libusb_context* context, libusb_device*** list) override;
  void freeDeviceList(libusb_device** list, int unrefDevices) override;
  int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
  std::uint8_t getBusNumber(libusb_device* device) override;
  std::uint8_t getDeviceAddress(libusb_device* device) override;
  int open(libusb_device* device, libusb_device_handle** handle) override;
  void close(libusb_device_handle* handle) override;
  int getActiveConfigDescriptor(libusb_device* device, libusb_config_descriptor** config) override;
  void freeConfigDescriptor(libusb_config_descriptor* config) override;
  int claimInterface(libusb_device_handle* handle, int interfaceNumber) override;
  int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override;
  int controlTransfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                      std::uint16_t index, unsigned char* data, std::uint16_t length, unsigned int timeoutMs) override;
  libusb_transfer* allocTransfer(int isoPackets) override;
  void freeTransfer(libusb_transfer* transfer) override;
  int submitTransfer(libusb_transfer* transfer) override;
  int cancelTransfer(libusb_transfer* transfer) override;
  int handleEventsTimeout(libusb_context* context, timeval* timeout) override;

private:
  struct Context {};
  struct Device {
    int number{};
    SimUSBIdentity identity;
    SimUSBFaults faults;
    std::shared_ptr<SimUSBFunction> function;
    bool plugged = true;
  };
  struct Handle {
    Context* context;
    std::shared_ptr<Device> device;
    std::set<int> claimed;
  };
  // What a libusb_device pointer of one enumeration stands for.
  struct DeviceRef {
    std::shared_ptr<Device> device;
    Context* context;
  };
  struct List {
    std::unique_ptr<libusb_device*[]> array;
    std::vector<std::unique_ptr<DeviceRef>> refs;
  };
  struct InFlight {
    libusb_transfer* transfer{};
    Handle* handle{};
    std::uint64_t deadline{};  // virtual microseconds; 0: none
    std::size_t received = 0;
    bool cancelled = false;
    int cancelPassesLeft = 0;
  };

  static DeviceRef* ref(libusb_device* device) { return reinterpret_cast<DeviceRef*>(device); }
  Handle* handle(libusb_device_handle* handle) { return reinterpret_cast<Handle*>(handle); }
  // Decides whether one transfer finishes in this pass; true with status set.
  bool evaluate(InFlight& entry, std::set<std::pair<Handle*, unsigned char>>& blocked);
  void misuse(const std::string& text);

  mutable std::mutex mutex_i;
  std::map<Context*, std::unique_ptr<Context>> contexts_i;
  std::vector<std::shared_ptr<Device>> devices_i;
  std::map<libusb_device**, List> lists_i;
  std::map<Handle*, std::unique_ptr<Handle>> handles_i;
  std::map<libusb_transfer*, std::unique_ptr<libusb_transfer>> transfers_i;
  std::set<libusb_config_descriptor*> configs_i;
  std::list<InFlight> inFlight_i;
  std::vector<std::string> misuses_i;
  int nextDevice_i = 1;
  int initResult_i = 0;
  int listResult_i = 0;
  int eventsResult_i = 0;
  int debugLevel_i = -1;
  std::uint64_t now_i = 0;
  bool wallClock_i = false;
  std::chrono::steady_clock::time_point origin_i = std::chrono::steady_clock::now();
  void followWallClock();
  std::uint64_t eventPasses_i = 0;
  std::size_t droppedOnClose_i = 0;
};

}  // namespace test
}  // namespace norvex
