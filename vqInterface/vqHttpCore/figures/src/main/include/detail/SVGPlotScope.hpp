#pragma once
// The plot of the scope tab, its wave and its trigger marker. Each wave is
// one channel of the device's scope shots: it collects the shot's blocks,
// hands a complete shot to its processor's thread as soon as the session
// thread has read its last block and, once that thread has sent its notice,
// takes the processed shot over at the browser's poll and paints it into
// its signal group's canvas. The trigger marker is a horizontal level over
// the time-domain view; dragging it writes the device's trigger level.

#include "DataArrivals.hpp"
#include "DataProcessorWavePNGScope.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWave.hpp"
#include "TimestampOrder.hpp"
#include "detail/SVGMarker.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace norvex {

class PNGCanvas;
namespace detail {
class HTMLSignalGrouping;
}
namespace impl {

// The device scope's trigger as a level bar across the plot: the level
// line with its hysteresis band (below the level for a rising edge, above
// it for a falling one, on both sides for both), shown while the page shows
// it, the trigger is on and the plot shows time, not a spectrum. Dragging
// the line writes the device's trigger level.
class SVGMarkerScopeTrigger : public detail::SVGMarkerHorizontalBar {
public:
  // `showPath` is the page's expanded switch of the marker; `tab` is the
  // figure's id, whose scope mode the marker follows.
  SVGMarkerScopeTrigger(const std::string& id, const std::string& typeWord, const std::string& parentId,
                        SessionContext* context, EventHandlerPan* panHandler, const Limit* horizontal,
                        const Limit* vertical, std::string showPath, std::string tab);

  void init() override;
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void beginDrag() override;
  void dragTo(double value) override;

  const std::shared_ptr<LocalParameterDouble>& level() const { return triggerLevel_i; }
  double lowerEdge() const { return lower_i; }
  double upperEdge() const { return upper_i; }

private:
  std::string showPath_i;
  std::string tab_i;
  std::shared_ptr<LocalParameterBool> show_i;
  std::shared_ptr<LocalParameterBool> enable_i;
  std::shared_ptr<LocalParameterInt> scopeMode_i;
  std::shared_ptr<LocalParameterBool> rising_i;
  std::shared_ptr<LocalParameterBool> falling_i;
  std::shared_ptr<LocalParameterDouble> triggerLevel_i;
  std::shared_ptr<LocalParameterDouble> hysteresis_i;
};

class SVGPlotScope : public SVGPlotBase {
public:
  SVGPlotScope(const std::string& id, const std::string& typeWord, const std::string& parentId, SVGPlotFigure* figure,
               SessionContext* context);

  // The base's parameters and buttons, the axis renderers, the trigger
  // marker on the device's trigger level and the subscription of
  // demodulator 0's samples.
  void init() override;
  // The figure's grouping panel, when its page has one.
  void onChildrenConstructed() override;
  void write(ResponseChunk&, ResponseBuilder& builder) override { writeFramed(builder, true); }
  std::shared_ptr<SVGWaveBase> createWave(const std::string& id, const PathSignalPair& pair) override;
  // Every group gets its canvas before the plot is written again, so that
  // the plot's markup holds the place of the images.
  void onGroupsChanged() override;
  // The plot's groups into the figure's grouping panel, when there is one.
  void publishSignalGroups();
  const std::shared_ptr<detail::HTMLSignalGrouping>& signalGrouping() const { return signalGrouping_i; }

  // The plot's processing record handed to every wave; the plot is written
  // completely when a wave's processing had to restart.
  void setProcessingSettings(const DataProcessorParameters& settings);
  const DataProcessorParameters& processingSettings() const { return waveSettings_i; }

  const std::shared_ptr<SVGMarkerScopeTrigger>& triggerMarker() const { return trigger_i; }
  // The quantity the vertical axis and the waves' groups are labelled
  // with: `label`, or each signal's own where it is empty.
  void nameQuantity(const std::string& label);

