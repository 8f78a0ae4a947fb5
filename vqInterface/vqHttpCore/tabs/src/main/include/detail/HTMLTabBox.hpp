#pragma once
// The boxcar tab: one boxcar averager of the session's device and the
// periodic waveform analyser (PWA) input of the same unit. It owns the PWA
// plot (with the boxcar's gate and baseline windows drawn over the wave),
// runs the analyser from its run and single buttons, keeps the gate and the
// baseline window consistent in every form the user may enter them (phase,
// time, samples, offsets from the gate), copies them from the plot's
// cursors, sets up the plot for the chosen display (phase, time, spectrum,
// harmonics) and shows the analyser's read-outs and the unit indicators.

#include "detail/PwaAnalyserTab.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {
namespace impl {

class HTMLTabBox : public PwaAnalyserTab {
public:
  HTMLTabBox(const std::string& id, const std::string& valueFormat, const std::string& parentId,
             SessionContext* context);
  ~HTMLTabBox() override;

  void onPathChanged(const std::string& path) override;
  void init() override;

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

  // ---- Pure rules: the analyser (the others are the shared analyser's)
  // The vertical half range of the analyser's input: a signal input's
  // range, 1 or 10 V by the input select; VQException for a family without
  // the analyser's inputs; nothing (0) for the first family.
  static double inputRange(std::uint64_t family, const std::string& deviceType, std::int64_t inputSelect, double range1,
                           double range2);

  // ---- Change handlers: indicators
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
  // ---- The analyser's vertical range, taken with the next wave
  void onChangeRange(const std::string& path);
  void updateRange();

  // ---- Read access (tests and the page)
  Gate gate() const;
  Baseline baseline() const;
  double frequency() const;
  std::size_t oscillatorCount() const { return oscFrequency_i.size(); }

protected:
  void saveOwnSettings(boost::property_tree::ptree& tree) override;
  void loadOwnSettings(const boost::property_tree::ptree& tree) override;
  void newWave() override;
  void inputSelectChanged() override { rangeChanged_i = true; }
  // A time range is copied at the boxcar's reference frequency.
  double copyFrequency() const override;
  void setSpectrumReadOnly(bool spectrum) override;

private:
  void setGate(const Gate& gate);
  void setBaseline(const Baseline& baseline);

  std::vector<std::shared_ptr<LocalParameterDouble>> oscFrequency_i;
  bool rangeChanged_i = false;
  std::int64_t lastOverflowCount_i = 0;
  std::int64_t lastOverflowTime_i = 0;

  // The boxcar's rows of the member table, in binding order.
  std::shared_ptr<LocalParameterDouble> sigin1Range_i, sigin2Range_i;
  std::shared_ptr<LocalParameterBool> pwaInterlock_i;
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
