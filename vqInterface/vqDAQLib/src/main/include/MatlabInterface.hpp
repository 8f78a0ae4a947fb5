#pragma once
// Results of the MATLAB extension as MATLAB arrays: one constructor per kind
// of result (plain numbers, a whole node tree, the chunks of the sample and
// wave kinds, a chunk header) and the node visitor that turns one node into
// its array. Arrays are created once at their final size and filled through
// the pointer to their data; they belong to MATLAB (or to the container they
// are stored in) as soon as they are made, so nothing here frees them.

#include "DAQNode.hpp"
#include "Mattree.hpp"

#include "mex.h"

#include <cstdint>

namespace norvex {

class Interface {
public:
  explicit Interface(std::uint64_t value);
  explicit Interface(std::uint32_t value);
  explicit Interface(double value);
  explicit Interface(std::int64_t value);
  explicit Interface(const DAQNodeTree& tree);
  Interface(const vqDataChunk<vqDemodSample>& chunk, bool recordFormat);
  Interface(const vqDataChunk<vqScopeWave>& chunk, bool recordFormat);
  Interface(const vqDataChunk<vqPwaWave>& chunk, bool recordFormat);
  Interface(const vqDataChunk<vqAnyCluster>& chunk, bool recordFormat);
  explicit Interface(const ContinousTime& header);

  // The array of one subtree of a path tree.
  static mxArray* mxTreeConversion(const mattree<vqNodePtr>& tree);

  mxArray* array() const { return array_i; }

private:
  mxArray* array_i = nullptr;
};

class MatlabVisitor : public DAQNodeVisitor {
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

  // The array of the node visited last; null before the first visit.
  mxArray* array() const { return array_i; }

private:
  mxArray* array_i = nullptr;
};

}  // namespace norvex
