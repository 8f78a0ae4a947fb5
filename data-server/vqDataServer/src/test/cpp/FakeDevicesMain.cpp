// Test-only: linked into vqDataServer_fakedevices, never into vqDataServer.
// Before main runs, the server's device layer is replaced by one of these,
// named by an environment variable:
// - VQ_TEST_FAKE_DEVICES names device serials (for instance "dev1000,dev1001"):
//   fake devices over the fake transport;
// - VQ_TEST_SIM_KT7 names one serial (for instance "dev4321"): a simulated USB
//   bus with one first-family device plugged in, searched by the real device
//   list and listener. This build alone searches the first family; no real
//   USB device is touched, the list sees the simulated bus only.
// - VQ_TEST_SIM_PCIE names one serial (for instance "dev3012"): a simulated
//   PCIe driver with one second-family Vosmer device behind its DMA
//   transfers, searched by the real PCIe device list and listener. No /dev
//   node or kernel driver is touched. With VQ_TEST_SIM_PCIE_FREEZE_AFTER_MS
//   set, the device falls silent (its time stamps stop) that long after the
//   host started it up, so the watchdog can be seen to drop it.

#include "DeviceList_KT7USB.hpp"
#include "DeviceList_PCIE.hpp"
#include "DeviceListener.hpp"
#include "FakeDeviceLayer.hpp"
#include "SelfDescription.hpp"
#include "ServerComposition.hpp"
#include "SimKT7USBDevice.hpp"
#include "SimLibUSB.hpp"
#include "SimPCIeDriver.hpp"
#include "StubDeviceModel.hpp"
#include "VQException.hpp"
#include "vqAsyncDeviceImpl.hpp"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char* setting(const char* name) {
  const char* value = std::getenv(name);
  return (value == nullptr || *value == '\0') ? nullptr : value;
}

std::uint32_t singleSerial(const std::string& serialText) {
  const std::vector<std::uint32_t> serials = norvex::test::parseFakeDeviceSerials(serialText);
  if (serials.size() != 1) VQ_THROW(norvex::VQException("Exactly one serial is expected: '" + serialText + "'."));
  return serials.front();
}

// One bus for the whole process: every router made searches the same device.
norvex::DeviceLayerFactory simulatedKT7Layer(const std::string& serialText) {
  norvex::test::SimKT7Identity identity;
  identity.serial = singleSerial(serialText);
  norvex::test::SimUSBIdentity position;
  position.productId = norvex::USBKT7::productId;
  auto bus = std::make_shared<norvex::test::SimLibUSB>();
  bus->plug(position, std::make_shared<norvex::test::SimKT7USBDevice>(identity));

  return [bus]() {
    norvex::DeviceLayer layer;
    layer.discovery.kt7Usb = [bus]() -> std::shared_ptr<norvex::DeviceListBase> {
      return std::make_shared<norvex::DeviceList_KT7USB>(bus);
    };
    layer.discovery.listener = norvex::DeviceListener::create;
    layer.workers = [](norvex::exception::ExceptionCarrier& carrier,
                       std::shared_ptr<norvex::DeviceID> device) -> norvex::vqAsyncServer::DeviceImplPtr {
      return std::make_shared<norvex::impl::vqAsyncDeviceImpl>("Device", carrier, std::move(device));
    };
    // The shipped server leaves the first family out; this build searches every family.
    layer.families = 0xFFFFFFFFull;
    return layer;
  };
}

// Silences the device a set time after the host's start-up, checked on every
// driver request, so no extra thread is needed.
class FreezingPCIeDriver : public norvex::test::SimPCIeDriver {
public:
  FreezingPCIeDriver(const norvex::test::SimQMBConfig& config, const std::vector<std::uint8_t>& description,
                     std::chrono::milliseconds freezeAfter)
      : SimPCIeDriver(config, description), freezeAfter_i(freezeAfter) {}

