#pragma once
// The lock-in tab of the session's device: demodulators, oscillators and
// output amplitudes. While a modulator, PLL, PID or external reference
// drives one of them (the usage words the resource locks keep), the
// controls that unit sets are read-only on the page. On first-family
// devices the tab also publishes each demodulator's frequency, its
// oscillator's frequency times its harmonic, under "/local/<tab>/demods/".

#include "detail/HTMLDeviceTab.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class HTMLObjectSelect;

namespace impl {

class HTMLTabLockin : public HTMLDeviceTab {
public:
  HTMLTabLockin(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                SessionContext* context);
  ~HTMLTabLockin() override;

  void init() override;
  void onChildrenConstructed() override;

  void onChangeOscUsage(const std::string& path);
  void onChangeDemodUsage(const std::string& path);
  void onChangeAmplitude0Usage(const std::string& path);
  void onChangeAmplitude1Usage(const std::string& path);
  void onChangeFrequency(const std::string& path);
  void onChangeOscSelectHarmonic(const std::string& path);

  const std::vector<std::shared_ptr<HTMLObjectSelect>>& oscSelects() const { return oscSelects_i; }

private:
  using Ints = std::vector<std::shared_ptr<LocalParameterInt>>;
  using Doubles = std::vector<std::shared_ptr<LocalParameterDouble>>;
  using Bools = std::vector<std::shared_ptr<LocalParameterBool>>;

  // Amplitude channels of output `sigout` read-only while used; only the
  // paths the page shows.
  void applyAmplitudeUsage(std::size_t sigout, const Ints& usage, const std::string& path);
  // First family only: false on the others, an exception on unknown ones.
  bool derivesFrequencies() const;
  void updateDemodFrequency(std::size_t demod, const std::string& path);

  Ints oscUsage_i;
  Ints demodUsage_i;
  Ints sigout0AmplitudeUsage_i;
  Ints sigout1AmplitudeUsage_i;
  Doubles oscFrequency_i;
  Doubles demodFrequency_i;
  Ints demodOscSelect_i;
  Ints demodHarmonic_i;
  Bools modEnable_i;
  Ints pidMode_i;
  Bools pllEnable_i;
  Bools extRefEnable_i;
  std::vector<std::shared_ptr<HTMLObjectSelect>> oscSelects_i;
};

}  // namespace impl
}  // namespace norvex
