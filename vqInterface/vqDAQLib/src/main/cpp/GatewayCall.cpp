/*
 * Raises command errors as VQException and turns a node tree into the MATLAB array a command
 * returns.
 */
#include "GatewayCall.hpp"

#include "MatlabInterface.hpp"
#include "VQException.hpp"

namespace norvex {
namespace matlab {
namespace impl {

void fail(const char* message) { VQ_THROW(VQException(message)); }

mxArray* treeResult(const DAQNodeTree& tree) { return Interface(tree).array(); }

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
