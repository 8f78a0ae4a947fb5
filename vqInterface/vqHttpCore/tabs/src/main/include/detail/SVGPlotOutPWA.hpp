#pragma once
// The plot of a periodic waveform analyser: each signal of the analyser's
// wave drawn against its position within one period, on a horizontal axis
// that starts as phase from 0 to 360 degrees. The boxcar tab's plot also
// draws the boxcar's gate and baseline windows as two bars that follow the
// axis unit (phase or time) and move a period on when they start before the
// analyser's shift.

#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"
#include "detail/SVGMarker.hpp"

#include <memory>
#include <string>

namespace norvex {
namespace impl {

class SVGMarkerBoxCar : public detail::SVGMarkerVerticalBar {
public:
  SVGMarkerBoxCar(const std::string& id, const std::string& typeWord, const std::string& parentId,
                  SessionContext* context, impl::EventHandlerPan* panHandler, const Limit* horizontal,
                  const Limit* vertical, const std::string& label, std::int64_t labelOffset,
                  const std::string& showPath, const std::string& tabName, const std::string& windowStartTemplate,
                  const std::string& windowStartTimeTemplate);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // Shown, in the phase or the time display.
  virtual bool isVisible() const;

  // The bar's span and edge width for the settings, in degrees
  // (transformation 0) or seconds (otherwise).
  struct Span {
    double start, end, edge;
  };
  static Span span(std::int64_t transformation, double frequency, double windowStart, double windowStartTime,
                   double phaseWidth, double windowSize, double shift);
  double start() const { return start_i; }
  double end() const { return end_i; }

protected:
  Pather macros() const;

  std::string showPath_i;
  std::string tabName_i;
  std::string windowStartTemplate_i;
  std::string windowStartTimeTemplate_i;
  std::shared_ptr<LocalParameterBool> show_i;
  std::shared_ptr<LocalParameterInt> transformation_i;
  std::shared_ptr<LocalParameterDouble> frequency_i;
  std::shared_ptr<LocalParameterDouble> windowStart_i;
  std::shared_ptr<LocalParameterDouble> windowStartTime_i;
  std::shared_ptr<LocalParameterDouble> phaseWidth_i;
  std::shared_ptr<LocalParameterDouble> windowSize_i;
  std::shared_ptr<LocalParameterDouble> shift_i;
};

class SVGMarkerBoxCarGating : public SVGMarkerBoxCar {
public:
  using SVGMarkerBoxCar::SVGMarkerBoxCar;
};

class SVGMarkerBoxCarBaseline : public SVGMarkerBoxCar {
public:
  using SVGMarkerBoxCar::SVGMarkerBoxCar;
  void init() override;
  bool isVisible() const override;

private:
  std::shared_ptr<LocalParameterBool> enable_i;
};

class SVGPlotOutPWA : public SVGPlotBase {
public:
  // `boxcar`: the plot also draws the boxcar's windows.
  SVGPlotOutPWA(const std::string& kindName, const std::string& id, const std::string& typeWord,
                const std::string& parentId, SVGPlotFigure* figure, SessionContext* context, bool boxcar);
  ~SVGPlotOutPWA() override;

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  // A new horizontal range moves the windows too.
  void refreshHorizontal() override;

  const std::shared_ptr<SVGMarkerBoxCarGating>& gateMarker() const { return gate_i; }
  const std::shared_ptr<SVGMarkerBoxCarBaseline>& baselineMarker() const { return baseline_i; }
  // How the analyser's wave is shown: its spectrum or its phase wave, the
  // phase as time, harmonic numbers for frequencies, how many harmonics;
  // handed to every wave, and the plot drawn again when one changed.
  struct Display {
    bool spectrum = false;
    bool timeAxis = false;
    bool harmonicAxis = false;
    std::int32_t maxHarmonics = 32;
  };
  void setDisplay(const Display& display);
  const Display& display() const { return display_i; }

protected:
  // Linear or logarithmic only: a phase has no decibels.
  std::vector<std::int32_t> buttonStates(AxisParameter which) const override;

private:
  bool boxcar_i;
  Display display_i;
  std::shared_ptr<SVGMarkerBoxCarGating> gate_i;
  std::shared_ptr<SVGMarkerBoxCarBaseline> baseline_i;
};

class SVGWaveOutPWA : public SVGWave {
public:
  SVGWaveOutPWA(const std::string& id, const std::string& typeWord, const std::string& parentId,
                SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                Limit* vLimit, const PathSignalPair& pair);

  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // True when the display differs from the one the wave drew with.
  bool applyDisplay(const SVGPlotOutPWA::Display& display);
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void setAveraging(std::int64_t, bool, bool) override {}
};

}  // namespace impl
}  // namespace norvex
