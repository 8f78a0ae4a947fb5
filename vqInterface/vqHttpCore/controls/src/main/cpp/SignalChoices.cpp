#include "SignalChoices.hpp"

#include "Device.hpp"
#include "NodePropertyManager.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <memory>

namespace norvex {

namespace {

enum View : unsigned { kScope = 1, kPlotter = 2, kTrigger = 4, kSweep = 8 };

// A signal the add-signal row offers: a node below the device with the
// channel placeholder and a signal name (none for a node of one value).
struct SignalTemplate {
  unsigned views;
  const char* unit;  // the unit kind, or nullptr for the one scope
  const char* node;
  const char* signal;
};

const char* const kChannel = "_channel_";

const SignalTemplate signalTemplates[] = {
    {kScope, nullptr, "scopes/0/wave", ""},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "X"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "Y"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "R"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "Theta"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "Freq"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "AuxIn1"},
    {kPlotter | kTrigger | kSweep, "demods", "demods/_channel_/sample", "AuxIn2"},
    {kPlotter | kSweep, "boxcars", "boxcars/_channel_/sample", ""},
    {kPlotter, "aucarts", "aucarts/_channel_/sample", ""},
    {kPlotter, "aupolars", "aupolars/_channel_/sample", ""},
    {kSweep, "pids", "pids/_channel_/stream/error", ""},
    {kSweep, "pids", "pids/_channel_/stream/shift", ""},
    {kSweep, "pids", "pids/_channel_/stream/value", ""},
};

// A setting a sweep may step, per unit ("#" the unit's number, "$" the
// amplitude's), with its name: short, as the node tree names the units, to
// fit the panel's list.
struct SweptSetting {
  Feature_enum unit;
  const char* node;
  const char* label;
};

const SweptSetting sweptSettings[] = {
    {FEATURE_OSCS, "oscs/#/freq", "Osc # frequency"},
    {FEATURE_DEMODS, "demods/#/phaseshift", "Demod # phase"},
    {FEATURE_SIGOUTS, "sigouts/#/amplitudes/$", "Output # amplitude $"},
    {FEATURE_SIGOUTS, "sigouts/#/offset", "Output # offset"},
    {FEATURE_AUXOUTS, "auxouts/#/offset", "Aux out # offset"},
    {FEATURE_PIDS, "pids/#/setpoint", "PID # setpoint"},
};

unsigned viewOfKind(const std::string& kind) {
  if (kind == "scopesignals") return kScope;
  if (kind == "plottersignals") return kPlotter;
  if (kind == "triggersignals") return kTrigger;
  if (kind == "sweepsignals") return kSweep;
  return 0;
}

void addOption(SelectOptions& options, const std::string& value, const std::string& label) {
  options.push_back(std::make_shared<detail::HTMLObjectSelectOption>(value, label, false));
}

std::string fill(std::string text, char mark, std::size_t index) {
  boost::algorithm::replace_all(text, std::string(1, mark), std::to_string(index + 1));
  return text;
}

// The legend's name of a template's signal without the unit's number: the
// channel choice beside it supplies that.
std::string templateLabel(const NodePropertyManagerBase& properties, const std::string& serial,
                          const SignalTemplate& row) {
  const std::string first = "/" + serial + "/" +
                            boost::algorithm::replace_all_copy(std::string(row.node), kChannel, "0");
  std::string unit = properties.getPropertyString(first, "display", "");
  if (row.unit != nullptr && unit.size() > 2 && unit.compare(unit.size() - 2, 2, " 1") == 0)
    unit.resize(unit.size() - 2);
  const std::string part = row.unit == nullptr ? std::string("wave")
                           : *row.signal != '\0'
                               ? properties.getPropertyString(first + "." + row.signal, "display", row.signal)
                               : properties.getPropertyString(first, "signal", "");
  return part.empty() ? unit : unit + " " + part;
}

SelectOptions templateOptions(const NodePropertyManagerBase& properties, const Device& device, unsigned view) {
  SelectOptions options;
  const std::string serial = device.deviceSerial();
  for (const SignalTemplate& row : signalTemplates) {
    if ((row.views & view) == 0) continue;
    if (row.unit != nullptr && device.featureCount(getFeatureEnum(row.unit)) == 0) continue;
    const std::string path = "/" + serial + "/" + row.node;
    addOption(options, *row.signal != '\0' ? path + "." + row.signal : path, templateLabel(properties, serial, row));
  }
  return options;
}

SelectOptions triggerNodeOptions(const NodePropertyManagerBase& properties, const Device& device) {
  SelectOptions options;
  for (std::size_t i = 0; i < device.featureCount(FEATURE_DEMODS); ++i) {
    const std::string node = "demods/" + std::to_string(i) + "/sample";
    addOption(options, node, properties.getPropertyString("/" + device.deviceSerial() + "/" + node, "display", node));
  }
  return options;
}

SelectOptions sweptNodeOptions(const Device& device) {
  SelectOptions options;
  const std::size_t amplitudes = device.featureCount(FEATURE_AMPLITUDES);
  for (const SweptSetting& row : sweptSettings) {
    const bool perAmplitude = std::string(row.node).find('$') != std::string::npos;
    for (std::size_t unit = 0; unit < device.featureCount(row.unit); ++unit) {
      for (std::size_t amplitude = 0; amplitude < (perAmplitude ? amplitudes : 1); ++amplitude) {
        const std::string node = boost::algorithm::replace_all_copy(
            boost::algorithm::replace_all_copy(std::string(row.node), "#", std::to_string(unit)), "$",
            std::to_string(amplitude));
        addOption(options, "/" + device.deviceSerial() + "/" + node, fill(fill(row.label, '#', unit), '$', amplitude));
      }
    }
  }
  return options;
}

}  // namespace

bool isSignalChoice(const std::string& kind) {
  return viewOfKind(kind) != 0 || kind == "triggernodes" || kind == "sweepnodes";
}

SelectOptions signalChoiceOptions(const NodePropertyManagerBase& properties, const Device& device,
                                  const std::string& kind) {
  if (const unsigned view = viewOfKind(kind)) return templateOptions(properties, device, view);
  if (kind == "triggernodes") return triggerNodeOptions(properties, device);
  if (kind == "sweepnodes") return sweptNodeOptions(device);
  return {};
}

}  // namespace norvex
