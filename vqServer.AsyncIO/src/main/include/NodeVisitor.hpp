#pragma once
// The visitor over the node kinds. A node's accept calls the visit for its
// own kind, so code that turns nodes into something else (client records)
// needs no type switch. A new node kind adds its visit here, in its place in
// the order below, and every visitor implements it.

namespace norvex {

template <class T>
class Node;

struct uint32DeviceAll;
struct int32DeviceAll;
struct doubleDeviceAll;
struct StringDeviceAll;

class AbstractNodeVisitor {
public:
  virtual ~AbstractNodeVisitor() = default;

  virtual void visit(Node<uint32DeviceAll>& node) = 0;
  virtual void visit(Node<int32DeviceAll>& node) = 0;
  virtual void visit(Node<doubleDeviceAll>& node) = 0;
  virtual void visit(Node<StringDeviceAll>& node) = 0;

protected:
  AbstractNodeVisitor() = default;
  AbstractNodeVisitor(const AbstractNodeVisitor&) = default;
  AbstractNodeVisitor& operator=(const AbstractNodeVisitor&) = default;
};

}  // namespace norvex
