#pragma once
// Where a poll that raised for lost samples found them, and the words that
// tell a user so: what the clients' raising polls put in their errors; and
// which nodes are such streams, whose ends the clients' polls carry on,
// also past a client whose data server dropped its connection.

#include "DAQNode.hpp"

#include <functional>
#include <map>
#include <memory>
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
// clients left before; taking empties the server's record, after asking
// every client of the server on offer (StreamEndsOffer) to leave its ends
// if its connection has ended.
void leaveStreamEnds(const std::string& server, StreamEndsByPath ends);
StreamEndsByPath takeLeftStreamEnds(const std::string& server);

// A live client of `server` whose connection the server may have ended
// without any call of it meeting the end yet (a program that makes a new
// client object after a restart may keep the old one untouched): while the
// offer stands, every take of the server's left ends first calls
// `leaveIfEnded`, from the taking thread, which leaves the client's stream
// ends (leaveStreamEnds) if its connection has ended, else nothing. A client
// whose connection still runs leaves nothing, so a second client of a
// running server begins its streams anew. The destructor withdraws the
// offer, waiting for a call under way.
class StreamEndsOffer {
public:
  StreamEndsOffer(std::string server, std::function<void()> leaveIfEnded);
  ~StreamEndsOffer();
  StreamEndsOffer(const StreamEndsOffer&) = delete;
  StreamEndsOffer& operator=(const StreamEndsOffer&) = delete;

  struct Offered;

private:
  const std::string server_i;
  std::shared_ptr<Offered> offered_i;
};

// The first stream of the tree, in path order, whose chunks tell of a loss.
SampleLossFound sampleLossOf(const DAQNodeTree& tree);

// "5 samples of /dev0/demods/0/sample lost", or `raised` (the error's own
// text) where the tree names no loss.
std::string sampleLossText(const SampleLossFound& loss, const std::string& raised);

}  // namespace norvex
