#pragma once
// A device listener over three scripted lists (USB, Ethernet, PCIe) with
// real request queues. Built with an update period of 0, so that every
// run() step the test calls is one update pass.

#include "DataServerProperties.hpp"
#include "DeviceListener.hpp"
#include "DeviceRequestQueues.hpp"
#include "ExceptionCarrier.hpp"
#include "ScriptedDeviceListener.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace listenertest {

struct ListenerRig {
  exception::ExceptionCarrier carrier;
  DataServerProperties options;
  DeviceRequestQueues queues;
  std::shared_ptr<test::ScriptedDeviceList> usb = std::make_shared<test::ScriptedDeviceList>(1, 2);
  std::shared_ptr<test::ScriptedDeviceList> ethernet = std::make_shared<test::ScriptedDeviceList>(6, 2);
  std::shared_ptr<test::ScriptedDeviceList> pcie = std::make_shared<test::ScriptedDeviceList>(8, 4);
  std::shared_ptr<DeviceListener> listener;

  explicit ListenerRig(const std::string& deviceSerial = "", bool autoConnect = false,
                       std::chrono::milliseconds period = std::chrono::milliseconds(0)) {
    options.interfaces_i = 0xF;
    options.autoConnect_i = autoConnect;
    listener = std::make_shared<DeviceListener>(carrier, &options, &queues, deviceSerial,
                                                std::vector<std::shared_ptr<DeviceListBase>>{usb, ethernet, pcie},
                                                period);
  }

  // The list that serves the interface code.
  test::ScriptedDeviceList& listFor(std::uint32_t interfaceCode) {
    if (interfaceCode == 1) return *usb;
    if (interfaceCode == 8) return *pcie;
    return *ethernet;
  }

  // A free, ready device on one interface; `change` adjusts its record.
  std::shared_ptr<DeviceID> show(std::uint32_t serial, std::uint32_t interfaceCode,
                                 const std::function<void(DeviceInfo&)>& change = nullptr) {
    DeviceInfo info = test::freeDeviceInfo(serial, interfaceCode);
    if (change) change(info);
    const std::uint16_t family = interfaceCode == 8 ? 4 : 2;
    auto device = std::make_shared<test::ScriptedDeviceID>(
        DeviceUID{static_cast<std::uint16_t>(interfaceCode), family, serial}, info);
    listFor(interfaceCode).add(device);
    return device;
  }

  void hide(std::uint32_t serial, std::uint32_t interfaceCode) {
    const std::uint16_t family = interfaceCode == 8 ? 4 : 2;
    listFor(interfaceCode).remove(DeviceUID{static_cast<std::uint16_t>(interfaceCode), family, serial});
  }

  void pass() { listener->run(); }

  // The queued connect requests as "DEV<serial>@<interface of the key>".
  std::vector<std::string> takeConnects() {
    std::vector<std::string> taken;
    while (const auto device = queues.popConnect()) {
      taken.push_back("DEV" + std::to_string(device->getSerial()) + "@" +
                      std::to_string(device->getUID().interfaceType));
    }
    return taken;
  }

  std::vector<std::string> takeDisconnects() {
    std::vector<std::string> taken;
    std::string serial;
    while (queues.popDisconnect(serial)) taken.push_back(serial);
    return taken;
  }
};

}  // namespace listenertest
}  // namespace norvex
