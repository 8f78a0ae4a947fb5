#pragma once
// The device settings module's public face and its command texts.

#include "DAQBase.hpp"
#include "DeviceSettingsSaveImpl.hpp"
#include "ModuleSeams.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class DeviceSettingsSave : public DAQModule<impl::DeviceSettingsSaveImpl> {
public:
  static const std::string READ_AND_SAVE_SETTINGS;
  static const std::string LOAD_AND_WRITE_SETTINGS;
  static const std::string READ_SETTINGS_ONLY;
  static const std::string READ_NONE;
  static const std::string LOAD_NONE;

  // The time-out is taken for the callers' sake; the module does not use it.
  DeviceSettingsSave(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                     VQAPIVersion_enum level, std::uint64_t timeout);
  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}
};

std::shared_ptr<DAQBase> makeDeviceSettings(const ModuleArgs& args);

}  // namespace norvex
