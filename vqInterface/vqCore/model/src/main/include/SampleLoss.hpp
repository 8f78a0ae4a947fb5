#pragma once
// Where a poll that raised for lost samples found them, and the words that
// tell a user so: what the clients' raising polls put in their errors; and
// which nodes are such streams, whose ends the clients' polls carry on.

#include "DAQNode.hpp"

#include <string>

namespace norvex {

// The stream's path and how many samples it lacks; an empty path when no
// stream of the tree tells of a loss.
struct SampleLossFound {
  std::string path;
  tickType lost = 0;
};

// The latest chunk's header of a stream node; null for any other node.
const ContinousTime* streamHeader(const vqNode& node);
ContinousTime* streamHeader(vqNode& node);

// The first stream of the tree, in path order, whose chunks tell of a loss.
SampleLossFound sampleLossOf(const DAQNodeTree& tree);

// "5 samples of /dev0/demods/0/sample lost", or `raised` (the error's own
// text) where the tree names no loss.
std::string sampleLossText(const SampleLossFound& loss, const std::string& raised);

}  // namespace norvex
