#pragma once
// The figure of the scope tab: the shots of the device's scope 0 in one
// plot, as time traces or as spectra (window, power, density), with run,
// single and stop, the record length in points or in time, averaging or
// persistence, the channels shown and a vertical range that follows the
// channels' full scales (or, on first-family devices, the input and output
// ranges). Every control talks to it through "/local/<figure id>/<name>"
// or through the device's scope nodes. Changes that move the vertical
// range take effect at the next shot.

#include "DataArrivals.hpp"
#include "HTMLFigureBase.hpp"
#include "PathSignalPair.hpp"
#include "detail/ScopeTriggerControls.hpp"

#include <boost/property_tree/ptree_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

namespace detail {
class HTMLPlotMath;
}

namespace impl {

class SVGPlotScope;

class HTMLFigureScope : public HTMLFigureBase {
public:
  // Throws VQException "Device family not handled for device type ..." for
  // a device of no family the figure knows.
  HTMLFigureScope(const std::string& id, const std::string& valueFormat, const std::string& parentId,
                  SessionContext* context);
  ~HTMLFigureScope() override;

  // ---- Page-object operations
  void init() override;
  void onChildrenConstructed() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void saveSettings(boost::property_tree::ptree& node) override;
  void loadSettings(const boost::property_tree::ptree& node, int version) override;
  std::int64_t minWidth() const override { return 400; }
  std::int64_t minHeight() const override { return 300; }

  // ---- The acquisition
  void startRun() override;
  void stopRun() override;
  void applyRunMode() override;

  // ---- The vertical range from the channel settings (at the next shot)
  void updateRange();

  // ---- Change handlers
  void onChangeRunSingle(const std::string& path);
  void onChangeEnable(const std::string& path);
  void onChangeSingleTrigger(const std::string& path);
  void onChangeTriggerChannel(const std::string& path);
  void onChangeWave(const std::string& path);
  void onChangeRange(const std::string& path);
  void onChangeChannel(const std::string& path);
  void onChangeInputSelect(const std::string& path);
  void onChangeLengthMode(const std::string& path);
  void onChangeLengthTime(const std::string& path);
  void onChangeLengthPoints(const std::string& path);
  void onChangeTime(const std::string& path);
  void onChangeWindow(const std::string& path);
  void onChangeXMapping(const std::string& path);
  void onChangeMode(const std::string& path);
  void onChangeFFTWindow(const std::string& path);
  void onChangePower(const std::string& path);
  void onChangeSpectralDensity(const std::string& path);
  void onChangeFilter(const std::string& path);
  void onChangeAvgFilter(const std::string& path);
  void onChangePersistence(const std::string& path);
  void onChangeDisplayCh1(const std::string& path);
  void onChangeDisplayCh2(const std::string& path);
  // ---- Signal selection
  void onChangeSignal(const std::string& path);
  void onChangeSignalAdd(const std::string& path);
  void onChangeSignalDelete(const std::string& path);
  void onChangeSignalActive(const std::string& path);
  void onChangeGroupSelect(const std::string& path);
  void onChangeSignalToAdd(const std::string& path);

  // ---- Read access (tests and the page)
  const std::shared_ptr<SVGPlotScope>& plot() const { return plot_i; }
  const std::shared_ptr<detail::HTMLPlotMath>& plotMath() const { return plotMath_i; }
  std::int64_t savedFilterWeight() const { return savedFilterWeight_i; }
  bool frequencyDomain() const { return frequencyDomain_i; }
  bool rangeUpdateRequested() const { return rangeUpdate_i; }
  std::int64_t triggerNumberAtStart() const { return triggerAtStart_i; }
  // Samples per second at the scope's time setting.
  double sampleRate() const;

private:
  bool qmbOrWx() const;
  bool kt7() const;
  [[noreturn]] void throwFamily() const;
  bool apiLevel1() const;
  // The plot's record with `change` applied, handed to every wave.
  void applyProcessing(const std::function<void(DataProcessorParameters&)>& change);
  void averagingHandOver(bool reset);
  void updateShotCounters(const std::string& path);
  // A parameter bound to an expanded path without a handler of its own.
  template <typename Parameter, typename Value>
  void bindPlain(std::shared_ptr<Parameter>& out, const std::string& path, const Value& value);
  // Makes the path's value momentary: back to its first value one poll
  // after the last set.
  void momentary(const std::string& path);

