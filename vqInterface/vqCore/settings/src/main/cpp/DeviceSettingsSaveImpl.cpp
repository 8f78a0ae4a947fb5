#include "DeviceSettingsSave.hpp"

#include "Settings.hpp"
#include "VQAPIException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/locks.hpp>

namespace norvex {

const std::string DeviceSettingsSave::READ_AND_SAVE_SETTINGS = "save";
const std::string DeviceSettingsSave::LOAD_AND_WRITE_SETTINGS = "load";
const std::string DeviceSettingsSave::READ_SETTINGS_ONLY = "read";
const std::string DeviceSettingsSave::READ_NONE = "read_none";
const std::string DeviceSettingsSave::LOAD_NONE = "load_none";

DeviceSettingsSave::DeviceSettingsSave(exception::ExceptionCarrier& carrier, const std::string& host, unsigned int port,
                                       VQAPIVersion_enum level, std::uint64_t)
    : DAQModule(std::make_shared<impl::DeviceSettingsSaveImpl>("devicesettings", carrier, host, port, level)) {}

std::shared_ptr<DAQBase> makeDeviceSettings(const ModuleArgs& args) {
  return std::make_shared<DeviceSettingsSave>(*args.carrier, args.host, args.port, args.level,
                                              std::uint64_t(args.timeout < 0 ? 0 : args.timeout));
}

namespace impl {

namespace fs = boost::filesystem;
using Lock = boost::unique_lock<boost::mutex>;

namespace {
constexpr std::int64_t kSettingsRevision = 28929;
// The longest an idle module sleeps: a command or a stop wakes it at once;
// an owner that let go without a stop is seen after at most this long.
constexpr boost::chrono::milliseconds kIdleWait{250};
}  // namespace

DeviceSettingsSaveImpl::DeviceSettingsSaveImpl(const std::string& name, exception::ExceptionCarrier& carrier,
                                               const std::string& host, unsigned int port, VQAPIVersion_enum level)
    : DAQBaseImpl(name, carrier, host, port, level, std::string()),
      defaultFolder_i(VQFolder::webServerFolder() + "/setting"),
      device_p(std::make_shared<ModuleParamString>("device", "")),
      finished_p(std::make_shared<ModuleParamInt>("finished", finished_i.load())),
      path_p(std::make_shared<ModuleParamString>("path", defaultFolder_i)),
      filename_p(std::make_shared<ModuleParamString>("filename", "settings")),
      command_p(std::make_shared<ModuleParamString>("command", "")),
      throwOnError_p(std::make_shared<ModuleParamInt>("throwonerror", 1)),
      errorText_p(std::make_shared<ModuleParamString>("errortext", "")) {
  for (const ModuleParamPtr& param :
       std::vector<ModuleParamPtr>{device_p, finished_p, path_p, filename_p, command_p, throwOnError_p, errorText_p}) {
    registerParam(param);
  }
}

void DeviceSettingsSaveImpl::pre() { setPriority(normal); }

void DeviceSettingsSaveImpl::execute() {
  Lock lock(paramMutex_i);
  if (device_p->value().empty()) {
    VQ_THROW(
        VQAPIException("Device has not been set. The parameter 'devicesettings/device' must be set to a "
                       "device ID in order for the device settings module to work"));
  }
  finished_i = false;
  finished_p->set(std::int64_t(0));
  // The thread sleeps until a command comes.
  paramCondition_i.notify_all();
}

void DeviceSettingsSaveImpl::stop() {
  DAQBaseImpl::stop();
  // Taken once: the thread has either not yet looked at the stop, or waits
  // and hears this.
  { const Lock lock(paramMutex_i); }
  paramCondition_i.notify_all();
}

void DeviceSettingsSaveImpl::run() {
  Command command;
  {
    Lock lock(paramMutex_i);
    if (finished_i) {
      if (finishRequested_i) {
        lock.unlock();
        markFinished();
        return;
      }
      // Waiting for a command: execute() or a stop wakes the thread, which
      // reads the command's parameters then; idle, it costs no wake-ups.
      const auto deadline = boost::chrono::steady_clock::now() + kIdleWait;
      while (finished_i && !finishRequested_i && loopRunning()) {
        if (paramCondition_i.wait_until(lock, deadline) == boost::cv_status::timeout) break;
      }
      return;
    }
    // Node paths and settings keys are lower case.
    device_i = boost::algorithm::to_lower_copy(device_p->value());
    command.name = command_p->value();
    command.folder = path_p->value();
    command.fileName = filename_p->value();
    command.file = (fs::path(command.folder) / (command.fileName + ".xml")).string();
    throwOnError_i = throwOnError_p->value() != 0;
  }
  try {
    if (command.name == DeviceSettingsSave::READ_SETTINGS_ONLY) {
      runRead();
    } else if (command.name == DeviceSettingsSave::READ_AND_SAVE_SETTINGS) {
      runSave(command);
    } else if (command.name == DeviceSettingsSave::LOAD_AND_WRITE_SETTINGS) {
      runLoad(command);
    } else if (command.name != DeviceSettingsSave::READ_NONE && command.name != DeviceSettingsSave::LOAD_NONE) {
      // The two no-op commands are done at once: a session's start waits
      // for "load_none" to finish before its tabs are built.
      steadySleep(100);
    }
  } catch (...) {
    complete();
    throw;
  }
  complete();
  steadySleep(10);
}

void DeviceSettingsSaveImpl::complete() {
  {
    Lock lock(paramMutex_i);
    ++finishedCount_i;
    finished_i = true;
    finished_p->set(std::int64_t(1));
  }
  // A finish waiting for the command returns now.
  paramCondition_i.notify_all();
}

// ---- Commands

void DeviceSettingsSaveImpl::runRead() {
  try {
    VQLOG(status) << "  *** Getting device settings of /" << device_i;
    readDeviceSettings(connection_i, settingsTree_i, device_i);
    setErrorText("");
  } catch (const VQException& e) {
    reportError("Error during device settings read-out", e);
  }
}

std::string DeviceSettingsSaveImpl::checkedFile(const Command& command) {
  if (!isPlainName(command.fileName)) {
    VQ_THROW(VQAPIException("The file name \"" + command.fileName + "\" is not a plain file name."));
  }
  if (command.folder == defaultFolder_i) return command.file;
  Lock lock(paramMutex_i);
  return (insideDataRoot(command.folder) / (command.fileName + ".xml")).string();
}

void DeviceSettingsSaveImpl::runSave(const Command& command) {
  try {
    const std::string file = checkedFile(command);
    // A fresh home has no settings folder yet: the default one is made at
    // the first save. A folder the user named must exist already.
    if (command.folder == defaultFolder_i) fs::create_directories(command.folder);
    readDeviceSettings(connection_i, settingsTree_i, device_i);
    SettingsTree tree;
    loadXmlFile(tree, file);
    boost::optional<SettingsTree&> element = getSettingsNode(tree, deviceSettingsTag);
    if (!element) {
      if (getSettingsFormat(tree) == 0) {
        reportError("Settings file " + command.file + " is an old format file containing only ui settings.");
        return;
      }
      if (auto root = getRootSettingsNode(tree)) {
        element = root->add_child(deviceSettingsTag, SettingsTree());
      } else {
        element = makeSettingsPtree(tree, kSettingsRevision).add_child(deviceSettingsTag, SettingsTree());
      }
    }
    const std::string deviceType = getDeviceType(connection_i, device_i);
    deviceOptionsToPTree(*element, getDeviceOptions(connection_i, device_i), deviceType, device_i);
    deviceSettingsToPtree(*element, settingsTree_i, device_i);
    ptreeToFile(tree, file);
    setErrorText("");
  } catch (const VQException& e) {
    reportError("Error during saving of settings", e);
  } catch (const std::exception& e) {
    reportError("Error saving settings", e);
  }
}

void DeviceSettingsSaveImpl::runLoad(const Command& command) {
  try {
    const std::string file = checkedFile(command);
    boost::system::error_code error;
    if (!fs::exists(file, error)) {
      reportError("Settings file " + command.file + " does not exist.", VQ_RESULT_FILE);
      return;
    }
    SettingsTree tree;
    std::string problem;
    if (!readSettingsFile(tree, file, problem)) {
      VQLOG(warning) << "Settings file " << file << " refused: " << problem << ".";
      reportError("Settings file " + command.file + " is not a valid settings file.");
      return;
    }
    const boost::optional<const SettingsTree&> element = getSettingsNodeConst(tree, deviceSettingsTag);
    if (!element) {
      reportError("Settings file " + command.file + " does not contain device settings.");
      return;
    }
    settingsToDevice(connection_i, element, device_i);
    setErrorText("");
  } catch (const VQException& e) {
    reportError("Error during loading of settings", e);
  } catch (const std::exception& e) {
    reportError("Error loading settings", e);
  }
}

// ---- Errors

void DeviceSettingsSaveImpl::setErrorText(const std::string& text) {
  Lock lock(paramMutex_i);
  errorText_p->setText(text);
}

void DeviceSettingsSaveImpl::reportError(const std::string& message, std::uint64_t code) {
  setErrorText(message);
  if (throwOnError_i) VQ_THROW(VQAPIException::withStatus(code, message));
  VQLOG(error) << message;
}

void DeviceSettingsSaveImpl::reportError(const std::string& headline, const std::exception& e) {
  const auto* vq = dynamic_cast<const VQException*>(&e);
  const std::string message = headline + ": " + (vq != nullptr ? vq->getInfo() : std::string(e.what()));
  // The page then tells which data server is missing; the next command
  // finds it again once it is back.
  setErrorText(noteLostConnection(e) ? headline + ": " + awayText(e.what()) : headline + ".");
  // A file that is not there keeps its code (a FileNotFoundError in Python).
  const auto* api = dynamic_cast<const VQAPIException*>(&e);
  const std::uint64_t code = api != nullptr && api->status() == VQ_RESULT_FILE ? api->status() : 0;
  if (throwOnError_i) VQ_THROW(VQAPIException::withStatus(code, message));
  VQLOG(error) << message;
}

// ---- Reads

void DeviceSettingsSaveImpl::readSpecifics(DAQNodeTree& tree) {
  // The module thread uses the settings only while a command runs, which
  // needs finished_i false, which only execute under this lock sets.
  Lock lock(paramMutex_i);
  if (!finished_i) return;
  tree.clear();
  if (!readCopy_i) {
    tree.swap(settingsTree_i);
    return;
  }
  settingsTree_i.copyTo(tree);
}

const PropertyValue& DeviceSettingsSaveImpl::getProperty(const std::string&, const std::string&) const {
  VQ_THROW(VQAPIException("DeviceSettingsSaveImpl contains no properties."));
}

}  // namespace impl
}  // namespace norvex
