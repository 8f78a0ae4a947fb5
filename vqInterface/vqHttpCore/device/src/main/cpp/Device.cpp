/*
 * Reads a device's clock, type and node listing over a connection and turns them into one table of
 * capabilities per kind of unit, from which the accessors answer. Detection counts the units first
 * and then adds the relations fixed by the device family, which need those counts. Listings are
 * shared by the whole process in a cache under a mutex, keyed by server and serial. Between the
 * serial being set and the end of detection, the checked accessors throw.
 */
#include "Device.hpp"

#include "DAQConnection.hpp"
#include "UnitCalculator.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/regex.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>

namespace norvex {

namespace capability {
// Keys of the values held in a FeatureCaps. Whether a key is present carries meaning of its own:
// hasCap tests it, and getCap throws without it.
const char* const fulldemod = "fulldemod";
const char* const adcselect = "adcselect";
const char* const oscselect = "oscselect";
const char* const extrefchannel = "extrefchannel";
const char* const iochannel = "iochannel";
const char* const moddemod = "moddemod";
const char* const extrefdemod = "extrefdemod";
const char* const sigoutdemod = "sigoutdemod";
}  // namespace capability

const char* const kHardwareFeatureIP = "IP";
const char* const kHardwareFeatureDiffOut = "DIFFOUT";

namespace {

// The map is built at the first call, and the language makes that initialisation safe between
// threads.
const std::map<std::string, Feature_enum>& featureNames() {
  static const std::map<std::string, Feature_enum> names{
      {"demods", FEATURE_DEMODS},
      {"fulldemods", FEATURE_FULLDEMODS},
      {"extrefs", FEATURE_EXTREFS},
      {"oscs", FEATURE_OSCS},
      {"plls", FEATURE_PLLS},
      {"awgs", FEATURE_AWGS},
      {"pids", FEATURE_PIDS},
      {"sigins", FEATURE_SIGINS},
      {"currins", FEATURE_CURRINS},
      {"sigouts", FEATURE_SIGOUTS},
      {"amplitudes", FEATURE_AMPLITUDES},
      {"auxins", FEATURE_AUXINS},
      {"auxouts", FEATURE_AUXOUTS},
      {"mods", FEATURE_MODS},
      {"boxcars", FEATURE_BOXCARS},
      {"pwainputs", FEATURE_PWAINPUTS},
      {"pwaoutputs", FEATURE_PWAOUTPUTS},
      {"aucarts", FEATURE_AUCARTS},
      {"aupolars", FEATURE_AUPOLARS},
      {"triggers", FEATURE_TRIGGERS},
      {"dios", FEATURE_DIOS},
      {"presets", FEATURE_PRESETS},
  };
  return names;
}

// Searching backwards from position 0 compares at the start alone, without scanning the rest of
// the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Every character that is not a letter or a digit is taken literally.
std::string quoteForRegex(const std::string& text) {
  std::string quoted;
  for (const char ch : text) {
    // Letters and digits must stay bare, because a backslash before one can have a meaning of its
    // own, as in \d. For example, "a-1" becomes "a\-1".
    if (!std::isalnum(static_cast<unsigned char>(ch))) quoted += '\\';
    quoted += ch;
  }
  return quoted;
}

// Every unit rule's path ends in a unit index or in one of these names, in
// any case: a path that ends otherwise (most of a device's tree) need not
// meet the rules' patterns at all.
bool mayNameAUnit(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // A path ending in a slash leaves nothing to test, and all_of would call an empty name all
  // digits.
  if (last.empty()) return false;
  // The cast matters: isdigit is undefined for a negative char, which a byte above 127 is where
  // char is signed.
  if (std::all_of(last.begin(), last.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; })) {
    return true;
  }
  for (const char* name : {"adcselect", "oscselect", "setpoint"}) {
    if (boost::algorithm::iequals(last, name)) return true;
  }
  return false;
}

// The bytes are taken exactly as received; nothing is trimmed before the text is compared or
// stored.
std::string textOf(DAQConnection& connection, const std::string& path) {
  std::vector<std::uint8_t> bytes;
  connection.getByte(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// What a device says of itself that stays while its data server runs: every
// session of the web server on that device shares one reading, since the
// listing of a large device takes long. Nothing tells one run of a data
// server from the next on its port, and one started again may serve its
// device with other nodes (an option installed) or another device under the
// name: each detection reads the clock, the type and the device's top
// branches (a short listing) and takes the kept listing only when they are
// as it was read with.
struct DeviceDescription {
  double clock = 0;
  std::string type;
  std::vector<std::string> branches;
  std::vector<std::string> listing;

  // The listing is left out of the comparison, since this answer decides whether it has to be read
  // at all. The clock is compared exactly, being the same reading repeated and not a computed
  // value.
  bool sameDevice(const DeviceDescription& other) const {
    return clock == other.clock && type == other.type && branches == other.branches;
  }
};

// Hold the mutex for each access to the map. Its keys have the form host:port/serial, so the
// devices of one server lie next to each other in its order.
struct DescriptionCache {
  std::mutex mutex;
  std::map<std::string, DeviceDescription> byDevice;
};

// One instance lives as long as the process and serves each Device object.
DescriptionCache& descriptions() {
  static DescriptionCache cache;
  return cache;
}

// The closing slash ends the port: without it the key for port 80 would also be a prefix of the
// keys for port 8004.
std::string serverKey(const std::string& host, unsigned int port) { return host + ":" + std::to_string(port) + "/"; }

}  // namespace

void Device::forgetDescriptions(const std::string& host, unsigned int port) {
  DescriptionCache& cache = descriptions();
  const std::lock_guard<std::mutex> lock(cache.mutex);
  const std::string key = serverKey(host, port);
  // The map is ordered, so the entries with this prefix form one run that starts here. The loop
  // goes on from the iterator that erase returns, as the erased one is no longer valid.
  auto it = cache.byDevice.lower_bound(key);
  while (it != cache.byDevice.end() && it->first.compare(0, key.size(), key) == 0) it = cache.byDevice.erase(it);
}

// Throws for an absent key instead of returning 0, since 0 is a valid index or channel. Ask hasCap
// first where absence is normal.
std::uint64_t FeatureCaps::getCap(const std::string& key) const {
  const auto found = caps_i.find(key);
  if (found == caps_i.end()) VQ_THROW(VQAPIException("Capability not defined."));
  return found->second;
}

// The lookup is exact, including case, and an unknown name is logged before the throw because the
// exception's text does not carry it.
Feature_enum getFeatureEnum(const std::string& name) {
  const auto found = featureNames().find(name);
  if (found == featureNames().end()) {
    VQLOG(error) << "Unknown device feature '" << name << "'.";
    VQ_THROW(VQAPIException("Unknown device feature."));
  }
  return found->second;
}

// ---- Detection --------------------------------------------------------------

Device::Device(SessionContext& context) : unitCalculator_i(std::make_shared<UnitCalculator>(context)) {}

// Runs once the connection can answer, and works from cheap readings to the long listing. A
// failure at any step throws before the description is cached. The tables must be empty at the
// start, because countUnits takes their sizes as the next expected indices.
void Device::detectFeatures(DAQConnection& connection, const std::string& serial) {
  serial_i = serial;
  host_i = connection.host();
  port_i = connection.port();
  const std::string base = "/" + serial;
  const std::string key = serverKey(host_i, port_i) + serial;

  DeviceDescription description;
  const std::string clockPath = base + "/clockbase";
  description.clock = connection.getDouble(clockPath);
  // Every time stamp of the session is converted with this: a clock that is
  // no frequency would turn them all into nonsense.
  if (!(description.clock > 0) || !std::isfinite(description.clock)) {
    std::ostringstream message;
    message << "Clock base " << description.clock << " of " << clockPath << " is no positive frequency.";
    VQ_THROW(VQAPIException(message.str()));
  }
  // Seconds per tick: a clock of 1000 Hz gives 0.001.
  timeBase_i = 1.0 / description.clock;

  description.type = textOf(connection, base + "/features/devtype");
  // Absolute paths, not recursive: the device's units by kind.
  connection.listNodes(base, 2, description.branches);
  bool known = false;
  {
    // The lock covers only the lookup and the copy, not the slow readings from the device. Two
    // sessions may therefore both miss and both read the listing; the later one to finish replaces
    // the entry.
    DescriptionCache& cache = descriptions();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    const auto found = cache.byDevice.find(key);
    if (found != cache.byDevice.end() && found->second.sameDevice(description)) {
      // Copied, not referenced, because another session may replace or erase the entry as soon as
      // the lock is released.
      description.listing = found->second.listing;
      known = true;
    }
  }
  type_i = description.type;
  // The interface is the session's choice: read each time.
  if (startsWith(type_i, "QMB")) {
    family_i = kFamilyQMB;
    interface_i = textOf(connection, base + "/system/activeinterface");
  } else if (startsWith(type_i, "WX")) {
    family_i = kFamilyWX;
    interface_i = textOf(connection, base + "/system/activeinterface");
  } else if (startsWith(type_i, "KT7") || type_i == "DEFAULT") {
    family_i = kFamilyKT7;
    interface_i = "usb";
  } else {
    VQLOG(error) << "Device '" << serial << "' has unknown device type '" << type_i << "'.";
    VQ_THROW(VQAPIException("Unknown device type."));
  }

  // An unknown type has already thrown by now, so the long listing is not fetched for a device
  // that cannot be described.
  if (!known) connection.listNodes(base, 3, description.listing);
  countUnits(description.listing);
  applyFamilyRules();
  // Set only after both steps have succeeded. If one of them throws during a first detection, the
  // accessors go on refusing to answer from half-filled tables.
  featuresDetected_i = true;
  if (!known) {
    // Kept only once it made a whole description.
    DescriptionCache& cache = descriptions();
    const std::lock_guard<std::mutex> lock(cache.mutex);
    // Assignment through the index also replaces an outdated entry under the same key.
    cache.byDevice[key] = std::move(description);
  }
  // Comes after the flag is set, because the calculator receives this device and the checked
  // accessors would throw earlier.
  if (unitCalculator_i) unitCalculator_i->initialize(*this);
}

// Matches each path of the listing against the rules and lets the first match act. The result
// depends on the order of the listing: units of a kind must come with rising indices from 0, and a
// demodulator before its own adcselect and oscselect nodes.
void Device::countUnits(const std::vector<std::string>& listing) {
  enum Action { APPEND_DEMOD, ADCSELECT, OSCSELECT, APPEND };
  struct Rule {
    const char* tail;
    Action action;
    Table table;
    const char* error;
  };
  // Each tail is appended to the device's own prefix and captures the unit index as its first
  // group. A new rule whose path ends in a name and not in a number also needs that name in
  // mayNameAUnit, or its paths are skipped before the patterns are tried.
  static const Rule kRules[] = {
      {"\\/demods\\/([0-9]+)", APPEND_DEMOD, DEMODS, "Demods are not consecutive in the tree."},
      {"\\/demods\\/([0-9]+)\\/adcselect", ADCSELECT, DEMODS, "Demod index of adcselect is too large."},
      {"\\/demods\\/([0-9]+)\\/oscselect", OSCSELECT, DEMODS, "Demod index of oscselect is too large."},
      {"\\/oscs\\/([0-9]+)", APPEND, OSCS, "Oscs are not consecutive in the tree."},
      {"\\/plls\\/([0-9]+)\\/setpoint", APPEND, PLLS, "PLLs are not consecutive in the tree."},
      {"\\/awgs\\/([0-9]+)", APPEND, AWGS, "AWGs are not consecutive in the tree."},
      {"\\/pids\\/([0-9]+)", APPEND, PIDS, "PIDs are not consecutive in the tree."},
      {"\\/mods\\/([0-9]+)", APPEND, MODS, "MODs are not consecutive in the tree."},
      {"\\/boxcars\\/([0-9]+)", APPEND, BOXCARS, "BOXCARs are not consecutive in the tree."},
      {"\\/inputpwas\\/([0-9]+)", APPEND, PWAINPUTS, "INPUTPWAs are not consecutive in the tree."},
      {"\\/outputpwas\\/([0-9]+)", APPEND, PWAOUTPUTS, "OUTPUTPWAs are not consecutive in the tree."},
      {"\\/sigins\\/([0-9]+)", APPEND, SIGINS, "SigIns are not consecutive in the tree."},
      {"\\/currins\\/([0-9]+)", APPEND, CURRINS, "CurrIns are not consecutive in the tree."},
      {"\\/sigouts\\/([0-9]+)", APPEND, SIGOUTS, "SigOuts are not consecutive in the tree."},
      {"\\/auxins\\/([0-9]+)", APPEND, AUXINS, "AuxIns are not consecutive in the tree."},
      {"\\/auxouts\\/([0-9]+)", APPEND, AUXOUTS, "AuxOuts are not consecutive in the tree."},
      {"\\/aucarts\\/([0-9]+)", APPEND, AUCARTS, "AUCARTs are not consecutive in the tree."},
      {"\\/aupolars\\/([0-9]+)", APPEND, AUPOLARS, "AUPOLARs are not consecutive in the tree."},
      {"\\/triggers\\/in\\/([0-9]+)", APPEND, TRIGGERS, "Triggers are not consecutive in the tree."},
      {"\\/system\\/preset\\/records\\/([0-9]+)", APPEND, PRESETS, "PRESETs are not consecutive in the tree."},
  };
  const std::string head = "\\/" + quoteForRegex(serial_i);
  // Built per call since the serial is part of each pattern, and in the order of the rules, so
  // that one index serves both. Matching ignores case.
  std::vector<boost::regex> patterns;
  for (const Rule& rule : kRules) patterns.emplace_back(head + rule.tail, boost::regex::perl | boost::regex::icase);

  for (const std::string& path : listing) {
    if (!mayNameAUnit(path)) continue;
    for (std::size_t r = 0; r < patterns.size(); ++r) {
      boost::smatch match;
      // The whole path has to match: /demods/3 counts a demodulator, while a deeper path such as
      // /demods/3/adcselect can only match its own rule.
      if (!boost::regex_match(path, match, patterns[r])) continue;
      const Rule& rule = kRules[r];
      // The pattern admits digits only, so the conversion can fail only for a number too large for
      // the type, which throws.
      const std::uint64_t n = std::stoull(match[1].str());
      FeatureCapsList& table = tables_i[rule.table];
      switch (rule.action) {
        case APPEND_DEMOD: {
          // The table's size is the next index expected. Indices 0, 1, 3 throw at 3, where the
          // size is 2, and so would a listing sorted as text that puts 10 before 2.
          if (n != table.size()) VQ_THROW(VQAPIException(rule.error));
          FeatureCaps demod;
          demod.setCap(capability::fulldemod, n);
          // Integer division gives three demodulators in a row the same fixed input and
          // oscillator: 0 to 2 get 0, 3 to 5 get 1. These are defaults that a node in the tree can
          // remove below.
          demod.setCap(capability::adcselect, n / 3);
          demod.setCap(capability::oscselect, n / 3);
          table.push_back(demod);
          break;
        }
        case ADCSELECT:
        case OSCSELECT:
          if (n >= table.size()) VQ_THROW(VQAPIException(rule.error));
          // A node for the selection means that it can be set on the device, so the fixed value
          // must go. What remains under the key marks a demodulator whose assignment is fixed.
          table[n].eraseCap(rule.action == ADCSELECT ? capability::adcselect : capability::oscselect);
          break;
        case APPEND:
          if (n != table.size()) VQ_THROW(VQAPIException(rule.error));
          table.emplace_back();
          break;
      }
      // Leaves the rules, not the listing: a path is counted at most once.
      break;
    }
  }
}

// Adds what the tree does not tell: which demodulator serves which output, modulator or external
// reference. It relies on the sizes left by countUnits and tests them before indexing, so a
// smaller device just lacks the capability.
void Device::applyFamilyRules() {
  FeatureCapsList& demods = tables_i[DEMODS];
  FeatureCapsList& extrefs = tables_i[EXTREFS];
  FeatureCapsList& sigouts = tables_i[SIGOUTS];
  FeatureCapsList& mods = tables_i[MODS];
  // This table maps an external reference to its demodulator and is filled here alone. The number
  // of references is counted from the demodulators with an extrefchannel, so both have to be kept
  // in step.
  const auto appendExtRef = [&](std::uint64_t demod) {
    FeatureCaps ref;
    ref.setCap(capability::extrefdemod, demod);
    extrefs.push_back(ref);
  };
  // Spaces the modulators evenly over the demodulators: with a step of 3, modulators 0 and 1 get
  // demodulators 0 and 3; with 4, they get 0 and 4.
  const auto modDemods = [&](std::uint64_t step) {
    for (std::size_t k = 0; k < mods.size(); ++k) mods[k].setCap(capability::moddemod, step * k);
  };
  // The channel counts the references from 0, while the iochannel is the demodulator's own index.
  // The caller must have checked that the index exists.
  const auto extRefDemod = [&](std::size_t index, std::uint64_t channel) {
    demods[index].setCap(capability::extrefchannel, channel);
    demods[index].setCap(capability::iochannel, index);
  };

  switch (family_i) {
    case kFamilyKT7:
      modDemods(3);
      if (sigouts.size() >= 2) {
        sigouts[0].setCap(capability::sigoutdemod, 6);
        sigouts[1].setCap(capability::sigoutdemod, 7);
      }
      // Overrides the default from the division by three, which would give both demodulators
      // oscillator 2.
      if (type_i == "KT7IS" && demods.size() > 7) {
        demods[6].setCap(capability::oscselect, 6);
        demods[7].setCap(capability::oscselect, 7);
      }
      if (type_i == "KT7LI") {
        // Two demodulators that the tree does not list are added. For 6 and 7 the subtraction
        // gives reference channel, oscillator and input 0 and 1. Their position in the table
        // equals their number when the tree lists six.
        for (std::uint64_t n : {6, 7}) {
          FeatureCaps demod;
          demod.setCap(capability::fulldemod, n);
          demod.setCap(capability::iochannel, n);
          demod.setCap(capability::extrefchannel, n - 6);
          demod.setCap(capability::oscselect, n - 6);
          demod.setCap(capability::adcselect, n - 6);
          demods.push_back(demod);
          appendExtRef(n);
        }
      }
      break;
    case kFamilyQMB:
      hardwareFeatures_i.insert(kHardwareFeatureIP);
      modDemods(4);
      appendExtRef(3);
      appendExtRef(7);
      if (demods.size() > 7) {
        extRefDemod(3, 0);
        extRefDemod(7, 1);
      }
      if (sigouts.size() >= 2) {
        sigouts[0].setCap(capability::sigoutdemod, 3);
        sigouts[1].setCap(capability::sigoutdemod, 7);
      }
      break;
    case kFamilyWX:
      hardwareFeatures_i.insert(kHardwareFeatureIP);
      hardwareFeatures_i.insert(kHardwareFeatureDiffOut);
      modDemods(4);
      appendExtRef(1);
      appendExtRef(3);
      // Set apart from the iochannel below: with two or three demodulators, demodulator 1 has a
      // reference channel but no iochannel, and hasCap shows the difference.
      if (demods.size() >= 2) demods[1].setCap(capability::extrefchannel, 0);
      if (demods.size() > 3) {
        demods[1].setCap(capability::iochannel, 1);
        extRefDemod(3, 1);
      }
      if (!sigouts.empty()) sigouts[0].setCap(capability::sigoutdemod, 1);
      break;
    default: break;
  }
}

// ---- Accessors --------------------------------------------------------------

void Device::reportMissingFeatures() const {
  // Without a serial there is nothing to detect, so an unused Device answers with its initial
  // values instead of throwing.
  if (serial_i.empty() || featuresDetected_i) return;
  VQLOG(error) << "Features for device '" << serial_i << "' not yet detected.";
  VQ_THROW(VQAPIException("Missing device features."));
}

std::string Device::deviceSerial() const {
  reportMissingFeatures();
  return serial_i;
}

std::string Device::deviceType() const {
  reportMissingFeatures();
  return type_i;
}

double Device::timeBase() const {
  reportMissingFeatures();
  return timeBase_i;
}

std::string Device::activeInterface() const {
  reportMissingFeatures();
  return interface_i;
}

// Unlike its neighbours this does not require detection. The text is empty for the KT7 types and
// as long as no type is known.
std::string Device::deviceFamily() const {
  if (startsWith(type_i, "QMB")) return "QMB";
  if (startsWith(type_i, "WX")) return "WXLI";
  return std::string();
}

bool Device::hasHardwareFeature(const std::string& name) const {
  reportMissingFeatures();
  return hardwareFeatures_i.count(name) != 0;
}

// Counts matching entries wherever they stand, with or without gaps between them.
std::size_t Device::countWith(const FeatureCapsList& table, const char* key) const {
  std::size_t count = 0;
  for (const FeatureCaps& caps : table) count += caps.hasCap(key) ? 1 : 0;
  return count;
}

// Returns the first unbroken run of entries with the key, as iterators into the table, which hold
// only while the table is unchanged. If entries 1 and 3 have the key, the run is entry 1 alone,
// whereas countWith gives 2. With no match both ends are the table's end.
FeatureCapsRange_t Device::runWith(const FeatureCapsList& table, const char* key) const {
  auto first = table.begin();
  while (first != table.end() && !first->hasCap(key)) ++first;
  auto last = first;
  while (last != table.end() && last->hasCap(key)) ++last;
  return {first, last};
}

FeatureCapsRange_t Device::getFeatureCaps(const std::string& kind) const {
  reportMissingFeatures();
  static const std::map<std::string, Table> kWhole{
      {"oscs", OSCS},       {"plls", PLLS},        {"awgs", AWGS},           {"pids", PIDS},
      {"mods", MODS},       {"boxcars", BOXCARS},  {"pwainputs", PWAINPUTS}, {"pwaoutputs", PWAOUTPUTS},
      {"sigins", SIGINS},   {"currins", CURRINS},  {"sigouts", SIGOUTS},     {"auxins", AUXINS},
      {"auxouts", AUXOUTS}, {"aucarts", AUCARTS},  {"aupolars", AUPOLARS},   {"triggers", TRIGGERS},
      {"presets", PRESETS}, {"alldemods", DEMODS},
  };
  // These two kinds are selections from the demodulator table and so are handled before the lookup
  // of whole tables; "alldemods" gives that table unfiltered.
  if (kind == "demods") return runWith(tables_i[DEMODS], capability::fulldemod);
  if (kind == "extrefs") return runWith(tables_i[DEMODS], capability::extrefchannel);
  const auto whole = kWhole.find(kind);
  if (whole == kWhole.end()) VQ_THROW(VQAPIException("Illegal feature " + kind + "."));
  const FeatureCapsList& table = tables_i[whole->second];
  return {table.begin(), table.end()};
}

void Device::fillPageMacros(std::map<std::string, std::string>& macros, const std::string& tab) const {
  macros["tab"] = tab;
  macros["device"] = deviceSerial();
  const FeatureCapsRange_t sigouts = getFeatureCaps("sigouts");
  // An output the device lacks yields "0", so the macro is always defined. A WX device with a
  // single output gives "1" and "0"; a QMB device with two gives "3" and "7".
  const auto amplitudeIndex = [&](std::ptrdiff_t n) {
    return sigouts.second - sigouts.first > n ? std::to_string((sigouts.first + n)->getCap(capability::sigoutdemod))
                                              : std::string("0");
  };
  macros["sigout0AmplitudeIndex"] = amplitudeIndex(0);
  macros["sigout1AmplitudeIndex"] = amplitudeIndex(1);
  // Each name must be known to getFeatureEnum, which throws otherwise, and becomes part of the
  // macro's name, as in demodsCount.
  static const char* const kCounted[] = {"demods",     "extrefs", "oscs",      "plls",       "awgs",     "pids",
                                         "mods",       "boxcars", "pwainputs", "pwaoutputs", "sigins",   "sigouts",
                                         "amplitudes", "auxins",  "auxouts",   "aucarts",    "aupolars", "triggers"};
  for (const char* kind : kCounted) {
    const std::size_t count = featureCount(getFeatureEnum(kind));
    macros[std::string(kind) + "Count"] = std::to_string(count);
    // The count plus one is supplied ready-made: 8 demodulators give demodsCount 8 and
    // demodsCount1 9.
    macros[std::string(kind) + "Count1"] = std::to_string(count + 1);
  }
}

std::size_t Device::featureCount(Feature_enum feature) const {
  reportMissingFeatures();
  // There is no default case, so a compiler can warn when a new enumerator is not handled; a value
  // outside the enum falls through to the throw at the end.
  switch (feature) {
    case FEATURE_DEMODS: return tables_i[DEMODS].size();
    case FEATURE_FULLDEMODS:
    // Amplitudes have no table of their own: there is one for each full demodulator.
    case FEATURE_AMPLITUDES: return countWith(tables_i[DEMODS], capability::fulldemod);
    case FEATURE_EXTREFS: return countWith(tables_i[DEMODS], capability::extrefchannel);
    case FEATURE_OSCS: return tables_i[OSCS].size();
    case FEATURE_PLLS: return tables_i[PLLS].size();
    case FEATURE_AWGS: return tables_i[AWGS].size();
    case FEATURE_PIDS: return tables_i[PIDS].size();
    case FEATURE_SIGINS: return tables_i[SIGINS].size();
    case FEATURE_CURRINS: return tables_i[CURRINS].size();
    case FEATURE_SIGOUTS: return tables_i[SIGOUTS].size();
    case FEATURE_AUXINS: return tables_i[AUXINS].size();
    case FEATURE_AUXOUTS: return tables_i[AUXOUTS].size();
    case FEATURE_MODS: return tables_i[MODS].size();
    case FEATURE_BOXCARS: return tables_i[BOXCARS].size();
    case FEATURE_PWAINPUTS: return tables_i[PWAINPUTS].size();
    case FEATURE_PWAOUTPUTS: return tables_i[PWAOUTPUTS].size();
    case FEATURE_AUCARTS: return tables_i[AUCARTS].size();
    case FEATURE_AUPOLARS: return tables_i[AUPOLARS].size();
    case FEATURE_TRIGGERS: return tables_i[TRIGGERS].size();
    // A constant, since no table is kept for this kind.
    case FEATURE_DIOS: return 1;
    case FEATURE_PRESETS: return tables_i[PRESETS].size();
  }
  VQ_THROW(VQAPIException("Illegal feature enum."));
}

bool Device::demodHasFeature(const std::string& key, std::size_t index) const {
  // No separate check for detection is needed: before it the table is empty, so each index is out
  // of range.
  if (index >= tables_i[DEMODS].size()) VQ_THROW(VQAPIException("Demodulator index out of range."));
  return tables_i[DEMODS][index].hasCap(key);
}

std::size_t Device::demodGetFeature(const std::string& key, std::size_t index) const {
  if (index >= tables_i[DEMODS].size()) VQ_THROW(VQAPIException("Demodulator index out of range."));
  // Throws also when the demodulator exists but lacks the key, for example an adcselect that the
  // device lets the user choose; ask demodHasFeature first.
  return tables_i[DEMODS][index].getCap(key);
}

std::size_t Device::modGetFeature(const std::string& key, std::size_t index) const {
  if (index >= tables_i[MODS].size()) VQ_THROW(VQAPIException("Modulator index out of range."));
  return tables_i[MODS][index].getCap(key);
}

// The index counts external references, not demodulators: on a QMB device, reference 1 gives 7 for
// extrefdemod.
std::size_t Device::extRefGetFeature(const std::string& key, std::size_t index) const {
  if (index >= tables_i[EXTREFS].size()) VQ_THROW(VQAPIException("ExtRef index out of range."));
  return tables_i[EXTREFS][index].getCap(key);
}

// Lists the selectable inputs kind by kind in a fixed order, each with its index within the kind.
// A kind with a count of 0 adds nothing.
std::vector<InputSource> inputSources(const Device& device) {
  std::vector<InputSource> sources;
  const auto add = [&](Feature_enum kind, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) sources.push_back({kind, i});
  };
  add(FEATURE_SIGINS, device.featureCount(FEATURE_SIGINS));
  add(FEATURE_CURRINS, device.featureCount(FEATURE_CURRINS));
  // Exactly two triggers are listed however many there are, and none if the device has fewer than
  // two.
  if (device.featureCount(FEATURE_TRIGGERS) > 1) add(FEATURE_TRIGGERS, 2);
  add(FEATURE_AUXOUTS, device.featureCount(FEATURE_AUXOUTS));
  // One entry more than the device has auxiliary inputs: two of them give the indices 0, 1 and 2.
  add(FEATURE_AUXINS, device.featureCount(FEATURE_AUXINS) + 1);
  if (device.featureCount(FEATURE_DEMODS) > 2) sources.push_back({FEATURE_DEMODS, 3});
  if (device.featureCount(FEATURE_DEMODS) > 6) sources.push_back({FEATURE_DEMODS, 7});
  return sources;
}

}  // namespace norvex
