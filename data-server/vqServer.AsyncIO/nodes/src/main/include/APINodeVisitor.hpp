#pragma once
// APINodeVisitor writes one data-message body (message type 15) for one
// node: value type, record count, path and the client sample records.
//
// The session builds it over its payload vector for one visit (or a series)
// and lets the node accept it. Afterwards the vector holds nothing (the node
// had nothing to write) or exactly one complete body:
// - streaming (lastValueOnly_i false): the samples the node has not yet
//   sent, counting what was written as sent;
// - get reply (lastValueOnly_i true): the node's current value.
// Byte-array types ignore lastValueOnly_i: they write their unsent entries
// when they buffer any, else their current value. Scope nodes write nothing
// for a get; scaling and whole demodulator records never reach clients.
// maxPayload_i decides where a backlog is split between bodies; a single
// sample (a text, a wave, a scope frame) that alone exceeds it still goes
// out whole, in a body of its own, so that no value can stall a node or end
// a session.
// lastTimestamp_i is left at the time stamp of the last record written
// (unchanged when nothing was written); the session orders the node's
// asynchronous replies after it.
//
// A visitor touches only the session's own node copies, on the session
// thread, so it takes no lock.

#include "Node.hpp"
#include "NodeVisitor.hpp"

#include <cstdint>
#include <vector>

namespace norvex {

class APINodeVisitor : public AbstractNodeVisitor {
public:
  APINodeVisitor(std::vector<std::uint8_t>& payload, std::uint64_t maxPayload, bool lastValueOnly, bool withTimestamps)
      : payload_i(&payload),
        maxPayload_i(maxPayload),
        lastValueOnly_i(lastValueOnly),
        withTimestamps_i(withTimestamps) {}

  void visit(Node<BoxcarDeviceQMB>& node) override;
  void visit(Node<StreamPIDDeviceQMB>& node) override;
  void visit(Node<StreamPIDValueDeviceQMB>& node) override;
  void visit(Node<StreamPIDErrorDeviceQMB>& node) override;
  void visit(Node<StreamPIDShiftDeviceQMB>& node) override;
  void visit(Node<PwaDeviceQMB>& node) override;
  void visit(Node<AuDeviceQMB>& node) override;
  void visit(Node<ScopeDeviceAll>& node) override;
  void visit(Node<uint32DeviceAll>& node) override;
  void visit(Node<int32DeviceAll>& node) override;
  void visit(Node<uint64DeviceAll>& node) override;
  void visit(Node<floatDeviceAll>& node) override;
  void visit(Node<doubleDeviceAll>& node) override;
  void visit(Node<Ip4DeviceAll>& node) override;
  void visit(Node<MacDeviceAll>& node) override;
  void visit(Node<scalingDemodDeviceQMB>& node) override;
  void visit(Node<scalingBoxcarDeviceQMB>& node) override;
  void visit(Node<scalingPIDDeviceQMB>& node) override;
  void visit(Node<scalingAuxInDeviceQMB>& node) override;
  void visit(Node<DemodNodeDeviceQMB>& node) override;
  void visit(Node<SingleDemodDeviceQMB>& node) override;
  void visit(Node<AuxInNodeDeviceQMB>& node) override;
  void visit(Node<DioNodeDeviceQMB>& node) override;
  void visit(Node<FreqNodeDeviceQMB>& node) override;
  void visit(Node<StringDeviceAll>& node) override;
  void visit(Node<FwLogDeviceQMB>& node) override;
  void visit(Node<PresetLabelDeviceAll>& node) override;
  void visit(Node<BoardVersionDeviceAll>& node) override;

  std::vector<std::uint8_t>* payload_i;  // owned by the session
  std::uint64_t maxPayload_i;            // size limit of one body in bytes (the session buffer size)
  bool lastValueOnly_i;                  // write the current value (get replies)
  bool withTimestamps_i;                 // value types 32, 33, 38 instead of 1, 2, 7
  std::uint64_t lastTimestamp_i = 0;     // out: time stamp of the last record written
};

}  // namespace norvex
