/*
 * Helpers the controls share: they take a unit number from the end of an element id, reject
 * unknown device families and look up a select box by id.
 */
#include "detail/UnitFromId.hpp"

#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "HTMLObjectSelect.hpp"
#include "SessionContext.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/regex.hpp>

#include <exception>
#include <limits>
#include <stdexcept>

namespace norvex {
namespace detail {

// Returns -1 for an id without trailing digits. "sigout007" gives 7, and "sigout0" or "sigout000"
// gives 0.
std::int32_t unitFromId(const std::string& id) {
  static const boost::regex trailingDigits("[0-9]+$");
  boost::smatch found;
  if (!boost::regex_search(id, found, trailingDigits)) return -1;
  // Leading zeros are fine (sigout007); an overlong run must not wrap.
  const std::string digits = found[0].str();
  const std::size_t first = digits.find_first_not_of('0');
  // Ten digits always fit stoll; 2147483648 passes here and is refused by the comparison below.
  if (first != std::string::npos && digits.size() - first > 10) {
    throw std::out_of_range("Unit number " + digits + " out of range");
  }
  const long long value = first == std::string::npos ? 0 : std::stoll(digits.substr(first));
  if (value > std::numeric_limits<std::int32_t>::max()) {
    throw std::out_of_range("Unit number " + digits + " out of range");
  }
  return static_cast<std::int32_t>(value);
}

// Only a number found is kept: after -1, or an exception, the next call searches the id again.
std::int32_t keptUnitFromId(std::int32_t& kept, const std::string& id) {
  if (kept >= 0) return kept;
  kept = unitFromId(id);
  return kept;
}

void requireKnownFamily(const Device& device) {
  const std::uint64_t family = device.familyCode();
  if (family == kFamilyKT7 || family == kFamilyQMB || family == kFamilyWX) return;
  VQ_THROW(VQException("Device family not handled for device type " + device.deviceType(), VQException::kGeneral));
}

// Null means either a failed lookup, which is logged, or an object that is no select, which is
// not; callers must test the result.
std::shared_ptr<HTMLObjectSelect> findSelect(SessionContext& context, const std::string& id, const char* owner) {
  try {
    return std::dynamic_pointer_cast<HTMLObjectSelect>(context.ids_i.get(id));
  } catch (const std::exception& e) {
    VQLOG(warning) << "Caught exception in " << owner << " " << e.what();
  }
  return nullptr;
}

}  // namespace detail
}  // namespace norvex
