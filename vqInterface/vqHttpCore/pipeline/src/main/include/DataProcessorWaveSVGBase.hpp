#pragma once
// The SVG writer of a wave: when the visible range holds more samples than
// the plot is wide, one polygon per run of filled 5-pixel envelope columns
// (a light band in the page) and a line through their middles, otherwise one path through the samples (a line, steps or bars). The
// derived processors keep the samples and answer the eight data operations.

#include "DataProcessorBase.hpp"
#include "SamplePyramidDecimator.hpp"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace norvex {

template <bool TrueColor>
class PNGInterface;

class DataProcessorWaveSVGBase : public DataProcessorBase {
public:
  // Widths beyond this are drawn as if the plot were this wide, which keeps
  // every buffer of the writer bounded.
  static constexpr std::int64_t kMaxPlotWidth = 16384;

  struct ScreenPoint {
    bool move_i;            // a new sub-path starts here
    std::int64_t column_i;  // pixels right of xmin_i
    std::int64_t height_i;  // pixels above ymax_i
  };

  using DataProcessorBase::DataProcessorBase;

  bool isSvgOutput() const override { return true; }
  void updateVisibleStatistics() override;
  void updatePeaks() override;
  void updateCursorStatistics(double c0, double c1) override;
  void resetData() override;
  void write(std::ostream& out) override { writeWithColour(out, colour_i); }
  // The waves draw older traces in other colours through this.
  void writeWithColour(std::ostream& out, const WaveColour& colour);

  virtual std::size_t envelopeLevels(std::size_t threshold, double x0, double x1) const = 0;
  virtual void clearData() = 0;
  virtual void computeStatistics(WaveStatistics& statistics, double x0, double x1) = 0;
  virtual void findPeaks(PeakFilter& filter, double x0, double x1) = 0;
  virtual void buildEnvelope(double x0, double x1) = 0;
  virtual void buildPoints(double x0, double x1) = 0;
  virtual void fillHistogram(double x0, double x1) = 0;
  virtual void shrink() = 0;

  // The side histogram of the visible samples into the current layer of
  // `image`: one row per plot pixel row (the bottom row first), a bar from
  // the left edge up to a quarter of the plot width for the fullest row.
  // With the histogram option off the image shrinks to 1 x 1, empty.
  void drawHistogram(PNGInterface<true>& image);

  void setDrawStyle(std::int32_t style) { drawStyle_i = style; }
  void setCompleteCount(std::int64_t count) { completeCount_i = count; }
  const std::vector<ScreenPoint>& points() const { return points_i; }
  const std::vector<DecimatedColumn>& columns() const { return columns_i; }

  // The plot width the buffers are sized by.
  std::int64_t plotColumns() const;
  // "#rrggbb", each channel rounded and limited to 0..255.
  static std::string colourText(const WaveColour& colour);

protected:
  std::vector<ScreenPoint> points_i;
  std::vector<DecimatedColumn> columns_i;
  std::int64_t completeCount_i = 0;
  std::int32_t drawStyle_i = 0;

  // One 5-pixel column per plot width step, plus one.
  void sizeColumns();

private:
  void writeEnvelope(std::ostream& out, const WaveColour& colour, double x0, double x1);
  void writeLineMode(std::ostream& out, const WaveColour& colour, double x0, double x1);
  void writeSteps(std::ostream& out, const WaveColour& colour);
  void writeLine(std::ostream& out, const WaveColour& colour);
  void writeBars(std::ostream& out, const WaveColour& colour);
  void writeLowerEdge(std::ostream& out, std::size_t first, std::size_t last) const;
  void writeEnvelopeTrace(std::ostream& out, const std::string& colourName, double opacity) const;
  void enterScreenRange(std::int64_t low, std::int64_t high);
};

}  // namespace norvex
