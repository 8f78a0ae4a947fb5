#pragma once
// The device settings module: "save" writes a device's settings nodes into a
// settings file, "load" writes such a file back into the device, "read"
// hands the settings nodes to the next read. Set device, path, filename and
// command, call execute, wait for `finished`; `errortext` holds the headline
// of the last error, and with `throwonerror` the error also ends the module
// thread and reaches the client.

#include "DAQBaseImpl.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace norvex {
namespace impl {

class DeviceSettingsSaveImpl : public DAQBaseImpl {
public:
  DeviceSettingsSaveImpl(const std::string& name, exception::ExceptionCarrier& carrier, const std::string& host,
                         unsigned int port, VQAPIVersion_enum level);

  void pre() override;
  void run() override;
  void execute() override;
  // Also wakes the idle thread, which then sees the stop.
  void stop() override;
  void trigger() override {}
  bool getTimeStamp(std::uint64_t& timestamp) override { return getTimeStampImpl(timestamp, finishedCount_i); }
  void setWaveProperties(const std::string&, const std::vector<vqWaveProperty>&) override {}
  void readSpecifics(DAQNodeTree& tree) override;
  double progress() const { return 0.0; }
  std::vector<std::string> listSignals(const std::string&) const override { return {}; }
  const PropertyValue& getProperty(const std::string& signal, const std::string& property) const override;

  const std::string& defaultFolder() const { return defaultFolder_i; }

private:
  struct Command {
    std::string name;
    std::string folder;
    std::string fileName;
    std::string file;
  };
  void runRead();
  void runSave(const Command& command);
  void runLoad(const Command& command);
  // The settings file of the command, refused unless its name is plain and,
  // with a data root, its folder lies inside it.
  std::string checkedFile(const Command& command);
  void complete();
  void setErrorText(const std::string& text);
  // Reports one of the file messages, or a headline with an exception's details.
  // `code`: the C API result code of the error raised (0, the general one).
  void reportError(const std::string& message, std::uint64_t code = 0);
  void reportError(const std::string& headline, const std::exception& e);

  std::string device_i;
  DAQNodeTree settingsTree_i;
  std::string defaultFolder_i;
  std::shared_ptr<ModuleParamString> device_p;
  std::shared_ptr<ModuleParamInt> finished_p;
  std::shared_ptr<ModuleParamString> path_p;
  std::shared_ptr<ModuleParamString> filename_p;
  std::shared_ptr<ModuleParamString> command_p;
  std::shared_ptr<ModuleParamInt> throwOnError_p;
  std::shared_ptr<ModuleParamString> errorText_p;
  std::atomic<std::uint64_t> finishedCount_i{0};
  bool throwOnError_i = true;
};

}  // namespace impl
}  // namespace norvex
