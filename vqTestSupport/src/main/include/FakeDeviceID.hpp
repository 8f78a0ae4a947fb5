#pragma once
// The identifier of a fake device: opening its transport gives a new
// FakeDeviceTransport with the identifier's settings. A test reaches the
// transport the worker opened through transport().

#include "DeviceID.hpp"
#include "FakeDeviceTransport.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace norvex {
namespace test {

class FakeDeviceID : public DeviceID {
public:
  // A free device of the second family on 1GbE.
  FakeDeviceID(std::uint32_t serial, FakeDeviceSettings settings);

  std::shared_ptr<IODeviceBase> createIO() override;

  // The transport opened last; empty before the first.
  std::shared_ptr<FakeDeviceTransport> transport() const;
  std::size_t opened() const;

private:
  FakeDeviceSettings settings_i;
  mutable std::mutex mutex_i;
  std::shared_ptr<FakeDeviceTransport> transport_i;
  std::size_t opened_i = 0;
};

}  // namespace test
}  // namespace norvex