  int ioctl(int fd, unsigned long request, void* argument) override {
    freezeWhenDue();
    return SimPCIeDriver::ioctl(fd, request, argument);
  }

private:
  // Requests come from the worker and from session threads.
  void freezeWhenDue() {
    std::lock_guard<std::mutex> lock(freezeMutex_i);
    if (!frozen_i && core().hostConnected()) {
      const auto now = std::chrono::steady_clock::now();
      if (!started_i) {
        started_i = true;
        startedAt_i = now;
      } else if (now - startedAt_i >= freezeAfter_i) {
        frozen_i = true;
        core().setSilent(true);
      }
    }
  }

  std::mutex freezeMutex_i;
  const std::chrono::milliseconds freezeAfter_i;
  bool started_i = false;
  bool frozen_i = false;
  std::chrono::steady_clock::time_point startedAt_i;
};

std::shared_ptr<norvex::test::SimPCIeDriver> simulatedPCIeDriver(const norvex::test::SimQMBConfig& config) {
  const std::vector<std::uint8_t> description = norvex::test::vosmerDescription(config.serial).bytes();
  const char* freeze = setting("VQ_TEST_SIM_PCIE_FREEZE_AFTER_MS");
  if (freeze == nullptr) return std::make_shared<norvex::test::SimPCIeDriver>(config, description);
  char* end = nullptr;
  const long ms = std::strtol(freeze, &end, 10);
  if (*end != '\0' || ms < 0) {
    VQ_THROW(
        norvex::VQException(std::string("VQ_TEST_SIM_PCIE_FREEZE_AFTER_MS is not a count of ms: '") + freeze + "'."));
  }
  return std::make_shared<FreezingPCIeDriver>(config, description, std::chrono::milliseconds(ms));
}

// One driver for the whole process: every router made searches the same device.
norvex::DeviceLayerFactory simulatedPCIeLayer(const std::string& serialText) {
  norvex::test::SimQMBConfig config;
  config.serial = singleSerial(serialText);
  // A Vosmer lock-in has four demodulators.
  config.demodMask = 0x000F;
  auto driver = simulatedPCIeDriver(config);

  return [driver]() {
    norvex::DeviceLayer layer;
    layer.discovery.pcie = [driver]() -> std::shared_ptr<norvex::DeviceListBase> {
      return std::make_shared<norvex::DeviceList_PCIE>(driver);
    };
    layer.discovery.listener = norvex::DeviceListener::create;
    layer.workers = [](norvex::exception::ExceptionCarrier& carrier,
                       std::shared_ptr<norvex::DeviceID> device) -> norvex::vqAsyncServer::DeviceImplPtr {
      return std::make_shared<norvex::impl::vqAsyncDeviceImpl>("Device", carrier, std::move(device));
    };
    return layer;
  };
}

bool installFakeDevices() {
  const char* serials = setting("VQ_TEST_FAKE_DEVICES");
  const char* kt7 = setting("VQ_TEST_SIM_KT7");
  const char* pcie = setting("VQ_TEST_SIM_PCIE");
  const int chosen = (serials != nullptr) + (kt7 != nullptr) + (pcie != nullptr);
  if (chosen == 0) return false;
  try {
    if (chosen > 1) {
      VQ_THROW(norvex::VQException("VQ_TEST_FAKE_DEVICES, VQ_TEST_SIM_KT7 and VQ_TEST_SIM_PCIE exclude each other."));
    }
    if (pcie != nullptr) {
      norvex::impl::replaceDeviceLayer(simulatedPCIeLayer(pcie));
      return true;
    }
    if (kt7 != nullptr) {
      norvex::impl::replaceDeviceLayer(simulatedKT7Layer(kt7));
      return true;
    }
    const norvex::test::FakeDeviceLayer layer(norvex::test::parseFakeDeviceSerials(serials),
                                              norvex::test::stubDeviceSettings());
    norvex::impl::replaceDeviceLayer(layer);
  } catch (const std::exception& e) {
    std::cerr << "Fake device layer: " << e.what() << std::endl;
    std::exit(2);
  }
  return true;
}

const bool fakeDevicesInstalled = installFakeDevices();

}  // namespace
