#pragma once
// A device identifier with a chosen family, interface and host, and a model
// made for it that has taken over a self-description as a device worker
// does when it connects.

#include "DeviceBase.hpp"
#include "DeviceID.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

class ModelTestDeviceID : public DeviceID {
public:
  ModelTestDeviceID(std::uint16_t family, std::uint16_t interfaceType, const std::string& host = std::string())
      : DeviceID(DeviceUID{interfaceType, family, 1}) {
    DeviceInfo info;
    info.host = host;
    setDeviceInfo(info);
  }
  std::shared_ptr<IODeviceBase> createIO() override { return nullptr; }
};

// A model for a device of the family with the serial set as the worker sets it.
inline std::shared_ptr<DeviceBase> makeModel(std::uint32_t serial = 2001, std::uint16_t family = FAMILY_QMB,
                                             std::uint16_t interfaceType = INTERFACE_1GBE,
                                             const std::string& host = std::string()) {
  auto model = DeviceBase::create(std::make_shared<ModelTestDeviceID>(family, interfaceType, host));
  model->serial_i = serial;
  model->serialText_i = "dev" + std::to_string(serial);
  return model;
}

// The same, after parsing the description.
inline std::shared_ptr<DeviceBase> parsedModel(const std::vector<std::uint8_t>& description,
                                               std::uint32_t serial = 2001) {
  auto model = makeModel(serial);
  model->parseFeatureList(description);
  return model;
}

}  // namespace test
}  // namespace norvex
