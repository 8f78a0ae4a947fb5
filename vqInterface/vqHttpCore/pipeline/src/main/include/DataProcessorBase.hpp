#pragma once
// What every wave processor shares: the copies of the plot's axis ranges, the
// mapping onto pixels, the statistics of the visible range and of the cursor
// area, the histogram, the peaks, the colour and the wave's display settings.
// The wave owns its processor, pushes the limits before each use and asks
// for statistics, peaks and output at each poll; one thread at a time.

#include "DAQMinMax.hpp"
#include "Histogram.hpp"
#include "PeakFilter.hpp"
#include "SVGLimit.hpp"
#include "Transformation.hpp"
#include "WaveStatistics.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// The display settings a plot keeps for its waves; a wave copies them in as
// a whole.
struct DataProcessorParameters {
  bool spectrum_i = false;
  bool option2_i = false;
  bool option3_i = false;
  bool histogramEnabled_i = false;
  bool statisticsEnabled_i = false;
  bool peaksEnabled_i = false;
  bool cursorAreaEnabled_i = false;
  bool trackingEnabled_i = false;
  bool holdShots_i = false;
  std::string delimiter_i = ";";
  std::size_t peakCount_i = 5;
  std::uint64_t rasterSize_i = 20;
  std::int32_t fftWindow_i = 1;
  bool power_i = false;
  bool spectralDensity_i = false;
  double fftResolution_i = 1.0;
  double bufferSize_i = 10.0;
  double fullScale_i = 1.0;
};

// Where a processor reads the settings its wave keeps per signal ("bw",
// "pwr", "variable"), by wave key and name; the wave provides it.
class WaveParameterSource {
public:
  virtual bool parameterBool(const std::string& key, const std::string& name, bool fallback) const = 0;
  virtual std::string parameterString(const std::string& key, const std::string& name,
                                      const std::string& fallback) const = 0;
  // An integer setting; by default its text form, the fallback when that is
  // not a whole number.
  virtual std::int64_t parameterInt(const std::string& key, const std::string& name, std::int64_t fallback) const;

protected:
  ~WaveParameterSource() = default;
};

// Red, green and blue in [0, 1], then the opacity.
struct WaveColour {
  double red = 0.0;
  double green = 0.0;
  double blue = 1.0;
  double opacity = 0.5;
};

class DataProcessorBase {
public:
  // `index` is the signal's "index" property, looked up by the owner under
  // signalString(path, signal).
  DataProcessorBase(std::string id, std::string path, std::int64_t index);
  virtual ~DataProcessorBase() = default;
  DataProcessorBase(const DataProcessorBase&) = delete;
  DataProcessorBase& operator=(const DataProcessorBase&) = delete;

  // The node path, followed by "." and the signal name when there is one.
  static std::string signalString(const std::string& path, const std::string& signal);

  virtual bool isSvgOutput() const = 0;
  virtual void updateTransform(const Limit& x, const Limit& y);
  virtual void updateValueRange() = 0;
  virtual void updateVisibleStatistics() {}
  virtual void updatePeaks() {}
  // The two cursor positions, physical.
  virtual void updateCursorStatistics(double, double) {}
  virtual void resetData() = 0;
  virtual void write(std::ostream& out) = 0;
  virtual void writeText(std::ostream& out) = 0;
  virtual void setAveraging(std::int64_t, bool, bool, bool) {}
  // Begins a new data set; the count is a capacity hint for raster processors.
  virtual void setData(std::size_t, bool) { resetData(); }
  // The automatic vertical range after new data came in.
  void updateStatistics() { updateValueRange(); }

  // The physical factors of raw horizontal and vertical values (seconds per
  // tick, for instance); a change raises both rescale flags.
  void setPhysScaling(double x, double y);
  bool rescaleRequested() const { return changed_i || cleared_i; }
  // Both flags up: a new newest time stamp makes the next pass start over.
  void requestRescale() {
    changed_i = true;
    cleared_i = true;
  }
  // Taken by whoever rescales: both flags down.
  void acknowledgeRescale() {
    changed_i = false;
    cleared_i = false;
  }

  // What the node-data feeds read: the newest time stamp of the figure, the
  // shown time span, whether an empty window keeps the last value, and
  // whether spectra are divided by the filter's response.
  void setCurrentTimestamp(std::uint64_t t) { currentTimestamp_i = t; }
  std::uint64_t currentTimestamp() const { return currentTimestamp_i; }
  void setTimeWindow(double seconds) { timeWindow_i = seconds; }
  double timeWindow() const { return timeWindow_i; }
  void setHoldLastValue(bool hold) { holdLastValue_i = hold; }
  bool holdLastValue() const { return holdLastValue_i; }
  void setFilterCompensation(bool on) { filterCompensation_i = on; }
  bool filterCompensation() const { return filterCompensation_i; }

  // Without a source every parameter reads as its fallback.
  void setParameterSource(const WaveParameterSource* source, std::string waveKey);
  bool parameterBool(const std::string& name, bool fallback) const;
  std::string parameterString(const std::string& name, const std::string& fallback) const;
  std::int64_t parameterInt(const std::string& name, std::int64_t fallback) const;

