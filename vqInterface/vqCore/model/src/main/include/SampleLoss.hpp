#pragma once
// Where a poll that raised for lost samples found them, and the words that
// tell a user so: what the clients' raising polls put in their errors; and
// which nodes are such streams, whose ends the clients' polls carry on,
// also past a client whose data server dropped its connection.

#include "DAQNode.hpp"

#include <map>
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

// Where a stream stood after a poll: a node of its kind and its latest
// chunk's header, for a later poll to go on from.
struct StreamEnd {
  vqNodePtr kind;
  ContinousTime header;
};
using StreamEndsByPath = std::map<std::string, StreamEnd>;

// The program's record of where the streams of a client stood whose data
// server dropped the connection, by server ("host:port"): a later client of
// the same server in the same program (a new client object, the MATLAB
// extension cleared and connected again) goes on from there, so that its
// first poll marks what the outage lost. Leaving adds to what the server's
// clients left before; taking empties the server's record.
void leaveStreamEnds(const std::string& server, StreamEndsByPath ends);
StreamEndsByPath takeLeftStreamEnds(const std::string& server);

// The first stream of the tree, in path order, whose chunks tell of a loss.
SampleLossFound sampleLossOf(const DAQNodeTree& tree);

// "5 samples of /dev0/demods/0/sample lost", or `raised` (the error's own
// text) where the tree names no loss.
std::string sampleLossText(const SampleLossFound& loss, const std::string& raised);

}  // namespace norvex
