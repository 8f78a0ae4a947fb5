#pragma once
// The PID tab: one PID controller of the device, shown either as gains or,
// in time-constant form, as Ti, Td and the D-limit time constant, with the
// unit texts of its quantities; and a PID advisor module of the session
// with a copy of the settings in the same form, whose Bode, impulse or step
// response the tab's plot shows. Settings move between device and advisor
// on request, in the device's own gains.

#include "HTMLFigureBase.hpp"
#include "detail/FeedbackPlots.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace norvex {

class HTMLObjectSelect;
class ModuleAccessorBase;

namespace impl {

class HTMLTabPid : public HTMLFigureBase {
public:
  HTMLTabPid(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabPid() override;

  // ---- Page-object operations
  void onPathChanged(const std::string& path) override;
  void init() override;
  void onChildrenConstructed() override {}
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;

  // ---- Change handlers, the device side
  void onChangePid(const std::string& path);
  void onChangePidLocal(const std::string& path);
  void onChangeTcMode(const std::string& path);
  void onChangePidInput(const std::string& path);
  void onChangePidOutput(const std::string& path);
  void onChangePidInputChannel(const std::string& path);
  void onChangeDut(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);
  // ---- the advisor side
  void onChangePidAdvisor(const std::string& path);
  void onChangePidAdvisorLocal(const std::string& path);
  void onChangeToDevice(const std::string& path);
  void onChangeToAdvisor(const std::string& path);
  void onChangeAdvisorAdvancedMode(const std::string& path);
  void onChangeAdvisorGrid(const std::string& path);
  void onChangeShownSignal(const std::string& path);
  void onChangeResult(const std::string& path);

  // The four values of one copy in the other form: gains (P, I, D, D-limit
  // bandwidth in Hz) to the device's gains and D-limit time constant, or,
  // in time-constant form, Ti, Td and the D-limit time constant. A zero
  // D-limit stays zero in both directions.
  struct Terms {
    double p, i, d, dLimit;
  };
  static Terms shownFromDevice(const Terms& device, bool tcMode);
  static Terms deviceFromShown(const Terms& shown, bool tcMode);

  // ---- Read access (tests and the page)
  const std::string& modulePath() const { return modulePath_i; }
  const std::shared_ptr<ModuleAccessorBase>& moduleAccessor() const { return moduleAccessor_i; }
  const std::shared_ptr<SVGPlotPid>& plot() const { return plot_i; }

private:
  void updatePidLocal();
  void updatePidAdvisorLocal();
  void updateTcModeAccess();
  void updateUnits();
  void updateInputChannelOptions();
  void updateOutputChannelOptions();
  // The options for `signal` into the select of id "<tab>pid<index><kind>"
  // (kept in `select` once found); `where` names the caller in the log.
  void updateChannelOptions(const char* kind, const char* where, std::shared_ptr<HTMLObjectSelect>& select, bool input,
                            std::int64_t signal);
  // Forced out of time-constant form when P or Ti is zero there; true when
  // the values may be written.
  bool acceptShown(const Terms& shown);

  std::string modulePath_i;
  std::shared_ptr<ModuleAccessorBase> moduleAccessor_i;
  std::shared_ptr<LocalParameterBool> tcMode_i;
  std::shared_ptr<LocalParameterDouble> localP_i;
  std::shared_ptr<LocalParameterDouble> localI_i;
  std::shared_ptr<LocalParameterDouble> localD_i;
  std::shared_ptr<LocalParameterDouble> localDLimit_i;
  std::shared_ptr<LocalParameterDouble> p_i;
  std::shared_ptr<LocalParameterDouble> i_i;
  std::shared_ptr<LocalParameterDouble> d_i;
  std::shared_ptr<LocalParameterDouble> rate_i;
  std::shared_ptr<LocalParameterDouble> dLimitTc_i;
  std::shared_ptr<LocalParameterInt> input_i;
  std::shared_ptr<LocalParameterInt> output_i;
  std::shared_ptr<LocalParameterInt> inputChannel_i;
  std::shared_ptr<LocalParameterString> pUnit_i;
  std::shared_ptr<LocalParameterString> iUnit_i;
  std::shared_ptr<LocalParameterString> dUnit_i;
  std::shared_ptr<LocalParameterString> dLimitUnit_i;
  std::shared_ptr<LocalParameterString> dLimitLabel_i;
  std::shared_ptr<LocalParameterString> setUnit_i;
  std::shared_ptr<LocalParameterString> outputUnit_i;
  std::shared_ptr<LocalParameterString> dutGainUnitPath_i;
  // The advisor side
  std::shared_ptr<LocalParameterInt> shownSignal_i;
  std::shared_ptr<LocalParameterBool> toAdvisor_i;
  std::shared_ptr<LocalParameterBool> toDevice_i;
  std::shared_ptr<LocalParameterString> xUnit_i;
  std::shared_ptr<LocalParameterBool> advancedMode_i;
  std::shared_ptr<LocalParameterDouble> freqStart_i;
  std::shared_ptr<LocalParameterDouble> freqStop_i;
  std::shared_ptr<LocalParameterDouble> timeStart_i;
  std::shared_ptr<LocalParameterDouble> timeStop_i;
  std::shared_ptr<LocalParameterInt> tfInput_i;
  std::shared_ptr<LocalParameterInt> tfOutput_i;
  std::shared_ptr<LocalParameterDouble> advisorLocalP_i;
  std::shared_ptr<LocalParameterDouble> advisorLocalI_i;
  std::shared_ptr<LocalParameterDouble> advisorLocalD_i;
  std::shared_ptr<LocalParameterDouble> advisorLocalDLimit_i;
  std::shared_ptr<LocalParameterDouble> advisorP_i;
  std::shared_ptr<LocalParameterDouble> advisorI_i;
  std::shared_ptr<LocalParameterDouble> advisorD_i;
  std::shared_ptr<LocalParameterDouble> advisorDLimitTc_i;
  std::shared_ptr<LocalParameterDouble> advisorRate_i;
  std::shared_ptr<LocalCallbackProxy> result_i;
  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::shared_ptr<LocalParameterInt> dutSource_i;
  std::shared_ptr<LocalParameterString> gainUnit_i;
  std::shared_ptr<HTMLObjectSelect> inputChannelSelect_i;
  std::shared_ptr<HTMLObjectSelect> outputChannelSelect_i;
  std::shared_ptr<SVGPlotPid> plot_i;
};

}  // namespace impl
}  // namespace norvex
