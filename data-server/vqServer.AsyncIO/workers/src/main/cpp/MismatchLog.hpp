#pragma once
// The log of device records a node did not take whole. A node that keeps
// refusing its records would flood the log, so only the first few are told.
//
// Worker thread only.

#include <cstddef>
#include <cstdint>

namespace norvex {

class NodeBase;

namespace impl {

class MismatchLog {
public:
  void report(const NodeBase& node, std::size_t consumed, std::uint64_t length);

private:
  std::uint64_t mismatches_i = 0;
};

}  // namespace impl
}  // namespace norvex
