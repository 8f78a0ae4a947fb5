#pragma once
// The modulation tab: the modulators of the session's device, each a carrier
// and two sidebands with their oscillators, demodulators and filters. The
// tab keeps no state of its own: it couples device nodes and shared local
// paths both ways, shows each filter as time constant, noise-equivalent or
// 3 dB bandwidth, relabels the sideband amplitudes by modulation mode and
// sets what is read-only. Like the other instrument tabs it saves nothing
// with the layout and writes only its children.

#include "Pather.hpp"
#include "detail/HTMLDeviceTab.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class HTMLTabMod : public HTMLDeviceTab {
public:
  HTMLTabMod(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabMod() override;

  // ---- Page-object operations
  void init() override;
  void onChildrenConstructed() override {}

  // ---- Filter value conversion by the modulator's tcbw choice: 0 time
  // constant, 1 noise-equivalent bandwidth, 2 3 dB bandwidth; any other
  // choice is VQAPIException "Illegal tc/bw conversion setting.", an order
  // outside 1 to 8 with a bandwidth choice the filter's own error.
  double setLocalTcBwNEP(std::size_t modulator, double timeConstant, std::int64_t order) const;
  double setDeviceTc(std::size_t modulator, double value, std::int64_t order) const;

  // ---- Change handlers
  void onChangeDeviceDemodFreq(const std::string& path);
  void onChangeDeviceFreq(const std::string& path);
  void onChangeOscUsage(const std::string& path);
  void onChangeMode(const std::string& path);
  void onChangeDeviceAmplitude0(const std::string& path);
  void onChangeDeviceAmplitude1(const std::string& path);
  void onChangeOscCarrier(const std::string& path);
  void onChangeOscSb0(const std::string& path);
  void onChangeOscSb1(const std::string& path);
  void onChangeCarrierLocalFreq(const std::string& path);
  void onChangeSb0LocalFreq(const std::string& path);
  void onChangeSb1LocalFreq(const std::string& path);
  void onChangeCarrierLocalPhaseZero(const std::string& path);
  void onChangeSb0LocalPhaseZero(const std::string& path);
  void onChangeSb1LocalPhaseZero(const std::string& path);
  void onChangeTcBwNEPSelect(const std::string& path);
  void onChangeCarrierTcBwNEP(const std::string& path);
  void onChangeSb0TcBwNEP(const std::string& path);
  void onChangeSb1TcBwNEP(const std::string& path);
  void onChangeCarrierFilterOrder(const std::string& path);
  void onChangeSb0FilterOrder(const std::string& path);
  void onChangeSb1FilterOrder(const std::string& path);
  void onChangeCarrierTimeConstant(const std::string& path);
  void onChangeSb0TimeConstant(const std::string& path);
  void onChangeSb1TimeConstant(const std::string& path);
  void onChangeLocalAmplitude0(const std::string& path);
  void onChangeLocalAmplitude1(const std::string& path);
  void onChangeFreqDevEnable(const std::string& path);

private:
  using Bool = std::shared_ptr<LocalParameterBool>;
  using Int = std::shared_ptr<LocalParameterInt>;
  using Double = std::shared_ptr<LocalParameterDouble>;
  using String = std::shared_ptr<LocalParameterString>;

  // Carrier, sideband 0 and sideband 1 of a modulator: element k of each
  // array below belongs to part k.
  static constexpr std::size_t kParts = 3;

  // Everything bound for one modulator.
  struct Modulator {
    Int mode;
    Int sidebandMode[2];
    Int oscSelect[kParts];
    Double localFreq[kParts];
    Double demodFreq[kParts];
    Int sb1Harmonic;
    Double sb1PhaseShift;
    Bool phaseZero[kParts];
    Int sb1InputSelect;
    Int tcbw;
    Double shownFilter[kParts];
    Int order[kParts];
    Double timeConstant[kParts];
    Double index;
    String sidebandLabel[2];
    Double sidebandAmplitude[2];
    Double localAmplitude[2];
    Bool sb1Enable;
    Double freqDev;
    Bool freqDevEnable;
    String freqDevEnableLabel;
  };

  // The filter of part k shown again from the device's time constant and
  // order.
  void showFilter(std::size_t modulator, std::size_t part);
  // The device time constant of part k from the shown value.
  void writeFilter(std::size_t modulator, std::size_t part);
  void selectOscillator(std::size_t modulator, std::size_t part);
  void editFrequency(std::size_t modulator, std::size_t part);
  void zeroPhase(std::size_t modulator, std::size_t part);
  void updateAmplitudeReadOnly(std::size_t modulator);
  void updateCarrierFreqReadOnly(std::size_t modulator, std::size_t oscillator);
  // The oscillator part k of the modulator selects, checked against the
  // device's oscillators.
  std::size_t oscillatorOf(std::size_t modulator, std::size_t part) const;
  std::size_t firstDemodulator(std::size_t modulator) const;

  static std::size_t deviceIndex(const std::string& path);
  static std::size_t tabIndex(const std::string& path);

  Pather pather_i;
  std::vector<Bool> phaseAuto_i;
  std::vector<Double> deviceDemodFreq_i;
  std::vector<Double> oscFreq_i;
  std::vector<Int> oscUsage_i;
  std::vector<Modulator> mods_i;
};

}  // namespace impl
}  // namespace norvex
