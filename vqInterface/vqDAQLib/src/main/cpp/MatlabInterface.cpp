// Plain numbers, chunk headers and whole node trees as MATLAB arrays.

#include "MatlabInterface.hpp"

#include "MatlabBuild.hpp"
#include "VQLogger.hpp"

namespace norvex {

using namespace detail;

Interface::Interface(std::uint64_t value) : array_i(scalar(value)) {}
Interface::Interface(std::uint32_t value) : array_i(scalar(value)) {}
Interface::Interface(double value) : array_i(scalar(value)) {}
Interface::Interface(std::int64_t value) : array_i(scalar(value)) {}

// The four values are appended in the order of the names above them, since StructFields assigns by
// position. The flags go into the structure and, for two of them, also into the log.
Interface::Interface(const ContinousTime& header) {
  array_i = structOf(1, {"trigger", "dataloss", "blockloss", "invalidtimestamp"});
  StructFields(array_i, 0) << scalar<std::uint64_t>(header.trigger) << mxCreateLogicalScalar(header.dataloss)
                           << mxCreateLogicalScalar(header.blockloss) << mxCreateLogicalScalar(header.invalidtimestamp);
  if (header.dataloss) VQLOG(warning) << "Data loss detected. Check data loss indicators.";
  if (header.invalidtimestamp) VQLOG(warning) << "Timestamp delta detected. Timestamp data may be invalid.";
}

namespace {

// What the path tree's walk makes of structures and leaves as MATLAB arrays.
// Structure elements that no tree element fills stay empty (0 x 0 double).
struct MatlabTarget {
  mxArray* empty() { return emptyDouble(); }
  // The node picks the visit overload for its kind, and the array that overload built is taken
  // from the visitor.
  mxArray* leaf(const vqNodePtr& node) {
    MatlabVisitor visitor;
    node->accept(visitor);
    return visitor.array();
  }
  mxArray* makeStruct(std::size_t columns, const std::vector<std::string>& fields) {
    // These pointers borrow from fields, which outlives the call; the MX library copies the names
    // into the structure.
    std::vector<const char*> names;
    names.reserve(fields.size());
    for (const std::string& field : fields) names.push_back(field.c_str());
    return structOf(columns, names);
  }
  void setField(mxArray*& target, std::size_t column, std::size_t field, mxArray* element) {
    // The structure takes over the element without a copy, so it must not be destroyed or stored
    // elsewhere afterwards.
    mxSetFieldByNumber(target, static_cast<mwIndex>(column), static_cast<int>(field), element);
  }
};

}  // namespace

mxArray* Interface::mxTreeConversion(const mattree<vqNodePtr>& tree) {
  MatlabTarget target;
  return mattreeWalk(tree, target);
}

// Works in two steps: the flat node tree is first rebuilt as nested elements, then the walk turns
// these into arrays.
Interface::Interface(const DAQNodeTree& tree) {
  const mattree<vqNodePtr> root = mattreeBuild<vqNodePtr>(tree);
  array_i = mxTreeConversion(root);
}

}  // namespace norvex
