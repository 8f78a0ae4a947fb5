#pragma once
// The newest value of a node as plain text, for the value of an edit field.

#include "DAQNode.hpp"

#include <ostream>

namespace norvex {

class ConverterToPlainNumeric : public DAQNodeVisitor {
public:
  explicit ConverterToPlainNumeric(std::ostream* out) : out_i(out) {}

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
};

}  // namespace norvex
