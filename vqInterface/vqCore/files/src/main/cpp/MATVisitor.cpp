// Every leaf node of a saved tree through MATVisitor, and the walk of a path
// tree into one element tree.

#include "MATVisitor.hpp"

#include "MATBuild.hpp"
#include "MATInterface.hpp"

#include <memory>

namespace norvex {

void MATVisitor::visit(const vqNodeNone&) { element_i = detail::emptyMATElement(); }
void MATVisitor::visit(const vqData<std::string>& node) { element_i = MATInterface(node, true).getElement(); }
void MATVisitor::visit(const vqData<CoreInteger>& node) { element_i = MATInterface(node, true).getElement(); }
void MATVisitor::visit(const vqData<std::uint64_t>& node) { element_i = MATInterface(node, true).getElement(); }
void MATVisitor::visit(const vqData<vqDemodSample>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqAuxInSample>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqDioSample>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<CoreDouble>& node) { element_i = MATInterface(node, true).getElement(); }
void MATVisitor::visit(const vqData<vqPwaWave>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqScopeWave>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqTreeChanged>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqWaveProperty>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<vqAnyCluster>& node) { element_i = MATInterface(node, false).getElement(); }
void MATVisitor::visit(const vqData<CoreAsyncReply>& node) { element_i = MATInterface(node, false).getElement(); }

namespace {

// What the path tree's walk makes of structures and leaves in a MAT file.
// Positions of a structure that no element fills keep the empty element the
// structure starts with.
struct MATTarget {
  MATElementPtr empty() { return detail::emptyMATElement(); }
  MATElementPtr leaf(const vqNodePtr& node) {
    MATVisitor visitor;
    node->accept(visitor);
    return visitor.getElement();
  }
  MATElementPtr makeStruct(std::size_t columns, const std::vector<std::string>& fields) {
    return std::make_shared<MATStruct>("", 1, columns, fields);
  }
  void setField(MATElementPtr& target, std::size_t column, std::size_t field, const MATElementPtr& element) {
    static_cast<MATStruct&>(*target).addElement(0, column, field, element);
  }
};

}  // namespace

MATElementPtr MATInterface::mxTreeConversion(mattree<vqNodePtr>& tree) {
  MATTarget target;
  return mattreeWalk(tree, target);
}

}  // namespace norvex
