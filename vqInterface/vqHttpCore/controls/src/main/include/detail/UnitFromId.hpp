#pragma once
// What the output panels and tabs of one unit share: the unit they serve is
// the run of digits that ends their element id (sigout007 serves output 7),
// they know how to behave only on the three device families, and they feed
// a select of the page found by id.

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class Device;
class HTMLObjectSelect;
class SessionContext;

namespace detail {

// The number the id ends in, or -1 when it ends in no digit;
// std::out_of_range for a number beyond a signed 32-bit integer.
std::int32_t unitFromId(const std::string& id);

// The kept unit number, found from the id while it is still unknown (-1).
std::int32_t keptUnitFromId(std::int32_t& kept, const std::string& id);

// VQException "Device family not handled for device type <type>" unless the
// device is of the first, second or third family.
void requireKnownFamily(const Device& device);

// The select registered under `id`, or null: an object of another class is
// silently none, a failed lookup is logged as caught in `owner`.
std::shared_ptr<HTMLObjectSelect> findSelect(SessionContext& context, const std::string& id, const char* owner);

}  // namespace detail
}  // namespace norvex
