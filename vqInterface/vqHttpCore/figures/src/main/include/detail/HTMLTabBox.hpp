#pragma once
// The boxcar tab: one boxcar averager of the session's device and the
// periodic waveform analyser (PWA) input of the same unit. It owns the PWA
// plot (with the boxcar's gate and baseline windows drawn over the wave),
// runs the analyser from its run and single buttons, keeps the gate and the
// baseline window consistent in every form the user may enter them (phase,
// time, samples, offsets from the gate), copies them from the plot's
// cursors, sets up the plot for the chosen display (phase, time, spectrum,
// harmonics) and shows the analyser's read-outs and the unit indicators.

#include "HTMLFigureBase.hpp"
#include "detail/SVGPlotOutPWA.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class HTMLTabBox : public HTMLFigureBase {
public:
  HTMLTabBox(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabBox() override;

  void onPathChanged(const std::string& path) override;
  void init() override;
  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& tree) override;
  void loadSettings(const boost::property_tree::ptree& tree, int version) override;
  void startRun() override;
  void stopRun() override;
  void applyRunMode() override;

  // ---- Pure rules: the window conversions
  // Samples per second of the boxcar input.
  static constexpr double kSampleRate = 1.8e9;
  // Gate start phase P (deg) and time T (s), width as phase WP (deg), time
  // WT (s) and samples WS.
  struct Gate {
    double P = 0, T = 0, WP = 360, WT = 1e-6, WS = 1;
  };
  // Baseline start phase BP (deg) and time BT (s), offsets from the gate's
  // start as phase BPO (deg) and time BTO (s).
  struct Baseline {
    double BP = 0, BT = 0, BPO = 0, BTO = 0;
  };
  // The other forms from the entered ones (start mode 0 phase, 1 time;
  // width mode 0 phase, 1 time, 2 samples); nothing without a frequency.
  static void convertGate(double f, std::int64_t startMode, std::int64_t widthMode, Gate& gate);
  // Baseline mode 0 phase, 1 time, 2 phase offset, 3 time offset entered.
  static void convertBaseline(double f, std::int64_t mode, double P, double T, Baseline& baseline);
  // The gate entered from the two vertical cursors (degrees, or seconds on
  // a time axis); forms that need a frequency are left without one.
  static void copyGateFromCursors(double x1, double x2, bool timeAxis, double f, std::int64_t startMode,
                                  std::int64_t widthMode, Gate& gate);
  static void copyBaselineFromCursor(double x1, double x2, bool timeAxis, double f, std::int64_t mode, double P,
                                     Baseline& baseline);

  // ---- Pure rules: the analyser
  // (spectrum points shown, highest frequency) for N bins, M harmonics at
  // most and the wave's frequency F.
  static std::pair<std::uint64_t, double> harmonicsRange(std::int64_t N, std::int64_t M, double F);
  // The harmonic a width in degrees asks for.
  static std::int64_t harmonicOfWidth(double W);
  // The vertical half range of the analyser's input: a signal input's
  // range, 1 or 10 V by the input select; VQException for a family without
  // the analyser's inputs; nothing (0) for the first family.
  static double inputRange(std::uint64_t family, const std::string& deviceType, std::int64_t inputSelect,
                           double range1, double range2);
  // The analysed window (start, width in degrees) from the visible range.
  static std::pair<double, double> windowOfRange(double visibleStart, double visibleEnd, bool timeAxis, double f,
                                                 double currentWidth);

  // ---- Change handlers: run control and indicators
  void onChangeRunSingle(const std::string& path);
  void onChangePwaEnable(const std::string& path);
  void onChangePwaSingleTrigger(const std::string& path);
  void onChangeInterlock(const std::string& path);
  void onChangePeriodOverflowEvents(const std::string& path);
  void onChangeSystemTime(const std::string& path);
  void onChangeBoxRateMode(const std::string& path);
  void onChangeInputScalingUnit(const std::string& path);
  // ---- The gate and baseline windows
  void onChangeOscSelect(const std::string& path);
  void onChangeOscFrequency(const std::string& path);
  void onChangeBoxStartMode(const std::string& path);
  void onChangeBoxWidthMode(const std::string& path);
  void onChangePhaseWindowStart(const std::string& path);
  void onChangePhaseWindowWidth(const std::string& path);
  void onChangeTimeWindowStart(const std::string& path);
  void onChangeTimeWindowWidth(const std::string& path);
  void onChangeSampleWindowWidth(const std::string& path);
  void onChangeBaselineBoxStartMode(const std::string& path);
  void onChangeBaselineStartPhase(const std::string& path);
  void onChangeBaselineStartTime(const std::string& path);
  void onChangeBaselineOffsetPhase(const std::string& path);
  void onChangeBaselineOffsetTime(const std::string& path);
  void onCopyFromBoxCursors(const std::string& path);
  void onCopyFromBaselineCursor(const std::string& path);
  void updateBoxWindow();
  void updateBaselineWindow();
  // ---- The analyser
  void onChangeSignal(const std::string& path);
  void onChangeRange(const std::string& path);
  void onChangePwaWave(const std::string& path);
  void onChangePwaTransformation(const std::string& path);
  void onChangePwaMaxFFTHarmonics(const std::string& path);
  void onChangePwaWaveFrequency(const std::string& path);
  void onChangePwaAcquisitionTime(const std::string& path);
  void onChangeCommensurability(const std::string& path);
  void onChangePwaHarmonic(const std::string& path);
  void onChangePwaWidthPhase(const std::string& path);
  void onChangePwaStartPhase(const std::string& path);
  void onChangePwaStartTime(const std::string& path);
  void onChangePwaWidthTime(const std::string& path);
  void onChangePwaStartWidthReset(const std::string& path);
  void onCopyFromPwaRange(const std::string& path);
  void updatePwaWaveInfo(const std::string& path);
  void updateRange();
  void updatePwaTimes();

  // ---- Read access (tests and the page)
  const std::shared_ptr<SVGPlotOutPWA>& pwaPlot() const { return pwaPlot_i; }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }
  Gate gate() const;
  Baseline baseline() const;
  double frequency() const;
  bool timeAxis() const { return pwaTimeAxis_i; }
  bool frequencyDomain() const { return pwaFrequencyDomain_i; }
  std::size_t oscillatorCount() const { return oscFrequency_i.size(); }

