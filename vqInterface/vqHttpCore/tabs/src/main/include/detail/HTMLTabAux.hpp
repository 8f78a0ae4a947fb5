#pragma once
// The panel of one auxiliary output (the number its id ends in): the
// channel list of its demodulator select follows the chosen signal, the
// inputs that only matter for a signal are read-only while none is chosen,
// two buttons bring the output to zero through the offset or through the
// pre-offset, the offset is read-only while a feedback unit drives the
// output, and the units of scale and pre-offset follow the unit settings.

#include "detail/HTMLDeviceTab.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class HTMLObjectSelect;

namespace impl {

class HTMLTabAux : public HTMLDeviceTab {
public:
  HTMLTabAux(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabAux() override;

  void init() override;
  // Finds the demodulator select ("<tab id>demodselect").
  void onChildrenConstructed() override;

  void onChangeAuxoutsOutputselect(const std::string& path);
  void onChangeAuxoutsDemodselect(const std::string& path);
  void onChangeZero(const std::string& path);
  void onChangePreZero(const std::string& path);
  void onChangeAuxOutUsage(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);

  std::int32_t getIndex();
  void refreshUnits();

private:
  std::int32_t index_i = -1;
  std::shared_ptr<LocalParameterInt> outputSelect_i;
  std::shared_ptr<LocalParameterInt> demodSelectValue_i;
  std::shared_ptr<LocalParameterString> scaleUnit_i;
  std::shared_ptr<LocalParameterString> preoffsetUnit_i;
  std::shared_ptr<LocalParameterDouble> scale_i;
  std::shared_ptr<LocalParameterDouble> preoffset_i;
  std::shared_ptr<LocalParameterDouble> offset_i;
  std::shared_ptr<LocalParameterDouble> value_i;
  std::shared_ptr<LocalParameterBool> preZero_i;
  std::shared_ptr<LocalParameterBool> zero_i;
  std::shared_ptr<LocalParameterInt> usage_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::shared_ptr<HTMLObjectSelect> demodSelect_i;
};

}  // namespace impl
}  // namespace norvex
