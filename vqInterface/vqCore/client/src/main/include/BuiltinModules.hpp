#pragma once
// The modules shipped with the client core, by module name.

#include "ModuleSeams.hpp"

#include <map>
#include <string>

namespace norvex {
namespace impl {

const std::map<std::string, ModuleMaker>& builtinModuleMakers();

}  // namespace impl
}  // namespace norvex
