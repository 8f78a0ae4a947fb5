#pragma once
// The wave every wave kind derives from: one displayed signal of a plot. It
// owns the data processor that keeps the signal's samples, keeps its own
// value range (label, symbol, unit and initial range from the signal's
// properties), binds the local parameters a wave follows (unit changes, the
// plot's cursors, the math panel's triggers, the text-export delimiter, the
// buffer size) and writes itself by one protocol: convert the node's new
// samples into the processor, let the processor draw, take over its ranges,
// send the browser what changed in the drawing (SentDrawing.hpp). It is the
// processor's source of the settings it keeps per signal. On the session's
// thread only.

#include "DataProcessorWaveSVG.hpp"
#include "Pather.hpp"
#include "SVGPlotBase.hpp"
#include "SVGWaveBase.hpp"
#include "SentDrawing.hpp"
#include "WaveStatistics.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

class DAQNodeTree;
class PNGCanvas;
class vqNode;

class SVGWave : public SVGWaveBase, public WaveParameterSource {
public:
  // `properties` (the session's property table) outlives the wave.
  SVGWave(const std::string& id, const std::string& typeWord, const std::string& parentId, SessionContext* context,
          impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit, Limit* vLimit,
          const PathSignalPair& signal, const NodePropertyManagerBase& properties);
  ~SVGWave() override;

  // ---- What the creating plot does right after construction: installs the
  // processor (its id is the wave id and "i"; the wave is its parameter
  // source) and gives the wave's range the plot's vertical geometry and range.
  void installProcessor(const std::shared_ptr<DataProcessorBase>& processor);
  // A new processor of kind P for this wave's signal, installed.
  template <typename P>
  std::shared_ptr<P> makeProcessor();

  // ---- The plot's side
  const NodePropertyManagerBase& getPropertyManager() const override { return properties_i; }
  void initWave() override;
  // Writes the record into the processor; true when that counted as a change
  // or the histogram option differs from the processor's.
  bool applyParameters(const WaveSettings& settings, SVGPlotBase& plot) override;
  // The plot's histogram enable: on a change the node paths are updated and
  // the wave is drawn again.
  void setActive(bool enable) override;
  // Pushes the plot's horizontal range and the wave's own into the processor.
  void updateTransform() override;
  void setColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, double opacity) override;
  // The visible samples as text lines, straight into `out` (the download).
  void writeTextData(std::ostream& out) override;
  void writeBegin(ResponseChunk&, ResponseBuilder&) override { redrawn_i = false; }
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;

  // ---- Settings kept per signal ("bw", "pwr", "variable"), which the
  // processor reads by the wave's key (the signal's node path).
  void setWaveParameter(const std::string& name, const std::string& value);
  bool parameterBool(const std::string& key, const std::string& name, bool fallback) const override;
  std::string parameterString(const std::string& key, const std::string& name,
                              const std::string& fallback) const override;

  // ---- Operations of the wave kinds
  virtual DAQNodeTree& getNodeTree() { return plot_i->getNodeTree(); }
  virtual void extensionHook() {}
  virtual void setReference(const std::string&) {}
  virtual void setAveraging(std::int64_t count, bool flag, bool restart) = 0;
  virtual void onChangeUnit(const std::string& path);
  // ---- The math panel's results. Every write goes only to a path that
  // has a listener; nothing else is written or created.
  bool updateNodePaths() override;
  // One result under `base`: "count" as a number on its own path, any other
  // as formatted value, unit, raw value and plain-text unit below it.
  void publishStatistic(const std::string& base, const std::string& key, double value);
  virtual void publishCursorValues();
  // The result groups the processor's parameters switch on.
  void publishMathStatistics();
  // The clamping state (1 above, 2 below, 3 both) for the legend.
  void publishClamping();
  virtual void onChangeMathUpdate(const std::string& path);
  virtual void onChangePrefixedUnits(const std::string& path);

  void onChangeWindow(const std::string& path);
  void onChangeDelimiter(const std::string& path);
  void onChangeXCursors(const std::string& path);
  void onChangeYCursors(const std::string& path);

  // ---- Read access
  const std::shared_ptr<DataProcessorBase>& processor() const { return processor_i; }
  SVGPlotBase* plot() const { return plot_i; }
  bool redrawn() const { return redrawn_i; }
  bool active() const { return active_i; }
  const WaveStatistics& cursorStatistics() const { return cursorStatistics_i; }
  // The expansions of "$plot$" (the plot id) and "$tab$" (the plot's parent).
  const Pather& macros() const { return macros_i; }
  const std::shared_ptr<LocalParameterBool>& unitChange() const { return unitChange_i; }
  const std::shared_ptr<LocalParameterDouble>& cursorX(int index) const { return index == 0 ? cursorX1_i : cursorX2_i; }
  const std::shared_ptr<LocalParameterDouble>& cursorY(int index) const { return index == 0 ? cursorY1_i : cursorY2_i; }
  const std::shared_ptr<LocalParameterBool>& mathUpdate() const { return mathUpdate_i; }
  const std::shared_ptr<LocalParameterBool>& prefixedUnits() const { return prefixedUnits_i; }
  const std::shared_ptr<LocalParameterString>& delimiter() const { return delimiter_i; }
  const std::shared_ptr<LocalParameterInt>& waveClamping() const { return waveClamping_i; }
  const std::shared_ptr<LocalParameterBool>& legendUpdate() const { return legendUpdate_i; }
  const std::shared_ptr<LocalParameterDouble>& bufferSize() const { return bufferSize_i; }