  std::shared_ptr<LocalParameterInt> mappingX_i;
  std::shared_ptr<LocalParameterString> signalSelect_i;
  std::shared_ptr<LocalParameterString> signalToAdd_i;
  std::shared_ptr<LocalParameterString> channelToAdd_i;
  std::shared_ptr<LocalParameterInt> signalAdd_i;
  std::shared_ptr<LocalParameterString> groupSelect_i;
  std::shared_ptr<LocalParameterString> signalDelete_i;
  std::shared_ptr<LocalParameterString> signalActive_i;
  std::shared_ptr<LocalParameterBool> run_i;
  std::shared_ptr<LocalParameterBool> single_i;
  std::shared_ptr<LocalParameterInt> scopeMode_i;
  std::shared_ptr<LocalParameterDouble> sigin0Range_i;
  std::shared_ptr<LocalParameterDouble> sigin1Range_i;
  std::vector<std::shared_ptr<LocalParameterDouble>> sigoutRanges_i;
  std::shared_ptr<LocalParameterInt> time_i;
  std::shared_ptr<LocalParameterInt> trigPreDelay_i;
  std::shared_ptr<LocalParameterInt> lengthMode_i;
  std::shared_ptr<LocalParameterInt> length_i;
  std::shared_ptr<LocalParameterDouble> lengthTime_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  // Whether this view switched the scope on: closing the view switches it off.
  bool startedHere_i = false;
  // Switches the scope of a running view on again when its device is back
  // (one started anew has it off).
  std::shared_ptr<DataArrivals::Listener> deviceReturn_i;
  std::shared_ptr<LocalParameterInt> channel_i;
  std::shared_ptr<LocalParameterInt> trigChannel_i;
  std::shared_ptr<LocalParameterBool> deviceSingle_i;
  std::shared_ptr<LocalCallbackProxy> waveProxy_i;
  std::shared_ptr<LocalParameterBool> invalidFrame_i;
  std::shared_ptr<LocalParameterDouble> fullScale0_i;
  std::shared_ptr<LocalParameterDouble> fullScale1_i;
  std::shared_ptr<LocalParameterInt> inputSelect0_i;
  std::shared_ptr<LocalParameterInt> inputSelect1_i;
  std::shared_ptr<LocalParameterDouble> limitLower0_i;
  std::shared_ptr<LocalParameterDouble> limitUpper0_i;
  std::shared_ptr<LocalParameterDouble> limitLower1_i;
  std::shared_ptr<LocalParameterDouble> limitUpper1_i;
  std::shared_ptr<LocalParameterBool> display0_i;
  std::shared_ptr<LocalParameterBool> display1_i;
  std::shared_ptr<LocalParameterBool> bwLimit1_i;
  std::shared_ptr<LocalParameterInt> triggered_i;
  std::shared_ptr<LocalParameterBool> forceTrigger_i;
  std::shared_ptr<LocalParameterInt> segmentNumber_i;
  std::shared_ptr<LocalParameterInt> segmentCounter_i;
  std::shared_ptr<LocalParameterInt> triggerNumber_i;
  std::shared_ptr<LocalParameterInt> triggerCounter_i;
  std::shared_ptr<LocalParameterBool> persistence_i;
  std::shared_ptr<LocalParameterInt> filterWeight_i;
  std::shared_ptr<LocalParameterInt> avgFilter_i;
  std::shared_ptr<LocalParameterBool> avgFilterReset_i;
  std::shared_ptr<LocalParameterInt> fftWindow_i;
  std::shared_ptr<LocalParameterDouble> resolution_i;
  std::shared_ptr<LocalParameterBool> power_i;
  std::shared_ptr<LocalParameterBool> normalize_i;
  // The edge, hysteresis, hold-off, trigger gate and segments.
  ScopeTriggerControls trigger_i;
  std::shared_ptr<SVGPlotScope> plot_i;
  std::shared_ptr<detail::HTMLPlotMath> plotMath_i;
  std::int64_t savedFilterWeight_i = 10;
  bool frequencyDomain_i = false;
  bool rangeUpdate_i = false;
  std::int64_t triggerAtStart_i = 0;
};

}  // namespace impl
}  // namespace norvex
