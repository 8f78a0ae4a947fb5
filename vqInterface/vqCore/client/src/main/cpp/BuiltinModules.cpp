#include "BuiltinModules.hpp"

#include "DAQRecorder.hpp"
#include "DAQSweeper.hpp"
#include "DAQZoomFFT.hpp"
#include "DeviceSettingsSave.hpp"
#include "PidAdvisor.hpp"
#include "PllAdvisor.hpp"

namespace norvex {
namespace impl {

// The modules every client object can create. Listed here rather than
// registered from static initialisers, which a static link would drop.
const std::map<std::string, ModuleMaker>& builtinModuleMakers() {
  static const std::map<std::string, ModuleMaker> table = {
      {"sweep",
       [](const ModuleArgs& a) -> std::shared_ptr<DAQBase> {
         return std::make_shared<DAQSweeper>(*a.carrier, a.host, a.port, a.level, pollTimeoutOf(a, "sweeper"),
                                             a.sessionName);
       }},
      {"zoomFFT", makeZoomFFT},
      {"devicesettings", makeDeviceSettings},
      {"pidAdvisor",
       [](const ModuleArgs& a) -> std::shared_ptr<DAQBase> {
         return std::make_shared<PidAdvisor>(*a.carrier, a.host, a.port, a.level, a.timeout, a.sessionName);
       }},
      {"pllAdvisor",
       [](const ModuleArgs& a) -> std::shared_ptr<DAQBase> {
         return std::make_shared<PllAdvisor>(*a.carrier, a.host, a.port, a.level, a.timeout, a.sessionName);
       }},
      {"trigger", makeRecorder},
  };
  return table;
}

}  // namespace impl
}  // namespace norvex
