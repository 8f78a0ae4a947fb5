/*
 * Links a preset dropdown to the signal selection of a figure and reports when the shown signals
 * need a fresh look. Choosing a preset writes its filtered signals into the selection, while a
 * selection made by hand switches the preset to "man". The two directions would chase each other,
 * so ignoreNextSelection_i marks a selection this class wrote itself. Callbacks on the device's
 * enable and rate nodes keep one activity flag per unit, and these flags drive both the preset
 * filter and the test for active stream paths. init() must run after construction, before any
 * callback can arrive.
 */
#include "HTMLPresetsWithTree.hpp"

#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "LogText.hpp"
#include "PathIndex.hpp"
#include "Pather.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebUIConfig.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/join.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/regex.hpp>

namespace norvex {

PresetSelectOption::PresetSelectOption(const PresetDefinition& preset)
    : detail::HTMLObjectSelectOption("", "", false, false),
      value_i(preset.value),
      label_i(preset.label),
      filter_i(preset.filter),
      feature_i(preset.feature),
      columns_i(preset.columns),
      cellspacing_i(preset.cellspacing),
      signals_i(preset.signalPaths) {}

// Only looks up the select control and creates the parameters; subscriptions wait for init(). The
// select control must already be registered under selectId at this point.
HTMLPresetsWithTree::HTMLPresetsWithTree(SessionContext& context, const std::string& presetGroup,
                                         const std::string& presetPath, const std::string& signalSelectPath,
                                         const std::string& presetChangedPath, const std::string& selectId)
    : context_i(context),
      presetGroup_i(presetGroup),
      presetPath_i(presetPath),
      signalSelectPath_i(signalSelectPath),
      presetChangedPath_i(presetChangedPath),
      presetSelect_i(std::dynamic_pointer_cast<HTMLObjectSelect>(context.ids_i.get(selectId))),
      preset_i(std::make_shared<LocalParameterString>(&context, "")),
      signalSelect_i(std::make_shared<LocalParameterString>(&context, "")),
      presetChanged_i(std::make_shared<LocalParameterBool>(&context, false)) {
  // The cast also gives null for an object of another type under this id, so that case ends here
  // too.
  if (!presetSelect_i) VQ_THROW(VQException("Preset select control with id '" + selectId + "' is not found."));
}

void HTMLPresetsWithTree::init() {
  preset_i->subscribe(preset_i, presetPath_i, memberCallback(*this, &HTMLPresetsWithTree::onChangePreset));
  signalSelect_i->subscribe(signalSelect_i, signalSelectPath_i,
                            memberCallback(*this, &HTMLPresetsWithTree::onChangeSignalSelect));
  // Has a path but no callback: this class only raises the flag and never lowers it.
  presetChanged_i->addPath(presetChangedPath_i);
  presetChanged_i->activateSubscriptions();

  const Device& device = context_i.device_i;
  Pather macros("device", device.deviceSerial());
  SessionContext* context = &context_i;
  // follow() looks a parameter up by the index in its path, so these loops must bind the units in
  // order, starting at 0.
  for (std::size_t i = 0; i < device.featureCount(FEATURE_DEMODS); ++i) {
    macros.arg("demod", i);
    // The family decides which node tells whether a demodulator is active: its enable switch, or a
    // rate other than zero. An unknown family throws as soon as there is a demodulator to bind.
    if (device.familyCode() == kFamilyQMB || device.familyCode() == kFamilyWX) {
      bindInto(context, *this, demodEnables_i, macros.str("/$device$/demods/$demod$/enable"),
               &HTMLPresetsWithTree::onChangeDemodEnabled, true);
    } else if (device.familyCode() == kFamilyKT7) {
      bindInto(context, *this, demodRates_i, macros.str("/$device$/demods/$demod$/rate"),
               &HTMLPresetsWithTree::onChangeDemodRate, 13000.0);
    } else {
      VQ_THROW(VQException("Device family not handled for device type " + device.deviceType(), VQException::kGeneral));
    }
  }
  struct Units {
    Feature_enum feature;
    const char* pattern;
    // A reference, so that bindInto() fills the member list itself and not a copy held by this
    // table.
    std::vector<std::shared_ptr<LocalParameterBool>>& list;
    void (HTMLPresetsWithTree::*handler)(const std::string&);
  };
  const Units units[] = {
      {FEATURE_PIDS, "/$device$/pids/$index$/enable", pidEnables_i, &HTMLPresetsWithTree::onChangePidEnabled},
      {FEATURE_BOXCARS, "/$device$/boxcars/$index$/enable", boxEnables_i, &HTMLPresetsWithTree::onChangeBoxEnabled},
      {FEATURE_AUCARTS, "/$device$/aucarts/$index$/enable", auCartEnables_i,
       &HTMLPresetsWithTree::onChangeAuCartEnabled},
      {FEATURE_AUPOLARS, "/$device$/aupolars/$index$/enable", auPolarEnables_i,
       &HTMLPresetsWithTree::onChangeAuPolarEnabled},
  };
  for (const Units& unit : units) {
    for (std::size_t i = 0; i < device.featureCount(unit.feature); ++i) {
      macros.arg("index", i);
      bindInto(context, *this, unit.list, macros.str(unit.pattern), unit.handler, true);
    }
  }

  SelectOptions options;
  if (const PresetGroup* group = context_i.config_i.presetGroup(presetGroup_i)) {
    bool marked = false;
    for (const PresetDefinition& definition : group->presets()) {
      auto option = std::make_shared<PresetSelectOption>(definition);
      if (option->getValue() == preset_i->get() || option->getValue() == group->defaultValue()) {
        option->setSelected(true);
        marked = true;
      }
      options.push_back(option);
    }
    // Without a match for the current or the default value the first preset is marked. An empty
    // group gives an empty list.
    if (!marked && !options.empty()) options.front()->setSelected(true);
  } else {
    VQLOG(warning) << "Preset '" << presetGroup_i << "' not found.";
  }
  presetSelect_i->setOptions(options, false);
}

// Turns the chosen preset into a signal selection. demodulatorChanged() also calls it, with an
// empty path, to filter again after a demodulator went on or off; the path is not used.
void HTMLPresetsWithTree::onChangePreset(const std::string&) {
  if (!presetSelect_i || context_i.device_i.deviceSerial().empty()) return;
  // A value that belongs to no preset clears currentPreset_i and leaves the selection as it is.
  currentPreset_i = std::dynamic_pointer_cast<PresetSelectOption>(presetSelect_i->findOption(preset_i->get()));
  if (!currentPreset_i) return;
  // Taken over before the return for "man", so that demodulatorChanged() goes by the filter of the
  // preset now chosen and not by that of the one before.
  filter_i = currentPreset_i->filter();
  if (currentPreset_i->getValue() == "man") return;
  std::vector<std::string> kept;
  for (const std::string& signal : currentPreset_i->signals()) {
    if (filter_i == "all") {
      kept.push_back(signal);
    } else if (filter_i == "enabled-demods") {
      // With signals of demodulators 0 and 1 and only 0 active, just the signal of 0 is kept. A
      // demodulator that has not reported yet counts as active, see entry().
      if (entry(demodActive_i, extractIndexFromPathLevel(signal, 2))) kept.push_back(signal);
    } else {
      VQ_THROW(VQAPIException("Preset filter '" + filter_i + "' is not supported."));
    }
  }
  // The flag is raised only if the text really changed. Otherwise no callback would follow, and
  // the flag would swallow the next selection made by hand. It is raised after the write, so this
  // counts on the callback running later and not within the call.
  if (signalSelect_i->setIfChanged(boost::algorithm::join(kept, ","))) ignoreNextSelection_i = true;
}

void HTMLPresetsWithTree::onChangeSignalSelect(const std::string&) {
  // Set for both origins of a change, before the flag is looked at: a new selection matters to the
  // figure whoever made it.
  presetChanged_i->set(true);
  if (ignoreNextSelection_i) {
    ignoreNextSelection_i = false;
    return;
  }
  // The change to "man" leads to onChangePreset(), which returns before it touches the signals, so
  // the manual choice stays.
  preset_i->setIfChanged("man");
}

// Gives the flag of a unit and grows the vector when needed; new flags are true. Asking an empty
// vector for index 3 leaves four true flags. The reference is good only until the vector grows
// again, so use it at once.
std::vector<bool>::reference HTMLPresetsWithTree::entry(std::vector<bool>& active, std::size_t index) {
  if (index >= active.size()) active.resize(index + 1, true);
  return active[index];
}

template <typename Parameter, typename Active>
std::size_t HTMLPresetsWithTree::follow(const std::string& path, const std::vector<std::shared_ptr<Parameter>>& list,
                                        std::vector<bool>& active, Active isActive) {
  // Callers pass the index on to notifyIfSelected() or demodulatorChanged(). One beyond the bound
  // parameters makes at() throw before a flag is touched.
  const std::size_t index = extractIndexFromPathLevel(path, 2);
  const bool value = isActive(list.at(index)->get());
  entry(active, index) = value;
  return index;
}

void HTMLPresetsWithTree::demodulatorChanged(std::size_t index) {
  // Under this filter the change may add or remove signals, so the selection is built again.
  // Otherwise the selection stays, and only a demodulator in it matters.
  if (filter_i == "enabled-demods") {
    onChangePreset("");
  } else {
    notifyIfSelected("demods", index);
  }
}

void HTMLPresetsWithTree::onChangeDemodEnabled(const std::string& path) {
  demodulatorChanged(follow(path, demodEnables_i, demodActive_i, [](bool v) { return v; }));
}

void HTMLPresetsWithTree::onChangeDemodRate(const std::string& path) {
  demodulatorChanged(follow(path, demodRates_i, demodActive_i, [](double rate) { return rate != 0.0; }));
}

void HTMLPresetsWithTree::onChangePidEnabled(const std::string& path) {
  notifyIfSelected("pids", follow(path, pidEnables_i, pidEnabled_i, [](bool v) { return v; }));
}

void HTMLPresetsWithTree::onChangeBoxEnabled(const std::string& path) {
  notifyIfSelected("boxcars", follow(path, boxEnables_i, boxEnabled_i, [](bool v) { return v; }));
}

void HTMLPresetsWithTree::onChangeAuCartEnabled(const std::string& path) {
  notifyIfSelected("aucarts", follow(path, auCartEnables_i, auCartEnabled_i, [](bool v) { return v; }));
}

void HTMLPresetsWithTree::onChangeAuPolarEnabled(const std::string& path) {
  notifyIfSelected("aupolars", follow(path, auPolarEnables_i, auPolarEnabled_i, [](bool v) { return v; }));
}

// Raises presetChanged_i if the selection holds a signal of this unit. For kind "pids" and index
// 2, the entry "/dev1/pids/2/value" splits into "", "dev1", "pids", "2" and "value"; the leading
// slash gives the empty first element, which puts the kind at position 2.
void HTMLPresetsWithTree::notifyIfSelected(const std::string& kind, std::size_t index) {
  std::vector<std::string> entries;
  boost::algorithm::split(entries, signalSelect_i->get(), boost::algorithm::is_any_of(","),
                          boost::algorithm::token_compress_on);
  for (const std::string& selected : entries) {
    if (selected.empty()) continue;
    std::vector<std::string> elements;
    boost::algorithm::split(elements, selected, boost::algorithm::is_any_of("/"), boost::algorithm::token_compress_on);
    // The kind is compared before the index is read, because reading an index can throw for a path
    // that has none there.
    if (elements.size() >= 3 && elements[2] == kind && extractIndexFromPathLevel(selected, 2) == index) {
      presetChanged_i->set(true);
      return;
    }
  }
}

// Tells whether a path is a stream of a unit that is active. "/dev12/demods/3/sample" matches the
// first expression and gives demodulator 3's flag, which is true until a change says otherwise. A
// path without an index at that level is logged and gives false, as does one that fits no
// expression.
bool HTMLPresetsWithTree::matchStreamPath(const std::string& path) {
  std::size_t index = 0;
  try {
    index = extractIndexFromPathLevel(path, 2);
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception " << escapeForLog(e.what());
    return false;
  }
  // Only boxcars 0 and 1 stream, and PID controllers 0 to 3.
  static const boost::regex kDemods("(/(dev[0-9]+)?/demods/[0-9]+)/sample");
  static const boost::regex kBoxcars("(/(dev[0-9]+)?/boxcars/[0-1]+)/sample");
  // PID streams lie below "stream/", whereas the other kinds end in "/sample".
  static const boost::regex kPids("(/(dev[0-9]+)?/pids/[0-3]+)/stream/.+");
  static const boost::regex kAuCarts("(/(dev[0-9]+)?/aucarts/[0-9]+)/sample");
  static const boost::regex kAuPolars("(/(dev[0-9]+)?/aupolars/[0-9]+)/sample");
  const std::pair<const boost::regex*, std::vector<bool>*> patterns[] = {{&kDemods, &demodActive_i},
                                                                         {&kBoxcars, &boxEnabled_i},
                                                                         {&kPids, &pidEnabled_i},
                                                                         {&kAuCarts, &auCartEnabled_i},
                                                                         {&kAuPolars, &auPolarEnabled_i}};
  for (const auto& [expression, active] : patterns) {
    if (boost::regex_match(path, *expression)) return entry(*active, index);
  }
  return false;
}

}  // namespace norvex