protected:
  // The node this kind draws: the signal's path.
  virtual std::string nodeKey() const { return pair_i.path; }
  // Called with the node before its samples are converted (a kind sets the
  // processor's newest time stamp and time window here).
  virtual void beforeConversion(const vqNode&, DataProcessorWaveSVGBase&) {}
  // The node's samples into the SVG processor; false when there is no node
  // or no SVG processor.
  bool convertNode();
  // The processor's data and value ranges (values made physical) and the
  // given pixel range merged into the wave's extents.
  void takeProcessorRanges(const MinMax<std::int64_t>& pixels);
  // The data and value ranges of the wave before a write.
  struct PriorExtents {
    MinMax<double> data;
    MinMax<double> values;
  };
  // What opens every write: the wave's ranges start empty and it counts as
  // redrawn; the ranges it had are returned for `noteExtentChange`.
  PriorExtents restartExtents();
  // Whether the data or value range differs from the ones before the write.
  void noteExtentChange(const PriorExtents& before);
  // What follows a drawn trace once its ranges are taken: the processor's
  // peak markers, the side histogram into `canvas` (a wave outside every
  // signal group has none), while tracking the cursor statistics with their
  // markers, and the clamping state.
  void decorateTrace(std::ostream& out, DataProcessorWaveSVGBase& processor, PNGCanvas* canvas);
  // While tracking: the cursor statistics of the processor, kept as the
  // wave's, and their markers.
  void writeTrackingMarkers(std::ostream& out, DataProcessorBase& processor);
  // What a kind that follows the plot's vertical range does with it.
  void followVerticalLimit(const Limit& limit, bool full);
  DataProcessorWaveSVGBase* svgProcessor() const;
  // A wave draws its group's content into a scratch chunk opened here, so
  // that every writer nests inside the group, and hands it to
  // `sendDrawing`, which closes it and sends only what changed since the
  // drawing the browser got last.
  static void openDrawing(ResponseChunk& drawing) { SentDrawing::open(drawing); }
  void sendDrawing(ResponseChunk& chunk, ResponseChunk& drawing);

  SVGPlotBase* plot_i;
  Limit* hLimit_i;
  Limit* vLimit_i;
  const NodePropertyManagerBase& properties_i;
  bool redrawn_i = false;
  std::shared_ptr<DataProcessorBase> processor_i;
  WaveStatistics cursorStatistics_i;
  std::vector<std::int64_t> trackingLabelPositions_i;
  bool active_i = false;
  Pather macros_i;
  std::map<std::string, std::string> waveParameters_i;
  SentDrawing sent_i;

  std::shared_ptr<LocalParameterBool> unitChange_i;
  std::shared_ptr<LocalParameterDouble> cursorX1_i;
  std::shared_ptr<LocalParameterDouble> cursorX2_i;
  std::shared_ptr<LocalParameterDouble> cursorY1_i;
  std::shared_ptr<LocalParameterDouble> cursorY2_i;
  std::shared_ptr<LocalParameterBool> mathUpdate_i;
  std::shared_ptr<LocalParameterBool> prefixedUnits_i;
  std::shared_ptr<LocalParameterString> delimiter_i;
  std::shared_ptr<LocalParameterInt> waveClamping_i;
  std::shared_ptr<LocalParameterBool> legendUpdate_i;
  std::shared_ptr<LocalParameterDouble> bufferSize_i;

private:
  // The unit text and display factor of the signal.
  std::pair<std::string, double> signalUnit() const;
  // "/local/" + plot id + segment + signal text.
  std::string mathBase(const std::string& segment) const;
  bool subscribed(const std::string& path) const;
};

template <typename P>
std::shared_ptr<P> SVGWave::makeProcessor() {
  const std::string signal = pair_i.toString();
  auto processor = std::make_shared<P>(id_i + "i", pair_i.path, properties_i.getPropertyInt(signal, "index", 0));
  installProcessor(processor);
  return processor;
}

}  // namespace norvex