  double physXScaling() const { return transformation_i.physXScaling(); }
  double physYScaling() const { return transformation_i.physYScaling(); }

  const Transformation& transformation() const { return transformation_i; }
  const MinMax<double>& valueRange() const { return valueRange_i; }
  // The range trackers the feeds fill: vertical (physical values) and
  // horizontal (raw positions of the data set).
  MinMax<double>& valueRange() { return valueRange_i; }
  const MinMax<double>& horizontalRange() const { return horizontalRange_i; }
  MinMax<double>& horizontalRange() { return horizontalRange_i; }
  const MinMax<std::int64_t>& screenRange() const { return screenRange_i; }
  const WaveStatistics& statistics() const { return statistics_i; }
  const WaveStatistics& cursorStatistics() const { return cursorStatistics_i; }
  const PeakFilter& peakFilter() const { return peakFilter_i; }
  PeakFilter& peakFilter() { return peakFilter_i; }
  const Histogram& histogram() const { return histogram_i; }
  // The owner restarts it for the plot's value axis before each fill.
  Histogram& histogram() { return histogram_i; }
  const std::string& id() const { return id_i; }
  const std::string& path() const { return path_i; }
  std::int64_t index() const { return index_i; }

  void setParameters(const DataProcessorParameters& parameters) { parameters_i = parameters; }
  // Takes the whole record; true (and both rescale flags raised) when the
  // spectrum flag, the two display options or the full scale changed (NaN
  // always counts). Everything else is taken over silently.
  bool applyParameters(const DataProcessorParameters& parameters);
  const DataProcessorParameters& parameters() const { return parameters_i; }
  void setColour(const WaveColour& colour) {
    colour_i = colour;
    colourChanged_i = true;
  }
  const WaveColour& colour() const { return colour_i; }
  void setTimeOrigin(std::uint64_t origin) { timeOrigin_i = origin; }
  // A new origin moves every sample: both rescale flags go up when it
  // differs from the old one.
  void moveTimeOrigin(std::uint64_t origin) {
    if (origin == timeOrigin_i) return;
    timeOrigin_i = origin;
    changed_i = true;
    cleared_i = true;
  }
  std::uint64_t timeOrigin() const { return timeOrigin_i; }

  // Markers over the wave, written after its curve into the same fragment.
  // The cursor statistics' markers: a square and value where each vertical
  // cursor meets the wave, the minimum, maximum and mean lines and the
  // one-sigma band over the range between the cursors. `range` holds the
  // cursors (physical) and is left in order; `labelRows` keeps the two
  // cursor labels' heights between writes so they glide instead of jump.
  void writeStatisticsMarkers(std::ostream& out, std::pair<double, double>& range,
                              std::vector<std::int64_t>& labelRows) const;
  // A numbered triangle over each found peak, with its position and height
  // unless that would crowd an earlier peak. Only while peaks are searched.
  void writePeakMarkers(std::ostream& out) const;
  // What peak heights are divided by before they are placed: 1 for raw
  // heights, the vertical scaling when the peaks were stored physical.
  void setPeakHeightScale(double scale) { peakHeightScale_i = scale; }
  double peakHeightScale() const { return peakHeightScale_i; }

protected:
  // Entries 0 and 1 of the cursor values: the wave at the range's two ends.
  void storeCursorValues(double first, double last);
  // One line of a wave's text export: both values, twelve decimals, the
  // delimiter between them.
  void writeTextLine(std::ostream& out, double horizontal, double value) const;
  // Releases the room of a buffer that is under half used above 4096 entries.
  template <typename Vector>
  static void shrinkVector(Vector& v);
  static void logShrinking(std::size_t capacity, std::size_t size);
  // The visible range in raw horizontal units.
  double visibleStart() const { return transformation_i.xStart_i / physXScaling(); }
  double visibleEnd() const { return transformation_i.xEnd_i / physXScaling(); }

  Limit xLimit_i;
  Limit yLimit_i;
  MinMax<double> horizontalRange_i;
  MinMax<double> valueRange_i;
  MinMax<std::int64_t> screenRange_i;
  Transformation transformation_i;
  std::string id_i;
  DataProcessorParameters parameters_i;
  bool changed_i = true;
  bool cleared_i = true;
  WaveColour colour_i;
  bool colourChanged_i = false;
  PeakFilter peakFilter_i;
  Histogram histogram_i;
  WaveStatistics statistics_i;
  WaveStatistics cursorStatistics_i;
  std::uint64_t timeOrigin_i = 0;
  double peakHeightScale_i = 1.0;
  std::string path_i;
  std::int64_t index_i = 0;
  std::uint64_t currentTimestamp_i = 0;
  double timeWindow_i = 10.0;
  bool holdLastValue_i = false;
  bool filterCompensation_i = false;
  const WaveParameterSource* parameterSource_i = nullptr;
  std::string waveKey_i;
};

template <typename Vector>
void DataProcessorBase::shrinkVector(Vector& v) {
  if (v.capacity() <= 4096 || 2 * v.size() >= v.capacity()) return;
  logShrinking(v.capacity(), v.size());
  v.shrink_to_fit();
}

}  // namespace norvex
