/*
 * Holds one PLL tab as a set of shared handles to single parameters and reacts to them through
 * change handlers, which all receive the path of what changed. Device values and advisor values
 * sit in separate handles, so both sets exist side by side and may differ. The advisor's response
 * is drawn by two plots that the tab owns together with others. Horizontal gestures arrive at the
 * tab instead of at one plot, which lets it keep both frequency axes equal.
 */
#pragma once
// The PLL tab: one phase-locked loop of the device, its loop settings, a lock
// indicator, the loop filter shown as 3 dB bandwidth, and a PLL advisor
// module of the session that models the loop and proposes coefficients. Two
// Bode plots (amplitude over phase) show the advisor's response on one
// frequency axis; settings move between device and advisor on request.

#include "HTMLFigureBase.hpp"
#include "detail/FeedbackPlots.hpp"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

// A forward declaration is enough because a shared_ptr member accepts an incomplete type. Code
// that creates the accessor or calls through it needs the full definition.
class ModuleAccessorBase;

namespace impl {

class HTMLTabPll : public HTMLFigureBase {
public:
  HTMLTabPll(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabPll() override;

  // ---- Page-object operations
  void onPathChanged(const std::string& path) override;
  void init() override;
  // The empty body replaces the base class's step, so nothing runs for this tab at that point
  // unless it is called explicitly.
  void onChildrenConstructed() override {}
  // The arguments carry the old size. The new one has to be read from the tab itself.
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  // saveSettings() is given no version, so the number here comes from the caller and tells which
  // layout the tree was written in.
  void loadSettings(const boost::property_tree::ptree& node, int version) override;
  // Besides the stream, the file extension and name go back to the caller through the two
  // non-const references. saveFigure() works the same way.
  void saveData(std::ostream& out, std::string& extension, std::string& name) override;
  void saveFigure(std::ostream& out, std::string& extension, std::string& name) override;

  // ---- Horizontal gestures of either plot, applied to both
  void plotZoomWheelX(double delta, double position) override;
  void plotPanX(std::int64_t dx, std::int64_t dy, const std::string& elementId, bool live, double velocity) override;
  void plotZoomRectX(std::int64_t start, std::int64_t width) override;
  void plotDoubleClick() override;

  // ---- Change handlers
  void onChangeStatusFlags(const std::string& path);
  void onChangeMode(const std::string& path);
  // The time constant and the bandwidth in bwTc_i describe the same loop filter, and the order
  // links them: a new order changes the bandwidth even when the time constant stays. That is why
  // all three have a handler.
  void onChangePllTimeconstant(const std::string& path);
  void onChangePllOrder(const std::string& path);
  void onChangeBwTc(const std::string& path);
  void onChangeAutoCoeff(const std::string& path);
  void onChangeAutoBw(const std::string& path);
  void onChangeManualCoeff(const std::string& path);
  void onChangeCenterZero(const std::string& path);
  void onChangeToDevice(const std::string& path);
  void onChangeToAdvisor(const std::string& path);
  void onChangeResult(const std::string& path);
  void onChangeXZoomIn(const std::string& path);
  void onChangeXZoomHome(const std::string& path);
  void onChangeXZoomOut(const std::string& path);
  void onChangeXScaling(const std::string& path);
  void onChangeXMapping(const std::string& path);
  void onChangeXCursorMode(const std::string& path);

  // ---- Read access (tests and the page)
  const std::string& modulePath() const { return modulePath_i; }
  // Returns a reference to the tab's own pointer and adds no owner. A caller that needs the
  // accessor beyond the tab's life must copy the shared_ptr.
  const std::shared_ptr<ModuleAccessorBase>& moduleAccessor() const { return moduleAccessor_i; }
  const std::shared_ptr<SVGPlotBode>& amplitudePlot() const { return amplitudePlot_i; }
  const std::shared_ptr<SVGPlotBode>& phasePlot() const { return phasePlot_i; }
  // index_i is inherited, not declared in this class.
  std::uint64_t pllIndex() const { return index_i; }

private:
  // Whether the device order has a filter; logged when not.
  bool convertible() const;
  void updateReadOnlyState();
  void setBodeWaves();
  // Builds a new vector on each call. Its raw pointers own nothing and stay valid only while
  // amplitudePlot_i and phasePlot_i hold the plots, so the result should not be stored.
  std::vector<SVGPlotBase*> plots() const;
  // The tab's x scaling after a gesture: manual.
  void xManual();

  std::string modulePath_i;
  std::shared_ptr<ModuleAccessorBase> moduleAccessor_i;
  std::shared_ptr<LocalParameterInt> statusFlags_i;
  std::shared_ptr<LocalParameterBool> manualCoeff_i;
  std::shared_ptr<LocalParameterDouble> bwTc_i;
  std::shared_ptr<LocalParameterString> qbwLabel_i;
  std::shared_ptr<LocalParameterBool> locked_i;
  std::shared_ptr<LocalParameterBool> toAdvisor_i;
  std::shared_ptr<LocalParameterBool> toDevice_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  std::shared_ptr<LocalParameterDouble> rate_i;
  std::shared_ptr<LocalParameterDouble> center_i;
  std::shared_ptr<LocalParameterBool> zero_i;
  std::shared_ptr<LocalParameterDouble> limitUpper_i;
  std::shared_ptr<LocalParameterDouble> limitLower_i;
  std::shared_ptr<LocalParameterDouble> p_i;
  std::shared_ptr<LocalParameterDouble> i_i;
  std::shared_ptr<LocalParameterDouble> d_i;
  // Has no advisor counterpart among these members, unlike in HTMLTabPid, so the two sides do not
  // match member by member.
  std::shared_ptr<LocalParameterDouble> dLimitTc_i;
  std::shared_ptr<LocalParameterInt> demodSelect_i;
  std::shared_ptr<LocalParameterInt> oscSelect_i;
  std::shared_ptr<LocalParameterInt> order_i;
  std::shared_ptr<LocalParameterDouble> timeconstant_i;
  std::shared_ptr<LocalParameterBool> autoBw_i;
  std::shared_ptr<LocalParameterBool> lowBw_i;
  std::shared_ptr<LocalParameterBool> autoCoeff_i;
  std::shared_ptr<LocalParameterDouble> setpoint_i;
  std::shared_ptr<LocalParameterDouble> pidShift_i;
  std::shared_ptr<LocalParameterDouble> advisorP_i;
  std::shared_ptr<LocalParameterDouble> advisorI_i;
  std::shared_ptr<LocalParameterDouble> advisorD_i;
  std::shared_ptr<LocalParameterDouble> advisorTargetBw_i;
  std::shared_ptr<LocalParameterDouble> advisorDemodBw_i;
  std::shared_ptr<LocalParameterDouble> advisorCenter_i;
  std::shared_ptr<LocalParameterDouble> advisorQ_i;
  std::shared_ptr<LocalParameterInt> advisorOrder_i;
  std::shared_ptr<LocalParameterDouble> advisorRate_i;
  std::shared_ptr<LocalParameterDouble> advisorPllBw_i;
  std::shared_ptr<LocalParameterDouble> advisorPm_i;
  std::shared_ptr<LocalParameterDouble> advisorPmFreq_i;
  std::shared_ptr<LocalParameterBool> advisorStable_i;
  std::shared_ptr<LocalParameterInt> advisorCalculate_i;
  std::shared_ptr<LocalParameterBool> advisorTargetFail_i;
  std::shared_ptr<LocalParameterInt> advisorMode_i;
  std::shared_ptr<LocalCallbackProxy> result_i;
  std::shared_ptr<LocalParameterInt> zoominx_i;
  std::shared_ptr<LocalParameterInt> homex_i;
  std::shared_ptr<LocalParameterInt> zoomoutx_i;
  std::shared_ptr<LocalParameterInt> scalingx_i;
  std::shared_ptr<LocalParameterInt> mappingx_i;
  std::shared_ptr<LocalParameterInt> cursormodex_i;
  // Members are destroyed in reverse order of declaration, so the tab lets go of both plots before
  // its parameter handles and the module accessor. Moving these two up would change that order.
  std::shared_ptr<SVGPlotBode> amplitudePlot_i;
  std::shared_ptr<SVGPlotBode> phasePlot_i;
};

}  // namespace impl
}  // namespace norvex
