#include "BuiltinModules.hpp"

#include "DAQRecorder.hpp"

namespace norvex {
namespace impl {

// The modules every client object can create. Listed here rather than
// registered from static initialisers, which a static link would drop.
const std::map<std::string, ModuleMaker>& builtinModuleMakers() {
  static const std::map<std::string, ModuleMaker> table = {
      {"trigger", makeRecorder},
  };
  return table;
}

}  // namespace impl
}  // namespace norvex
