#pragma once
// The instrument of one browser session: what it is (type, family, clock
// base, interface) and which units it has, one capability table per unit
// kind, learnt once from the data server through the session's connection.
// Until detection succeeded the accessors refuse to answer for a chosen
// device; with none chosen they answer from empty tables.

#include "Serializable.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class DAQConnection;
class Device;
class SessionContext;
class UnitCalculator;
struct WebServerProperties;

// Capability keys of the units.
namespace capability {
extern const char* const fulldemod;
extern const char* const adcselect;
extern const char* const oscselect;
extern const char* const extrefchannel;
extern const char* const iochannel;
extern const char* const moddemod;
extern const char* const extrefdemod;
extern const char* const sigoutdemod;
}  // namespace capability

// Hardware features of the device as a whole.
extern const char* const kHardwareFeatureIP;
extern const char* const kHardwareFeatureDiffOut;

class FeatureCaps {
public:
  // VQAPIException "Capability not defined." for a missing key.
  std::uint64_t getCap(const std::string& key) const;
  void setCap(const std::string& key, std::uint64_t value) { caps_i[key] = value; }
  bool hasCap(const std::string& key) const { return caps_i.count(key) != 0; }
  void eraseCap(const std::string& key) { caps_i.erase(key); }
  const std::map<std::string, std::uint64_t>& caps() const { return caps_i; }

private:
  std::map<std::string, std::uint64_t> caps_i;
};

using FeatureCapsList = std::vector<FeatureCaps>;
using FeatureCapsRange_t = std::pair<FeatureCapsList::const_iterator, FeatureCapsList::const_iterator>;

enum Feature_enum : std::uint32_t {
  FEATURE_DEMODS = 0,
  FEATURE_FULLDEMODS,
  FEATURE_EXTREFS,
  FEATURE_OSCS,
  FEATURE_PLLS,
  FEATURE_AWGS,
  FEATURE_PIDS,
  FEATURE_SIGINS,
  FEATURE_CURRINS,
  FEATURE_SIGOUTS,
  FEATURE_AMPLITUDES,
  FEATURE_AUXINS,
  FEATURE_AUXOUTS,
  FEATURE_MODS,
  FEATURE_BOXCARS,
  FEATURE_PWAINPUTS,
  FEATURE_PWAOUTPUTS,
  FEATURE_AUCARTS,
  FEATURE_AUPOLARS,
  FEATURE_TRIGGERS,
  FEATURE_DIOS,
  FEATURE_PRESETS,
};

// VQAPIException "Unknown device feature." (and an error log line) for a
// name no kind has.
Feature_enum getFeatureEnum(const std::string& name);

// The user's copy of a settings file when there is one, else the factory
// copy among the web resources (logged; not checked for existence).
std::string findSettingsFile(const WebServerProperties& properties, const std::string& name);

// What one value of an input selector (a demodulator's, a boxcar's, a
// pulse-width analyser's, a scope channel's) addresses: entry v of
// inputSources() is the unit that value v selects.
struct InputSource {
  Feature_enum kind;
  std::size_t index;
};
// Signal inputs, current inputs, two trigger inputs where the device has
// more than one, aux outputs, aux inputs and one more, demodulator 3 with
// more than two demodulators, demodulator 7 with more than six.
std::vector<InputSource> inputSources(const Device& device);

// Device family codes.
constexpr std::uint64_t kFamilyKT7 = 1;
constexpr std::uint64_t kFamilyQMB = 2;
constexpr std::uint64_t kFamilyWX = 4;

class Device : public Serializable {
public:
  // Without a session (option lists, tests below the page): no unit
  // calculator.
  Device() = default;
  // The session's device, with a new unit calculator for the session.
  explicit Device(SessionContext& context);
  ~Device() override = default;
  Device(const Device&) = default;
  Device& operator=(const Device&) = default;

