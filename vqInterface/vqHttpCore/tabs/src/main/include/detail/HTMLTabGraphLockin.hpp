#pragma once
// The graphical lock-in tab: the signal chain of one demodulator (the
// tab's index) drawn as a block diagram of page elements. The tab shows and
// hides the diagram's parts through the local paths they are bound to,
// narrows columns 7, 6 and 0 when the page is too narrow (or the layout
// preference asks for it), drawing a narrowed column's blocks as boxes, and
// mirrors device values the diagram shows: the oscillator's frequency and
// usage, a modulator's carrier frequency and sideband sign, the outputs'
// differential state.

#include "ConfigRule.hpp"
#include "detail/HTMLDeviceTab.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace impl {

class HTMLTabGraphLockin : public HTMLDeviceTab {
public:
  struct Column {
    std::int64_t narrow;
    std::int64_t wide;
  };

  HTMLTabGraphLockin(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                     SessionContext* context, const ConfigRule& rule);
  ~HTMLTabGraphLockin() override;

  void init() override;
  // Lays the columns out again; the children keep their sizes.
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;

  // Narrows `column` when the mode asks for it, keeping `total` the sum of
  // the widths; whether it did.
  bool checkAdjustColWidth(std::int64_t& total, std::size_t column);

  void onChangeAdcSelect(const std::string& path);
  void onChangeOscSelect(const std::string& path);
  void onChangeOscSelectFreq(const std::string& path);
  void onChangeOscUsage(const std::string& path);
  void onChangeGOscUsage(const std::string& path);
  void onChangeDemodOscFreq(const std::string& path);
  void onChangeModEnable(const std::string& path);
  void onChangeModCarrierOscSel(const std::string& path);
  void onChangeCarrierFreq(const std::string& path);
  void onChangeSigoutEnable(const std::string& path);
  void onChangeSigoutAdd(const std::string& path);
  void onChangeMode(const std::string& path);

  const std::vector<Column>& columns() const { return columns_i; }
  const std::vector<bool>& narrowed() const { return narrowed_i; }

private:
  using Proxy = std::shared_ptr<LocalCallbackProxy>;
  using Cases = std::map<std::int32_t, Proxy>;

  Proxy proxy(const std::string& path);
  std::shared_ptr<LocalParameterInt> plainInt(const std::string& path, std::int64_t value);
  std::shared_ptr<LocalParameterBool> plainBool(const std::string& path, bool value);
  // Hides every case element, then shows the one of the input select in
  // the narrow or the wide display.
  void showCases(bool narrow);
  // Whether the tab's demodulator is a sideband demodulator of modulator m.
  bool servesModulator(std::size_t m) const;

  ConfigRule configRule_i;
  std::vector<Column> columns_i;
  std::vector<bool> narrowed_i;
  std::shared_ptr<LocalParameterInt> adcSelect_i;
  std::shared_ptr<LocalParameterInt> oscSelect_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> oscFrequency_i;
  std::vector<std::shared_ptr<LocalParameterInt>> oscUsage_i;
  std::shared_ptr<LocalParameterInt> gOscUsage_i;
  std::shared_ptr<LocalParameterDouble> demodOscFrequency_i;
  std::vector<std::shared_ptr<LocalParameterInt>> columnWidth_i;
  std::shared_ptr<LocalParameterInt> totalWidth_i;
  Proxy refBox_i, refDiagram_i;
  Cases narrowCases_i, wideCases_i;
  Proxy transferBox_i, sigoutBox_i, sigoutDiagram_i, auxBox_i, auxDiagram_i;
  Proxy modShow_i, modAdd_i, modSub_i;
  std::shared_ptr<LocalParameterDouble> carrierFrequency_i;
  std::vector<std::shared_ptr<LocalParameterBool>> modEnable_i;
  std::vector<std::shared_ptr<LocalParameterInt>> modCarrierOscSelect_i;
  std::vector<std::shared_ptr<LocalParameterInt>> carrierHarmonic_i;
  std::vector<std::shared_ptr<LocalParameterInt>> sideband0Mode_i;
  std::vector<std::shared_ptr<LocalParameterInt>> sideband1Mode_i;
  std::vector<std::shared_ptr<LocalParameterBool>> sigoutOn_i;
  std::vector<std::shared_ptr<LocalParameterBool>> sigoutDiff_i;
  std::vector<std::shared_ptr<LocalParameterBool>> diffSwitch_i;
  std::vector<std::shared_ptr<LocalParameterBool>> sigoutAdd_i;
  std::vector<std::shared_ptr<LocalParameterBool>> sigoutAddShown_i;
  std::shared_ptr<LocalParameterInt> mode_i;
};

}  // namespace impl
}  // namespace norvex
