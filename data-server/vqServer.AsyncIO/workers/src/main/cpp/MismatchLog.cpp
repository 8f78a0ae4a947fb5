// Device worker: the bounded log of records a node did not take whole.

#include "MismatchLog.hpp"

#include "NodeBase.hpp"
#include "VQLogger.hpp"

namespace norvex {
namespace impl {

namespace {

constexpr std::uint64_t kMismatchesLogged = 10;

}  // namespace

void MismatchLog::report(const NodeBase& node, std::size_t consumed, std::uint64_t length) {
  if (mismatches_i++ >= kMismatchesLogged) return;
  VQLOG(error) << "Node " << node.path() << " took " << consumed << " of the " << length
               << " bytes of a device record; the rest is dropped."
               << (mismatches_i == kMismatchesLogged ? " Further mismatches are not logged." : "");
}

}  // namespace impl
}  // namespace norvex
