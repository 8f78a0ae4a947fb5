// Every leaf node of a saved tree through MATVisitor.

#include "MATVisitor.hpp"

#include "MATBuild.hpp"
#include "MATInterface.hpp"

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

}  // namespace norvex
