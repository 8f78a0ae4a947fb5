#pragma once
// Device settings files: one XML document (format 4) holding the values of
// every settings node of a device with its type, identifier and options,
// beside the web server's own sections in the same `settings` element.
// Node /dev1234/demods/0/rate is kept as nodes.demods.ch0.rate.

#include "DAQConnection.hpp"
#include "DAQNode.hpp"

#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/regex.hpp>

#include <cstdint>
#include <set>
#include <string>

namespace norvex {

using SettingsTree = boost::property_tree::ptree;

extern const char* const settingsTag;
extern const char* const deviceSettingsTag;

// Files larger than this, or nested deeper, are refused before parsing: the
// parser recurses once per level.
constexpr std::uint64_t kMaxSettingsFileBytes = 4u << 20;
constexpr unsigned kMaxSettingsDepth = 32;

void readDeviceSettings(DAQConnection& connection, DAQNodeTree& tree, const std::string& device);
std::string getDeviceType(DAQConnection& connection, const std::string& device);
// A device whose tree has no options node has none (logged as a warning).
std::set<std::string> getDeviceOptions(DAQConnection& connection, const std::string& device);

// Adds a `settings` element (format 4) with its head; returns it.
SettingsTree& makeSettingsPtree(SettingsTree& tree, std::int64_t revision);
void deviceOptionsToPTree(SettingsTree& element, const std::set<std::string>& options, const std::string& deviceType,
                          const std::string& device);
void deviceSettingsToPtree(SettingsTree& element, const DAQNodeTree& nodes, const std::string& device);
// The key below `nodes` of a node path ("demods.ch0.rate").
std::string settingsKey(const std::string& path, const std::string& device);

// Replaces the file only once the whole document is written; VQException
// "Unable to write to file <file>" otherwise, the old file kept.
void ptreeToFile(const SettingsTree& tree, const std::string& file);
// Parses the file within the limits above; false with the reason when it is
// not one XML document within them (the tree is then unchanged).
bool readSettingsFile(SettingsTree& tree, const std::string& file, std::string& problem);
// Before a save: takes in an existing file; a failure is logged and ignored.
void loadXmlFile(SettingsTree& tree, const std::string& file);

boost::optional<SettingsTree&> getRootSettingsNode(SettingsTree& tree);
boost::optional<SettingsTree&> getSettingsNode(SettingsTree& tree, const std::string& name);
boost::optional<const SettingsTree&> getSettingsNodeConst(const SettingsTree& tree, const std::string& name);
// 1 for an empty document, 0 for one without a `settings` element, else its
// format (1 when absent or not a number).
int getSettingsFormat(const SettingsTree& tree);

// Writes the values of the file into the device's settings nodes. The whole
// element is checked first (options, nodes, every value), so a file the load
// refuses changes nothing on the device.
void settingsToDevice(DAQConnection& connection, const boost::optional<const SettingsTree&>& element,
                      const std::string& device);

// Whole-path, case-insensitive match.
class NodeFinder {
public:
  explicit NodeFinder(const std::string& expression)
      : pattern_i(expression, boost::regex::perl | boost::regex::icase) {}
  bool operator()(const std::string& path) const { return boost::regex_match(path, pattern_i); }

private:
  boost::regex pattern_i;
};

// Sleeps on the steady clock for `milliseconds`.
void steadySleep(std::uint64_t milliseconds);

}  // namespace norvex
