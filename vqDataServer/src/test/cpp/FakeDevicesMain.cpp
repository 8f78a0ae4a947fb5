// Test-only: linked into vqDataServer_fakedevices, never into vqDataServer.
// When the environment variable VQ_TEST_FAKE_DEVICES names device serials
// (for instance "dev1000,dev1001"), the server's device layer is replaced,
// before main runs, by fake devices over the fake transport.

#include "FakeDeviceLayer.hpp"
#include "ServerComposition.hpp"
#include "StubDeviceModel.hpp"

#include <cstdlib>
#include <exception>
#include <iostream>

namespace {

bool installFakeDevices() {
  const char* serials = std::getenv("VQ_TEST_FAKE_DEVICES");
  if (serials == nullptr || *serials == '\0') return false;
  try {
    const norvex::test::FakeDeviceLayer layer(norvex::test::parseFakeDeviceSerials(serials),
                                              norvex::test::stubDeviceSettings());
    norvex::impl::replaceDeviceLayer(layer);
  } catch (const std::exception& e) {
    std::cerr << "VQ_TEST_FAKE_DEVICES: " << e.what() << std::endl;
    std::exit(2);
  }
  return true;
}

const bool fakeDevicesInstalled = installFakeDevices();

}  // namespace
