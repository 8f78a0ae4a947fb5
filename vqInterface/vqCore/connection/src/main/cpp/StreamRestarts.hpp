#pragma once
// The streams a connection's own sets switched off and on, or gave a new
// rate: a set of "<unit>/enable" or "<unit>/rate" marks the unit, and the
// next event of a stream below it marks that stream's chunk, whose next gap
// is then where the stream began again, not samples the device lost.
//
// Used by one thread at a time, as its connection.

#include "DAQNode.hpp"

#include <set>
#include <string>

namespace norvex {

class StreamRestarts {
public:
  // A set of `path` (lower case or not) made through the connection.
  void noteSet(const std::string& path);
  // Before the event of `path` (lower case) is appended to `node`.
  void markStream(const std::string& path, vqNode& node);
  void clear() noexcept { units_i.clear(); }

private:
  // Lower-cased unit paths with their closing "/".
  std::set<std::string> units_i;
};

}  // namespace norvex
