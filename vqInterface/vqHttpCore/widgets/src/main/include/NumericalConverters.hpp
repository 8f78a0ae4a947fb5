#pragma once
// The newest value of a node as plain text, for the value of an edit field;
// and the samples of a node in the numerical figure's time window, fed into
// the processor of a numerical tile.

#include "DAQNode.hpp"
#include "DataProcessorWaveNumerical.hpp"

#include <ostream>

namespace norvex {

class ConverterToPlainNumeric : public DAQNodeVisitor {
public:
  // With a channel (0 or 1) an aux-input sample gives that channel alone.
  explicit ConverterToPlainNumeric(std::ostream* out, int channel = -1) : out_i(out), channel_i(channel) {}

  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>& node) override;
  void visit(const vqData<CoreInteger>& node) override;
  void visit(const vqData<std::uint64_t>& node) override;
  void visit(const vqData<vqDemodSample>&) override {}
  void visit(const vqData<vqAuxInSample>& node) override;
  void visit(const vqData<vqDioSample>& node) override;
  void visit(const vqData<CoreDouble>& node) override;
  void visit(const vqData<vqPwaWave>& node) override;
  void visit(const vqData<vqScopeWave>&) override {}
  void visit(const vqData<vqTreeChanged>&) override {}
  void visit(const vqData<vqWaveProperty>&) override {}
  void visit(const vqData<vqAnyCluster>&) override {}
  void visit(const vqData<CoreAsyncReply>&) override {}

private:
  std::ostream* out_i;
  int channel_i;
};

// Only double values, demodulator and aux-input samples reach a tile; every
// other kind of node leaves the processor as it is.
class ConverterToWaveNumerical : public DAQNodeVisitor {
public:
  // A null processor makes every visit do nothing.
  explicit ConverterToWaveNumerical(DataProcessorWaveNumerical* processor) : processor_i(processor) {}

  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>&) override {}
  void visit(const vqData<CoreInteger>&) override {}
  void visit(const vqData<std::uint64_t>&) override {}
  void visit(const vqData<vqDemodSample>& node) override;
  void visit(const vqData<vqAuxInSample>& node) override;
  void visit(const vqData<vqDioSample>&) override {}
  void visit(const vqData<CoreDouble>& node) override;
  void visit(const vqData<vqPwaWave>&) override {}
  void visit(const vqData<vqScopeWave>&) override {}
  void visit(const vqData<vqTreeChanged>&) override {}
  void visit(const vqData<vqWaveProperty>&) override {}
  void visit(const vqData<vqAnyCluster>&) override {}
  void visit(const vqData<CoreAsyncReply>&) override {}

private:
  template <typename T>
  void feed(const vqData<T>& node);

  DataProcessorWaveNumerical* processor_i;
};

}  // namespace norvex