  // Reads the instrument's description and fills every table, then binds
  // the unit calculator. Runs once on a fresh Device; failures are the
  // connection's VQAPIException or the texts of the consecutiveness rules,
  // and leave the device undetected. The node listing is read once per
  // device of a data server and shared by the later detections in the
  // process while the device's clock, type and top branches (read each time,
  // as the active interface) are as they were: a data server started again
  // may serve the device with other nodes.
  void detectFeatures(DAQConnection& connection, const std::string& serial);
  // Forgets what detectFeatures kept of the devices of the data server at
  // `host`:`port`: one started again there may serve other devices.
  static void forgetDescriptions(const std::string& host, unsigned int port);
  bool featuresDetected() const { return featuresDetected_i; }

  // Logs and throws "Missing device features." for a chosen device not yet
  // detected; nothing without a device.
  void reportMissingFeatures() const;

  std::string deviceSerial() const;
  std::string deviceType() const;
  double timeBase() const;
  std::string activeInterface() const;
  std::uint64_t familyCode() const { return family_i; }
  // "QMB", "WXLI" or empty, by the type's first letters.
  std::string deviceFamily() const;
  bool hasHardwareFeature(const std::string& name) const;
  const std::string& serverHost() const { return host_i; }
  std::uint32_t serverPort() const { return port_i; }

  FeatureCapsRange_t getFeatureCaps(const std::string& kind) const;
  // Sets the page macros of this device in `macros`, overwriting: "tab",
  // "device", the amplitude indices of the first two signal outputs and a
  // kind + "Count" and kind + "Count1" for each unit kind a page counts.
  void fillPageMacros(std::map<std::string, std::string>& macros, const std::string& tab) const;
  std::size_t featureCount(Feature_enum feature) const;
  bool demodHasFeature(const std::string& key, std::size_t index) const;
  std::size_t demodGetFeature(const std::string& key, std::size_t index) const;
  std::size_t modGetFeature(const std::string& key, std::size_t index) const;
  std::size_t extRefGetFeature(const std::string& key, std::size_t index) const;

  // Null for a Device made without a session.
  const std::shared_ptr<UnitCalculator>& unitCalculator() const { return unitCalculator_i; }

  // The instrument's part of a settings document, over a connection of
  // their own to the session's data server (API level 1), so that a long
  // transfer leaves the session's stream alone. The instrument never makes
  // them fail: what went wrong is logged and the caller's save or load goes
  // on with what was done. Saving a chosen device not yet detected throws
  // "Missing device features." from the header.
  void saveSettings(boost::property_tree::ptree& settings) override;
  void loadSettings(const boost::property_tree::ptree& settings, int format) override;

private:
  enum Table : std::size_t {
    DEMODS,
    OSCS,
    PLLS,
    AWGS,
    PIDS,
    MODS,
    EXTREFS,
    BOXCARS,
    PWAINPUTS,
    PWAOUTPUTS,
    SIGINS,
    CURRINS,
    SIGOUTS,
    AUXINS,
    AUXOUTS,
    AUCARTS,
    AUPOLARS,
    TRIGGERS,
    PRESETS,
    TABLE_COUNT
  };
  void countUnits(const std::vector<std::string>& listing);
  void applyFamilyRules();
  std::size_t countWith(const FeatureCapsList& table, const char* key) const;
  FeatureCapsRange_t runWith(const FeatureCapsList& table, const char* key) const;

  bool featuresDetected_i = false;
  std::string serial_i;
  double timeBase_i = 1.0 / 210e6;
  std::string type_i;
  std::string interface_i;
  std::uint64_t family_i = 0;
  std::set<std::string> hardwareFeatures_i;
  std::string host_i = "127.0.0.1";
  std::uint32_t port_i = 8005;
  FeatureCapsList tables_i[TABLE_COUNT];
  std::shared_ptr<UnitCalculator> unitCalculator_i;
};

}  // namespace norvex
