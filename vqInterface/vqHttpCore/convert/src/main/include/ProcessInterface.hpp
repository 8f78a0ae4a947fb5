#pragma once
// The node-data converters: a converter is given one wave processor, is
// applied to one node with the node's accept, and pushes the node's samples
// into that processor. ConverterToWaveSVG feeds the SVG processors: streamed
// demodulator, double and scope data into a time-stamp processor (only what
// is new since the last pass), periodic waveforms and sweep or spectrum
// clusters into a double processor (the whole visible data set each time).
// Built on the caller's stack around one accept; on the web server's thread.

#include "DAQNode.hpp"
#include "DataProcessorWaveSVG.hpp"
#include "DataProcessorWaveSVGStripe.hpp"

#include <memory>

namespace norvex {

class ConverterToWaveSVG final : public DAQNodeVisitor {
public:
  explicit ConverterToWaveSVG(DataProcessorWaveSVGBase* processor) : processor_i(processor) {}

  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>&) override {}
  void visit(const vqData<CoreInteger>&) override {}
  void visit(const vqData<std::uint64_t>&) override {}
  void visit(const vqData<vqDemodSample>& node) override;
  void visit(const vqData<vqAuxInSample>& node) override;
  void visit(const vqData<vqDioSample>&) override {}
  void visit(const vqData<CoreDouble>& node) override;
  void visit(const vqData<vqPwaWave>& node) override;
  void visit(const vqData<vqScopeWave>& node) override;
  void visit(const vqData<vqTreeChanged>&) override {}
  void visit(const vqData<vqWaveProperty>&) override {}
  void visit(const vqData<vqAnyCluster>& node) override;
  void visit(const vqData<CoreAsyncReply>&) override {}

  // The chunk's last cluster; an empty chunk clears the wave.
  void convertChunk(const vqDataChunk<vqAnyCluster>& chunk);
  // Restarts the processor and pushes the cluster's visible grid points. A
  // value, bandwidth or filter vector shorter than the grid fails with
  // VQException before anything changes.
  void convertCluster(const vqAnyCluster& cluster);

  // The chunk's last cluster, normalised against `reference` in the way the
  // wave's "calib" mode and "variable" say, converted as convertCluster
  // does; an empty chunk clears the wave.
  void convertGrid(const vqDataChunk<vqAnyCluster>& chunk, const vqAnyCluster& reference);

  DataProcessorWaveSVGBase* processor() const { return processor_i; }

private:
  template <typename T>
  void feedStream(const vqData<T>& node, DataProcessorTimestampWaveSVG& processor);
  void feedHarmonics(const vqPwaWave& wave, DataProcessorWaveSVG& processor);
  void feedPhase(vqPwaWave& wave, DataProcessorWaveSVG& processor);

  DataProcessorWaveSVGBase* processor_i;
};

// Feeds one recorded chunk (time base in seconds per tick) into the
// converter's processor when that is a time-stamp processor: the samples in
// the visible window from its time origin, widened by one sample on each
// side when fewer than 20 lie in it, replace what the wave held; NaN never.
// A window with at most one sample, or no time span, clears the wave.
// Defined for CoreDouble and vqDemodSample (the selected signal).
template <typename T>
void feedSVGProcessor(ConverterToWaveSVG& converter, const std::shared_ptr<vqDataChunk<T>>& chunk, double timeBase);

// Fills a stripe from one recorded chunk of doubles (time base in seconds
// per tick) for its current transformation, over the same window as
// feedSVGProcessor, horizontal positions counted from its time origin: per
// sample its position and height and the heights of value + each offset (no
// level or band when `level` is NaN). A sample not positive on a
// logarithmic or dB axis, or NaN, is left out; a band value not positive on
// such an axis lies below every positive one, at the screen clamp.
void updateStripeProcessor(DataProcessorWaveSVGStripe& stripe, const std::shared_ptr<vqDataChunk<CoreDouble>>& chunk,
                           double timeBase, double level, double lower, double upper);

}  // namespace norvex
