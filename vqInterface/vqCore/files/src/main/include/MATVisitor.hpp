#pragma once
// MATVisitor: the node visitor through which every leaf of a saved tree
// becomes one MAT element. The setting-like kinds (strings, integers,
// unsigned 64-bit values, doubles) write their latest value when their newest
// chunk is empty; every other kind writes the empty chunk.

#include "DAQNode.hpp"
#include "MATElements.hpp"

namespace norvex {

class MATVisitor : public DAQNodeVisitor {
public:
  void visit(const vqNodeNone& node) override;
  void visit(const vqData<std::string>& node) override;
  void visit(const vqData<CoreInteger>& node) override;
  void visit(const vqData<std::uint64_t>& node) override;
  void visit(const vqData<vqDemodSample>& node) override;
  void visit(const vqData<vqAuxInSample>& node) override;
  void visit(const vqData<vqDioSample>& node) override;
  void visit(const vqData<CoreDouble>& node) override;
  void visit(const vqData<vqPwaWave>& node) override;
  void visit(const vqData<vqScopeWave>& node) override;
  void visit(const vqData<vqTreeChanged>& node) override;
  void visit(const vqData<vqWaveProperty>& node) override;
  void visit(const vqData<vqAnyCluster>& node) override;
  void visit(const vqData<CoreAsyncReply>& node) override;

  // The element of the node visited last; empty before the first visit.
  const MATElementPtr& getElement() const { return element_i; }

private:
  MATElementPtr element_i;
};

}  // namespace norvex