private:
  void setGate(const Gate& gate);
  void setBaseline(const Baseline& baseline);
  void writeDisplay();
  void setHorizontalFullRange(double from, double to);
  void resetHorizontalScaling();
  std::string localPath(const std::string& name) const { return "/local/" + id_i + "/" + name; }

  std::shared_ptr<SVGPlotOutPWA> pwaPlot_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> oscFrequency_i;
  bool rangeChanged_i = false;
  bool pwaFrequencyDomain_i = false;
  bool pwaTimeAxis_i = false;
  bool pwaHarmonicAxis_i = false;
  std::int64_t lastOverflowCount_i = 0;
  std::int64_t lastOverflowTime_i = 0;

  // Rows of the member table, in binding order.
  std::shared_ptr<LocalParameterDouble> sigin1Range_i, sigin2Range_i;
  std::shared_ptr<LocalParameterBool> run_i, single_i;
  std::shared_ptr<LocalParameterString> signal_i;
  std::shared_ptr<LocalParameterInt> pwaOscSelect_i, pwaInputSelect_i;
  std::shared_ptr<LocalParameterBool> pwaEnable_i, pwaSingle_i, copyFromPwaRange_i, startWidthReset_i;
  std::shared_ptr<LocalParameterString> startLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaShift_i, pwaStartTime_i;
  std::shared_ptr<LocalParameterString> widthLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaWidth_i, pwaWidthTime_i;
  std::shared_ptr<LocalParameterInt> pwaHarmonic_i;
  std::shared_ptr<LocalParameterDouble> pwaWave_i, pwaWaveFrequency_i;
  std::shared_ptr<LocalParameterInt> pwaBins_i, commensurability_i, commensurabilityLed_i;
  std::shared_ptr<LocalParameterBool> pwaOverflow_i;
  std::shared_ptr<LocalParameterInt> pwaTransformation_i;
  std::shared_ptr<LocalParameterDouble> pwaProgress_i, pwaAcquisitionTime_i;
  std::shared_ptr<LocalParameterBool> pwaInterlock_i;
  std::shared_ptr<LocalParameterString> acquisitionLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaResolution_i;
  std::shared_ptr<LocalParameterInt> maxHarmonics_i;
  std::shared_ptr<LocalParameterString> maxHarmonicsLabel_i;
  std::shared_ptr<LocalParameterBool> copyBaselineFromCursor_i;
  std::shared_ptr<LocalParameterDouble> baselineStart_i, baselineStartTime_i, baselineOffset_i, baselineOffsetTime_i;
  std::shared_ptr<LocalParameterInt> baselineMode_i, oscSelect_i, inputSelect_i;
  std::shared_ptr<LocalParameterDouble> frequency_i;
  std::shared_ptr<LocalParameterBool> copyFromBoxCursors_i;
  std::shared_ptr<LocalParameterDouble> windowStart_i, windowWidth_i, windowStartTime_i, windowSize_i;
  std::shared_ptr<LocalParameterInt> periodOverflowEvents_i;
  std::shared_ptr<LocalParameterDouble> windowSamples_i, cursorX1_i, cursorX2_i;
  std::shared_ptr<LocalParameterBool> periodOverflowLed_i;
  std::shared_ptr<LocalParameterInt> systemTime_i, startMode_i, widthMode_i, rateMode_i;
  std::shared_ptr<LocalParameterDouble> limitRate_i, rate_i;
  std::shared_ptr<LocalParameterString> valueUnit_i;
  std::shared_ptr<LocalParameterBool> showMarkers_i, unitChange_i;
};

}  // namespace impl
}  // namespace norvex
