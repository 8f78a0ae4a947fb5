#pragma once
// The demodulators' low-pass filters as the page shows them: one value per
// demodulator in the quantity the session chose (time constant,
// noise-equivalent or 3 dB bandwidth), and the two chaining buttons that give
// every demodulator one demodulator's filter or output rate. The parameters
// are public: the device handler binds them.

#include "DeviceUnitParameters.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class SessionContext;

namespace detail {

// The handlers take the demodulator index from the changed path.
class DemodulatorFilters {
public:
  explicit DemodulatorFilters(SessionContext& context);

  void onSelect();
  void onDeviceTc(const std::string& path);
  void onShownTc(const std::string& path);
  void onChainTc();
  void onDeviceRate(const std::string& path);
  void onChainRate();

  std::shared_ptr<LocalParameterInt> tcBwSelect_i;
  DoubleList timeConstant_i;
  IntList filterOrder_i;
  DoubleList tcBw_i;
  // The demodulator chaining copies from: the one last changed while the
  // chain was off.
  std::uint64_t chainTcIndex_i = 0;
  std::shared_ptr<LocalParameterBool> chainTc_i;
  std::shared_ptr<LocalParameterBool> chainRate_i;
  DoubleList rate_i;
  std::uint64_t chainRateIndex_i = 0;

private:
  // The time constant of a demodulator shown as the selected quantity, and
  // back.
  double tcToShown(double timeConstant, std::int64_t order) const;
  double shownToTc(double shown, std::int64_t order) const;
};

}  // namespace detail
}  // namespace norvex
