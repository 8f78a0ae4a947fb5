#pragma once
// What the tabs with a periodic waveform analyser (PWA) share: the analyser
// unit's run and single buttons, the read-outs of each new wave, the
// analysed window entered as phase or time (start phase and width, the
// width snapping to 360 / harmonic), copied from the plot's visible range
// or reset, and the display of the wave against phase, time, FFT frequency
// or harmonic number with the plot's axes and controls that go with it.
// The boxcar tab shows its input analyser this way, the output analyser
// tab its output analyser; the Layout says where the two differ.

#include "HTMLFigureBase.hpp"
#include "detail/SVGPlotOutPWA.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace norvex {

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class PwaAnalyserTab : public HTMLFigureBase {
public:
  struct Layout {
    const char* figureName;
    // The plot: its kind, whether it draws the boxcar's windows.
    const char* plotKind;
    bool boxcarMarkers;
    // The unit's folder below the device ("inputpwas", "outputpwas").
    const char* unitFolder;
    // Put before the names of the tab's local display parameters.
    const char* localPrefix;
    const char* transformationKey;
    const char* cssClass;
    bool runAtStart;
    // An infinite acquisition time reads "Will never finish" and hides the
    // progress.
    bool neverFinishText;
    // A wave node without a wave reads as the empty wave.
    bool emptyWaveResets;
    // An empty signal text still draws a wave (with an empty signal name).
    bool emptySignalDraws;
  };

  PwaAnalyserTab(const Layout& layout, const std::string& id, const std::string& valueFormat,
                 const std::string& parentId, SessionContext* context);
  ~PwaAnalyserTab() override;

  void onChildrenConstructed() override;
  void onResize(std::int64_t previousWidth, std::int64_t previousHeight) override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& tree) override;
  void loadSettings(const boost::property_tree::ptree& tree, int version) override;
  void startRun() override;
  void stopRun() override;
  void applyRunMode() override;

  // ---- Pure rules
  // (spectrum points shown, highest frequency) for N bins, M harmonics at
  // most and the wave's frequency F; never beyond the last harmonic of F
  // at or below 900 MHz.
  static std::pair<std::uint64_t, double> harmonicsRange(std::int64_t N, std::int64_t M, double F);
  // The harmonic a width in degrees asks for (truncated, not rounded).
  static std::int64_t harmonicOfWidth(double W);
  // The analysed window (start, width in degrees) from the visible range;
  // a width of whole periods counts as one period.
  static std::pair<double, double> windowOfRange(double visibleStart, double visibleEnd, bool timeAxis, double f,
                                                 double currentWidth);
  // The highest harmonic the maximum count allows: at least 2, at most
  // half the bins; with fewer than four bins the two bounds contradict and
  // the lower one wins.
  static std::int64_t clampMaxHarmonics(std::int64_t requested, std::int64_t bins);

  // harmonicsRange of the newest wave.
  std::pair<std::uint64_t, double> fftRange() const;

  // ---- Change handlers
  void onChangeRunSingle(const std::string& path);
  void onChangeEnable(const std::string& path);
  void onChangeSingleTrigger(const std::string& path);
  void onChangeAcquisitionTime(const std::string& path);
  void onChangeWave(const std::string& path);
  void onChangeCommensurability(const std::string& path);
  void onChangeSignal(const std::string& path);
  void onChangeTransformation(const std::string& path);
  void onChangeStartPhase(const std::string& path);
  void onChangeWidthPhase(const std::string& path);
  void onChangeHarmonic(const std::string& path);
  void onChangeStartTime(const std::string& path);
  void onChangeWidthTime(const std::string& path);
  void onChangeWaveFrequency(const std::string& path);
  void onChangeStartWidthReset(const std::string& path);
  void onCopyFromRange(const std::string& path);
  void onChangeMaxFFTHarmonics(const std::string& path);
  void onChangeInputSelect(const std::string&) { inputSelectChanged(); }
  void updateWaveInfo(const std::string& path);
  void updateTimesFromPhase();

  // ---- Read access (tests and the page)
  const std::shared_ptr<SVGPlotOutPWA>& pwaPlot() const { return pwaPlot_i; }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }
  bool timeAxis() const { return pwaTimeAxis_i; }
  bool frequencyDomain() const { return pwaFrequencyDomain_i; }
  bool harmonicAxis() const { return pwaHarmonicAxis_i; }

protected:
  // The plot, then the analyser's parameters in their binding order.
  void bindAnalyser();
  // What a tab adds: its own settings, a reaction to each new wave and to
  // the analyser's input select, the frequency a copied time range is
  // converted with, its own controls that only a wave display can use.
  virtual void saveOwnSettings(boost::property_tree::ptree&) {}
  virtual void loadOwnSettings(const boost::property_tree::ptree&) {}
  virtual void newWave() {}
  virtual void inputSelectChanged() {}
  virtual double copyFrequency() const { return pwaWaveFrequency_i->get(); }
  virtual void setSpectrumReadOnly(bool) {}

  std::string localPath(const std::string& name) const { return "/local/" + id_i + "/" + name; }

  Layout layout_i;
  std::shared_ptr<SVGPlotOutPWA> pwaPlot_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  bool pwaFrequencyDomain_i = false;
  bool pwaTimeAxis_i = false;
  bool pwaHarmonicAxis_i = false;
  // Whether the device reported the unit's enable and single since the tab
  // was made.
  bool enableReported_i = false;
  bool singleReported_i = false;
  // Whether the device told the unit's harmonic: until then the width the
  // tab starts with writes none.
  bool harmonicReported_i = false;
  // Whether this tab switched the unit on: closing the tab switches it off.
  bool startedHere_i = false;

  // The analyser's parameters, in binding order.
  std::shared_ptr<LocalParameterBool> run_i, single_i;
  std::shared_ptr<LocalParameterString> signal_i;
  std::shared_ptr<LocalParameterInt> pwaOscSelect_i, pwaInputSelect_i;
  std::shared_ptr<LocalParameterBool> pwaEnable_i, pwaSingle_i, copyFromPwaRange_i, startWidthReset_i;
  std::shared_ptr<LocalParameterString> startLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaShift_i, pwaStartTime_i;
  std::shared_ptr<LocalParameterString> widthLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaWidth_i, pwaWidthTime_i;
  std::shared_ptr<LocalParameterInt> pwaHarmonic_i;
  std::shared_ptr<LocalParameterDouble> pwaWave_i;
  std::shared_ptr<LocalParameterInt> commensurability_i, commensurabilityLed_i;
  std::shared_ptr<LocalParameterBool> pwaOverflow_i;
  std::shared_ptr<LocalParameterDouble> pwaWaveFrequency_i;
  std::shared_ptr<LocalParameterInt> pwaBins_i, pwaTransformation_i;
  std::shared_ptr<LocalParameterDouble> pwaProgress_i, pwaAcquisitionTime_i;
  std::shared_ptr<LocalParameterString> neverFinish_i, acquisitionLabel_i;
  std::shared_ptr<LocalParameterDouble> pwaResolution_i;
  std::shared_ptr<LocalParameterInt> maxHarmonics_i;
  std::shared_ptr<LocalParameterString> maxHarmonicsLabel_i;

private:
  void writeDisplay();
  void setHorizontalFullRange(double from, double to);
  // The spectrum's horizontal end: the count shown or the highest
  // frequency, 1 while no wave told a frequency.
  double spectrumEnd() const;
  // The analysed window in seconds; [0, 1] while no wave told a frequency.
  std::pair<double, double> timeRange() const;
  void resetHorizontalScaling();
};

}  // namespace impl
}  // namespace norvex
