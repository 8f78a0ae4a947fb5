#pragma once
// One thread per first-family instrument on USB: opens it, programs its FPGA
// when needed and serves it in bounded passes (messages in, periodic work,
// writes out, register data read and routed, statistics). The device group
// scans the bus and creates one such thread per new instrument.

#include "DeviceGroup.hpp"
#include "DeviceList.hpp"
#include "DeviceState.hpp"
#include "VQBase.hpp"
#include "VQBaseImpl.hpp"

#include <boost/thread/shared_mutex.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace norvex {

namespace impl {

class DeviceEncFX2Impl : public VQBaseImpl, public vqDevice {
public:
  static constexpr std::uint32_t kReadBufferSize = 524288;

  DeviceEncFX2Impl(exception::ExceptionCarrier& carrier, const std::shared_ptr<DeviceID>& identifier);
  ~DeviceEncFX2Impl() override;

  void pre() override;
  void run() override;
  void post() override {}
  void logClassData(std::ostream& os) override;

  void close();
  bool isBitstreamRunning();
  void programBitstream();

  // Handles everything of one pass after the messages and the flush: the
  // read phase, statistics and the alive check. Public for the benchmark.
  std::uint32_t readPhase();

private:
  struct Window {
    std::array<double, 10> ring{};
    std::uint32_t index = 0;
    double sum = 0;
    double accumulator = 0;
    void roll() {
      sum = sum - ring[index] + accumulator;
      ring[index] = accumulator;
      index = (index + 1) % 10;
      accumulator = 0;
    }
  };
  void statistics(const Ptime& current);
  void logSupplies(bool failure);

  std::shared_ptr<DeviceID> identifier_i;
  std::uint64_t aliveCounter_i = 0;
  Ptime lastStats_i;
  Ptime lastPhysical_i;
  std::uint64_t bytesSent_i = 0;
  std::uint64_t bytesReceived_i = 0;
  std::uint64_t skipped_i = 0;
  Window messages_i;
  Window polls_i;
  std::unique_ptr<std::uint8_t[]> readBuffer_i;
};

}  // namespace impl

class DeviceEncFX2 : public VQBase {
public:
  DeviceEncFX2(exception::ExceptionCarrier& carrier, const std::shared_ptr<DeviceID>& identifier);
  void pre() override;
  void run() override;
  void setProgAlways(bool progAlways);
  bool needProgram() const;
  impl::DeviceEncFX2Impl& device() const;

protected:
  // A thread over an implementation of the caller's (tests give it a clock).
  explicit DeviceEncFX2(std::shared_ptr<impl::DeviceEncFX2Impl> implementation);
};

// The first-family USB devices: one thread per instrument serial, forgotten
// when it ended; devices that ended on an old bitstream are programmed by the
// next new threads.
class DeviceGroupEncFX2 : public DeviceGroup {
public:
  explicit DeviceGroupEncFX2(exception::ExceptionCarrier& carrier, std::shared_ptr<DeviceListBase> list = nullptr);

  void update(std::vector<std::shared_ptr<DeviceEncFX2>>& created);
  void removeZombies();

  // DeviceGroup
  void newDevices(std::vector<std::shared_ptr<VQBase>>& found) override;
  void setProgAlways(bool progAlways) override;

  std::uint32_t pendingProgram() const;
  std::size_t size() const;

private:
  void forgetEnded();

  exception::ExceptionCarrier& carrier_i;
  std::map<std::uint32_t, std::shared_ptr<DeviceEncFX2>> devices_i;
  bool progAlways_i = false;
  std::uint32_t pendingProgram_i = 0;
  mutable boost::shared_mutex lock_i;
  DeviceList list_i;
};

}  // namespace norvex
