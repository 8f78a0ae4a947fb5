#include "DeviceHandlerFixture.hpp"
#include <iostream>
namespace norvex { namespace test { namespace {
TEST(DeviceHandlerBinding, Probe) {
  HandlerSession h;
  ASSERT_EQ(h.failure, "");
  const char* names[] = {"DEMODS","FULLDEMODS","EXTREFS","OSCS","PLLS","AWGS","PIDS","SIGINS","CURRINS","SIGOUTS","AMPLITUDES","AUXINS","AUXOUTS","MODS","BOXCARS","PWAINPUTS","PWAOUTPUTS","AUCARTS","AUPOLARS","TRIGGERS","DIOS","PRESETS"};
  for (int k = 0; k <= FEATURE_PRESETS; ++k) std::cout << names[k] << " " << h.count(Feature_enum(k)) << "\n";
  std::cout << "type " << h.s().device.deviceType() << " paths " << h.s().paths.size() << "\n";
}
}}}
