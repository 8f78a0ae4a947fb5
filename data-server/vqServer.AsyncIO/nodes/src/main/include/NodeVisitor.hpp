#pragma once
// The visitor over the node data types. A node's accept calls the visit for
// its own type, so code that turns nodes into something else (client records)
// needs no type switch. A new data type adds its visit here, and every visitor
// implements it.

namespace norvex {

template <class T>
class Node;

struct BoxcarDeviceQMB;
struct StreamPIDDeviceQMB;
struct StreamPIDValueDeviceQMB;
struct StreamPIDErrorDeviceQMB;
struct StreamPIDShiftDeviceQMB;
struct PwaDeviceQMB;
struct AuDeviceQMB;
struct ScopeDeviceAll;
struct uint32DeviceAll;
struct int32DeviceAll;
struct uint64DeviceAll;
struct floatDeviceAll;
struct doubleDeviceAll;
struct Ip4DeviceAll;
struct MacDeviceAll;
struct scalingDemodDeviceQMB;
struct scalingBoxcarDeviceQMB;
struct scalingPIDDeviceQMB;
struct scalingAuxInDeviceQMB;
struct DemodNodeDeviceQMB;
struct SingleDemodDeviceQMB;
struct AuxInNodeDeviceQMB;
struct DioNodeDeviceQMB;
struct FreqNodeDeviceQMB;
struct StringDeviceAll;
struct FwLogDeviceQMB;
struct PresetLabelDeviceAll;
struct BoardVersionDeviceAll;

class AbstractNodeVisitor {
public:
  virtual ~AbstractNodeVisitor() = default;

  virtual void visit(Node<BoxcarDeviceQMB>& node) = 0;
  virtual void visit(Node<StreamPIDDeviceQMB>& node) = 0;
  virtual void visit(Node<StreamPIDValueDeviceQMB>& node) = 0;
  virtual void visit(Node<StreamPIDErrorDeviceQMB>& node) = 0;
  virtual void visit(Node<StreamPIDShiftDeviceQMB>& node) = 0;
  virtual void visit(Node<PwaDeviceQMB>& node) = 0;
  virtual void visit(Node<AuDeviceQMB>& node) = 0;
  virtual void visit(Node<ScopeDeviceAll>& node) = 0;
  virtual void visit(Node<uint32DeviceAll>& node) = 0;
  virtual void visit(Node<int32DeviceAll>& node) = 0;
  virtual void visit(Node<uint64DeviceAll>& node) = 0;
  virtual void visit(Node<floatDeviceAll>& node) = 0;
  virtual void visit(Node<doubleDeviceAll>& node) = 0;
  virtual void visit(Node<Ip4DeviceAll>& node) = 0;
  virtual void visit(Node<MacDeviceAll>& node) = 0;
  virtual void visit(Node<scalingDemodDeviceQMB>& node) = 0;
  virtual void visit(Node<scalingBoxcarDeviceQMB>& node) = 0;
  virtual void visit(Node<scalingPIDDeviceQMB>& node) = 0;
  virtual void visit(Node<scalingAuxInDeviceQMB>& node) = 0;
  virtual void visit(Node<DemodNodeDeviceQMB>& node) = 0;
  virtual void visit(Node<SingleDemodDeviceQMB>& node) = 0;
  virtual void visit(Node<AuxInNodeDeviceQMB>& node) = 0;
  virtual void visit(Node<DioNodeDeviceQMB>& node) = 0;
  virtual void visit(Node<FreqNodeDeviceQMB>& node) = 0;
  virtual void visit(Node<StringDeviceAll>& node) = 0;
  virtual void visit(Node<FwLogDeviceQMB>& node) = 0;
  virtual void visit(Node<PresetLabelDeviceAll>& node) = 0;
  virtual void visit(Node<BoardVersionDeviceAll>& node) = 0;

protected:
  AbstractNodeVisitor() = default;
  AbstractNodeVisitor(const AbstractNodeVisitor&) = default;
  AbstractNodeVisitor& operator=(const AbstractNodeVisitor&) = default;
};

}  // namespace norvex
