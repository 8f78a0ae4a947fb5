// Saving and restoring the instrument's settings, and where a settings file
// is looked up.

#include "Device.hpp"

#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "Settings.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <filesystem>
#include <iomanip>
#include <set>

namespace norvex {

void Device::saveSettings(boost::property_tree::ptree& settings) {
  // The header needs no server, and a device never detected stops the save here.
  deviceOptionsToPTree(settings, std::set<std::string>(), deviceType(), deviceSerial());
  try {
    VQLOG(status) << "  *** Connecting to " << host_i << ":" << port_i << " for retreiving settings";
    DAQConnection connection(host_i, port_i, VQ_API_VERSION_1);
    connection.connect();
    DAQNodeTree nodes;
    VQLOG(status) << "  *** Getting data of /" << serial_i;
    readDeviceSettings(connection, nodes, serial_i);
    deviceSettingsToPtree(settings, nodes, serial_i);
  } catch (const VQAPIException& e) {
    VQLOG(warning) << "Error '" << e.what()
                   << "' during retreiving device settings - ignored, saved device settings may be incomplete.";
  }
}

void Device::loadSettings(const boost::property_tree::ptree& settings, int /*format*/) {
  static const char* const kRestoreError =
      "Error restoring device settings - ignored, device settings may be restored partially. ";
  try {
    DAQConnection connection(host_i, port_i, VQ_API_VERSION_1);
    connection.connect();
    const std::string serial = deviceSerial();
    settingsToDevice(connection, boost::optional<const SettingsTree&>(settings), serial);
  } catch (const VQAPIException& e) {
    VQLOG(warning) << kRestoreError << e.getInfo();
  } catch (const std::exception& e) {
    VQLOG(error) << kRestoreError << e.what();
  }
}

std::string findSettingsFile(const WebServerProperties& properties, const std::string& name) {
  std::string userFile = appendPath(properties.settingFolder, name);
  std::error_code ignored;
  if (std::filesystem::exists(userFile, ignored)) return userFile;
  std::string factoryFile = appendPath(properties.htmlFolder, name);
  VQLOG(status) << "User settings file " << std::quoted(userFile, '"', '&')
                << " not found. Will load factory default settings from " << std::quoted(factoryFile, '"', '&') << ".";
  return factoryFile;
}

}  // namespace norvex
