#pragma once
// The wave of a numerical tile: the signal's newest value as right-aligned
// text over a thin histogram strip of its recent values. The strip goes out
// as an SVG image, or, when the reply may carry binary blocks, as raw
// pixels for a canvas the first full write places beside the plot. Its
// own range follows the plot's time axis; the processor keeps the value,
// its prefix and the histogram.

#include "DataProcessorWaveNumerical.hpp"
#include "PNGInterface.hpp"
#include "SVGWave.hpp"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

namespace norvex {
namespace impl {

class SVGWaveNumerical : public SVGWave {
public:
  SVGWaveNumerical(const std::string& id, const std::string& typeWord, const std::string& parentId,
                   SessionContext* context, impl::EventHandlerPan* panHandler, SVGPlotBase* plot, Limit* hLimit,
                   Limit* vLimit, const PathSignalPair& signal, const NodePropertyManagerBase& properties);

  // Inside the plot's own write (an open data element) the whole tile;
  // on its own only the new value text and strip.
  void write(ResponseChunk& chunk, ResponseBuilder& builder) override;
  // The value text of the last write: the tile converts nothing here.
  void writeTextData(std::ostream& out) override;
  // The whole time range (`full`) or its screen geometry only.
  void onHLimitChanged(const Limit& limit, bool full) override;
  void updateTransform() override;
  void setAveraging(std::int64_t, bool, bool) override {}

  DataProcessorWaveNumerical& numericalProcessor() const { return *numerical_i; }
  const PNGInterface<true>& strip() const { return strip_i; }

  // The tile text's size, 0.93 to 2.6 em, grows with the plot's width.
  static double fontSize(std::int64_t screenLength);

private:
  // The node's samples into the processor and its ranges into the wave's.
  void feed(const vqNode& node);
  const vqNode* node();

  PNGInterface<true> strip_i;
  std::shared_ptr<DataProcessorWaveNumerical> numerical_i;
};

}  // namespace impl
}  // namespace norvex
