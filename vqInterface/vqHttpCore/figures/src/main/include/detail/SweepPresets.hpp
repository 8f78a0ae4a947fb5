#pragma once
// The application presets of the sweeper tab: the application and the
// precision the user picks, the help text of the preset, and the basic or
// advanced form of the settings table. A preset sets the settings of the
// tab through the tab, which owns them.

#include "Subscriber.hpp"

#include <functional>
#include <memory>
#include <string>

namespace norvex {

struct SweeperPreset;

namespace impl {

class HTMLFigureSweep;

class SweepPresets {
public:
  // Runs an action and shows its failure in the tab (the tab's guard).
  using Guard = std::function<void(const std::function<void()>&)>;
  using Apply = std::function<void(const SweeperPreset&)>;

  SweepPresets(SessionContext* context, Guard guard, Apply apply);

  // ---- Change handlers
  void onChangeApplication(const std::string& path);
  void onChangePrecision(const std::string& path);
  void onChangeFilterMode(const std::string& path);

  // A load sets the application and the precision as it sets every setting;
  // their handlers, run after it, must not apply a preset over what was
  // just loaded.
  void skipNextChange();

private:
  // The tab binds these in its table of controls, saves and loads them.
  friend class HTMLFigureSweep;

  Guard guard_i;
  Apply apply_i;
  std::shared_ptr<LocalParameterInt> application_i;
  std::shared_ptr<LocalParameterInt> precision_i;
  std::shared_ptr<LocalParameterInt> filtermode_i;
  std::shared_ptr<LocalParameterString> applicationinfo_i;
  std::shared_ptr<LocalCallbackProxy> advanceTableProxy_i;
  std::shared_ptr<LocalCallbackProxy> applicationTableProxy_i;
  bool settingsLoaded_i = false;
  bool settingsLoadedPrecision_i = false;
};

}  // namespace impl
}  // namespace norvex
