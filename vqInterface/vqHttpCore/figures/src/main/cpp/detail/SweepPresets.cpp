/*
 * Turns the chosen application and precision into a preset, which it hands to the apply callback
 * inside the guard given at construction. A new precision, or a switch to the basic form, ends in
 * onChangeApplication as well. skipNextChange arms two flags, each used up by one call, so that
 * loaded settings are not overwritten.
 */
#include "detail/SweepPresets.hpp"

#include "SweeperPresets.hpp"

#include <utility>

namespace norvex {
namespace impl {

SweepPresets::SweepPresets(SessionContext* context, Guard guard, Apply apply)
    : guard_i(std::move(guard)),
      apply_i(std::move(apply)),
      advanceTableProxy_i(std::make_shared<LocalCallbackProxy>(context)),
      applicationTableProxy_i(std::make_shared<LocalCallbackProxy>(context)) {}

void SweepPresets::skipNextChange() {
  settingsLoaded_i = true;
  settingsLoadedPrecision_i = true;
}

void SweepPresets::onChangeApplication(const std::string&) {
  if (settingsLoaded_i) {
    settingsLoaded_i = false;
    return;
  }
  guard_i([&] {
    const SweeperPreset preset = sweeperPreset(application_i->get(), precision_i->get());
    apply_i(preset);
    applicationinfo_i->setIfChanged(preset.help);
  });
}

void SweepPresets::onChangePrecision(const std::string& path) {
  // Returning here leaves the application's own flag armed, which is why the two handlers need
  // separate flags.
  if (settingsLoadedPrecision_i) {
    settingsLoadedPrecision_i = false;
    return;
  }
  onChangeApplication(path);
}

// The basic form is the preset alone: choosing it applies the preset again.
void SweepPresets::onChangeFilterMode(const std::string& path) {
  const bool basic = filtermode_i->get() == 0;
  if (basic) onChangeApplication(path);
  advanceTableProxy_i->setHiddenUI(basic);
  applicationTableProxy_i->setHiddenUI(!basic);
}

}  // namespace impl
}  // namespace norvex
