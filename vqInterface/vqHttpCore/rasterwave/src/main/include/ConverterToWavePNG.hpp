#pragma once
// The node-data converter of raster waves: the latest sweep or spectrum
// cluster of a node goes, every grid point of it, into a raster processor
// over double values, averaged point by point while the processor's
// averager is on. Other node kinds leave the processor alone. Built on the
// caller's stack around one accept; on the web server's thread.

#include "DAQNode.hpp"
#include "DataProcessorWavePNG.hpp"

namespace norvex {

class ConverterToWavePNG final : public DAQNodeVisitor {
public:
  explicit ConverterToWavePNG(DataProcessorWavePNGBase* processor) : processor_i(processor) {}

  void visit(const vqNodeNone&) override {}
  void visit(const vqData<std::string>&) override {}
  void visit(const vqData<CoreInteger>&) override {}
  void visit(const vqData<std::uint64_t>&) override {}
  void visit(const vqData<vqDemodSample>&) override {}
  void visit(const vqData<vqAuxInSample>&) override {}
  void visit(const vqData<vqDioSample>&) override {}
  void visit(const vqData<CoreDouble>&) override {}
  void visit(const vqData<vqPwaWave>&) override {}
  void visit(const vqData<vqScopeWave>&) override {}
  void visit(const vqData<vqTreeChanged>&) override {}
  void visit(const vqData<vqWaveProperty>&) override {}
  void visit(const vqData<vqAnyCluster>& node) override;
  void visit(const vqData<CoreAsyncReply>&) override {}

  // The chunk's last cluster; an empty chunk clears the wave.
  void convertChunk(const vqDataChunk<vqAnyCluster>& chunk);
  // Restarts the processor and pushes every grid point. Every grid point
  // keeps its slot in the average, also one whose position or value is NaN
  // (not pushed). An entry shorter than the grid fails with VQException
  // before anything changes.
  void convertCluster(const vqAnyCluster& cluster);

private:
  DataProcessorWavePNGBase* processor_i;
};

}  // namespace norvex
