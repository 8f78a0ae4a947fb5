#pragma once
// The presets panel of a figure: couples the chosen preset of a select
// control, the selection of a signal tree (signal paths joined by ",") and a
// preset-changed flag. A chosen preset writes its signal paths into the
// selection; a selection changed by hand switches the preset to "man". It
// follows the enable state of the device's demodulators, PID controllers,
// boxcars and arithmetic units, so that the "enabled-demods" filter keeps
// only active demodulators and the figure can tell inactive signals.
// Not a page object: its figure creates it, calls init once it is under a
// shared pointer, and keeps it. On the session's thread only.

#include "ConfigRule.hpp"
#include "Subscriber.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HTMLObjectSelect;
struct PresetDefinition;

// One preset of a preset group as an option of the preset select.
class PresetSelectOption : public detail::HTMLObjectSelectOption {
public:
  explicit PresetSelectOption(const PresetDefinition& preset);

  std::string getValue() const override { return value_i; }
  std::string getLabel() const override { return label_i; }
  const std::string& filter() const { return filter_i; }
  const std::string& feature() const { return feature_i; }
  std::int32_t columns() const { return columns_i; }
  std::int32_t cellspacing() const { return cellspacing_i; }
  const std::vector<std::string>& signals() const { return signals_i; }

private:
  std::string value_i;
  std::string label_i;
  std::string filter_i;
  std::string feature_i;
  std::int32_t columns_i;
  std::int32_t cellspacing_i;
  std::vector<std::string> signals_i;
};

class HTMLPresetsWithTree : public CallbackRegistrator {
public:
  // VQException when `selectId` names no select control (the id map's own
  // error when it names nothing).
  HTMLPresetsWithTree(SessionContext& context, const std::string& presetGroup, const std::string& presetPath,
                      const std::string& signalSelectPath, const std::string& presetChangedPath,
                      const std::string& selectId);

  // Binds the three paths and the units' enables, fills the select with the
  // group's presets and applies the marked one.
  void init();
  // Whether the unit a streamed signal path belongs to is enabled; false
  // (logged) for a path without an index.
  bool matchStreamPath(const std::string& path);
  const std::shared_ptr<PresetSelectOption>& currentPreset() const { return currentPreset_i; }
  const std::shared_ptr<LocalParameterString>& preset() const { return preset_i; }
  const std::shared_ptr<LocalParameterString>& signalSelection() const { return signalSelect_i; }

  void onChangePreset(const std::string& path);
  void onChangeSignalSelect(const std::string& path);
  void onChangeDemodEnabled(const std::string& path);
  void onChangeDemodRate(const std::string& path);
  void onChangePidEnabled(const std::string& path);
  void onChangeBoxEnabled(const std::string& path);
  void onChangeAuCartEnabled(const std::string& path);
  void onChangeAuPolarEnabled(const std::string& path);

private:
  // Entry `index` of `active`, which grows with enabled units to hold it.
  static std::vector<bool>::reference entry(std::vector<bool>& active, std::size_t index);
  // The unit at level 2 of `path` takes the value of its parameter in `list`.
  template <typename Parameter, typename Active>
  std::size_t follow(const std::string& path, const std::vector<std::shared_ptr<Parameter>>& list,
                     std::vector<bool>& active, Active isActive);
  void demodulatorChanged(std::size_t index);
  // The preset-changed flag goes up when the selection holds a signal of
  // unit `index` of `kind`.
  void notifyIfSelected(const std::string& kind, std::size_t index);

  SessionContext& context_i;
  std::string presetGroup_i;
  std::string presetPath_i;
  std::string signalSelectPath_i;
  std::string presetChangedPath_i;
  std::shared_ptr<HTMLObjectSelect> presetSelect_i;
  std::shared_ptr<LocalParameterString> preset_i;
  std::shared_ptr<LocalParameterString> signalSelect_i;
  std::shared_ptr<LocalParameterBool> presetChanged_i;
  std::vector<std::shared_ptr<LocalParameterBool>> demodEnables_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> demodRates_i;
  std::vector<bool> demodActive_i;
  std::vector<std::shared_ptr<LocalParameterBool>> pidEnables_i;
  std::vector<bool> pidEnabled_i;
  std::vector<std::shared_ptr<LocalParameterBool>> boxEnables_i;
  std::vector<bool> boxEnabled_i;
  std::vector<std::shared_ptr<LocalParameterBool>> auCartEnables_i;
  std::vector<bool> auCartEnabled_i;
  std::vector<std::shared_ptr<LocalParameterBool>> auPolarEnables_i;
  std::vector<bool> auPolarEnabled_i;
  bool ignoreNextSelection_i = false;
  std::string filter_i = "all";
  std::shared_ptr<PresetSelectOption> currentPreset_i;
};

}  // namespace norvex
