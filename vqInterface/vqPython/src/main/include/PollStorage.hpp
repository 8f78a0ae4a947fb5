#pragma once
// The stream nodes of one poll (demodulator, aux-input and DIO samples),
// kept for the next poll of the same client, so that it goes on from where
// each stream stood; demodulator nodes as nodes that write their samples
// straight into the columns of the result's numpy arrays (storage recycled
// through the client's pool). A path's first poll fills an ordinary node. A kept node goes into the poll
// emptied as a new node starts; kept nodes that get no samples are left out
// of the result, and kept. Polls that align nodes get no kept nodes:
// there an empty node would take part in the alignment.

#include "DAQNode.hpp"
#include "DAQServer.hpp"
#include "PollColumns.hpp"
#include "SampleLoss.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace norvex {
namespace python {

class PollStorage {
public:
  // For a client of the data server at `server` ("host:port").
  explicit PollStorage(std::string server) : server_i(std::move(server)) {}

  // What an interrupted poll took, as it was; else the kept nodes, emptied,
  // for a poll with `flags`.
  DAQNodeTree take(vqDAQServer& server, std::uint64_t flags);

  // After the poll: the tree the result is made of, without the kept nodes
  // the poll brought nothing for (a node the poll made always holds
  // samples). They stay in the poll's tree, so that a stream silent for a
  // whole poll goes on from where it stood, and a loss across that poll is
  // found as one inside a poll is.
  static DAQNodeTree withSamples(const DAQNodeTree& tree);

  // Keeps an empty node going on from every stream (demodulator, aux-input
  // and DIO samples) of a converted poll; demodulator samples in columns.
  void keep(DAQNodeTree&& tree);

  // A connection made anew, or a sync that drops what was received before
  // it, leaves no position a later poll could go on from.
  void forget();

  // A poll that failed with its connection: its streams stand where the poll
  // before left them, so that the samples a reconnect does not bring back
  // are marked lost by the next poll of the same streams.
  void failed();

  // Holds what an interrupted poll took for the next poll, which goes on
  // from there: an interrupt loses no sample.
  void interrupted(DAQNodeTree&& tree);

  // The server dropped the connection: where the streams stood is also left
  // for a new client object of the same server, whose first poll goes on
  // from there (a program may make one instead of connecting again).
  void leave();
  // Connected again: what was left is this client's own again, not a later
  // object's.
  void reclaim();

private:
  vqNodePtr continued(const vqNode& kind, const ContinousTime& header);
  // A client that has no stream of its own yet takes what a dropped one left.
  // Takes the lock itself.
  void adoptLeft();

  const std::string server_i;

  std::shared_ptr<ColumnPool> pool_i = std::make_shared<ColumnPool>();
  std::mutex mutex_i;
  DAQNodeTree kept_i;
  DAQNodeTree interrupted_i;
  // Where the streams of the running poll stood at its start.
  StreamEndsByPath taken_i;
};

}  // namespace python
}  // namespace norvex
