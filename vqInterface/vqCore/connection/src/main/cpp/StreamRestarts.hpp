#pragma once
// The streams a connection's own sets switched off: a set of "<unit>/enable"
// or "<unit>/rate" to 0 marks the unit, and the next event of a stream below
// it marks that stream's chunk, whose next gap is then where the stream began
// again (switched on, or given a rate, by whoever), not samples the device
// lost. A stream that runs on changes its rate without a gap, which the gap
// check follows by itself.
//
// Used by one thread at a time, as its connection.

#include "DAQNode.hpp"

#include <set>
#include <string>

namespace norvex {

class StreamRestarts {
public:
  // A set of `path` (lower case or not) to `value` made through the connection.
  void noteSet(const std::string& path, double value);
  // An unsubscribe of `path` (a node, or a subtree ending in "*") made
  // through the connection: the stream's next gap is the time nobody took
  // it, not a loss.
  void noteUnsubscribe(const std::string& path);
  // Before the event of `path` (lower case) is appended to `node`.
  void markStream(const std::string& path, vqNode& node);
  void clear() noexcept { units_i.clear(); }

private:
  // Lower-cased unit paths with their closing "/".
  std::set<std::string> units_i;
};

}  // namespace norvex
