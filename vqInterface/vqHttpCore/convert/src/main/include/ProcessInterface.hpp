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

namespace norvex {

class ConverterToWaveSVG final : public DAQNodeVisitor {
public:
  explicit ConverterToWaveSVG(DataProcessorWaveSVGBase* processor) : processor_i(processor) {}

  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>&) override {}
  void visit(const vqData<CoreInteger>&) override {}
  void visit(const vqData<std::uint64_t>&) override {}
  void visit(const vqData<vqDemodSample>& node) override;
  void visit(const vqData<vqAuxInSample>&) override {}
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

private:
  template <typename T>
  void feedStream(const vqData<T>& node, DataProcessorTimestampWaveSVG& processor);
  void feedHarmonics(const vqPwaWave& wave, DataProcessorWaveSVG& processor);
  void feedPhase(vqPwaWave& wave, DataProcessorWaveSVG& processor);

  DataProcessorWaveSVGBase* processor_i;
};

}  // namespace norvex
