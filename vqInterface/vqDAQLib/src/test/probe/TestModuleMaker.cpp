// The test build's extension makes the framework's test module for "sweep",
// so that the module commands run without the measurement modules.

#include "ModuleSeams.hpp"
#include "TestModule.hpp"

namespace {

const bool registered = [] {
  norvex::registerModuleMaker("sweep", [](const norvex::ModuleArgs& args) -> std::shared_ptr<norvex::DAQBase> {
    return std::make_shared<norvex::test::TestModule>(*args.carrier, args.host, args.port, args.level, args.sessionName,
                                                      "sweep");
  });
  return true;
}();

}  // namespace