  // The vertical range is fitted to the next drawn shot, as "Scale to the
  // data" fits it: when the view opens and after the input range changed.
  // The shots drawn before the request show the old range: the fit waits
  // for shots drawn after it.
  void fitToNextShot();
  bool fitPending() const { return fitPending_i; }
  // Shots the waves took over since they were made.
  std::uint64_t shotsShown() const;
  void afterWrite() override;
  // The horizontal axis's full range becomes [from, to]. A zoom into the
  // same span stays; a new span (another time base, length or delay) shows
  // whole, wherever the user had zoomed: a window into the old span could
  // lie off the shot. The device's settings and the shots of the new span
  // reach the plot in either order, and both go through here. True when
  // the span changed.
  bool showSpan(double from, double to);

protected:
  // The horizontal mapping button sets the figure's mapping parameter.
  void createControls() override;
  // The horizontal axis spans the drawn shot exactly, time trace or
  // spectrum: its image is drawn over the whole span, and a margin would
  // put the axis and the cursors off the trace.
  void takeDataRange(Limit& limit, const MinMax<double>& data) override;
  void refreshVertical() override;

private:
  std::shared_ptr<LocalCallbackProxy> demodSamples_i;
  std::shared_ptr<SVGMarkerScopeTrigger> trigger_i;
  std::shared_ptr<detail::HTMLSignalGrouping> signalGrouping_i;
  bool fitPending_i = true;
  std::uint64_t fitAfterShots_i = 0;   // the shots drawn when the fit was asked for
  std::uint64_t fitShotsNeeded_i = 1;  // drawn since then before it fits: the view's first will do
};

class SVGWaveScope : public SVGWave {
public:
  // The signal name's leading digit is the scope channel of the wave.
  SVGWaveScope(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
               EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
               const PathSignalPair& pair);
  ~SVGWaveScope() override;

  // Binds the notice path "/local/<wave id>/scopeshotprocessed" and the
  // tab's status path, and listens to the session thread's reads.
  void init() override;
  // New blocks of the node into the shot assembly; a complete shot goes to
  // the processing thread. Called by the path's update at the browser's
  // poll and, earlier, when the session thread has read new data: a shot
  // is then processed by the time the poll comes to draw it.
  void onPathChanged(const std::string& path) override;
  // The processing thread's notice: the result is taken over, or, when a
  // start was refused meanwhile, the shot is processed again.
  void onChangeScopeShotReadyNotify(const std::string& path);
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  void writeTextData(std::ostream& out) override;
  bool applyParameters(const WaveSettings& settings, SVGPlotBase& plot) override;
  void onVLimitChanged(const Limit& limit, bool full) override { followVerticalLimit(limit, full); }
  void updateTransform() override;
  void setAveraging(std::int64_t count, bool flag, bool restart) override;

  DataProcessorWavePNGScope& scopeProcessor() const { return *scope_i; }
  std::int64_t savedCount() const { return savedCount_i; }
  bool savedFlag() const { return savedFlag_i; }
  bool startPending() const { return startPending_i; }
  // Shots taken over since construction.
  std::uint64_t shotsShown() const { return shotsShown_i; }

  // The scope channel a signal name stands for ("1PwrBWN" is channel 1).
  static std::int64_t channelOf(const std::string& signal);
  // The label of the wave's range: `label`, or the signal's own when empty.
  void nameQuantity(const std::string& label);

private:
  void startProcessing();
  // The session thread read data: blocks of the subscribed node are taken.
  void takeArrivedBlocks();
  // The shot into the canvas's layers, its markers into `out`.
  void drawShot(std::ostream& out, PNGCanvas& canvas, const PriorExtents& before);

  std::shared_ptr<DataProcessorWavePNGScope> scope_i;
  std::shared_ptr<LocalParameterThreadSync> threadSync_i;
  std::shared_ptr<LocalParameterString> status_i;
  std::shared_ptr<DataArrivals::Listener> arrivals_i;
  // The order of the shots taken, through a return of the device.
  TimestampOrder shotOrder_i;
  std::int64_t savedCount_i = 1;
  bool savedFlag_i = false;
  bool startPending_i = false;
  std::uint64_t shotsShown_i = 0;
};

}  // namespace impl
}  // namespace norvex
