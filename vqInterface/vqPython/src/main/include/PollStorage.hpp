#pragma once
// The demodulator nodes of one poll, kept for the next poll of the same
// client as nodes that write their samples straight into the columns of the
// result's numpy arrays (storage recycled through the client's pool); a
// path's first poll fills an ordinary node. A kept node goes into the poll
// emptied as a new node starts; kept nodes that get no samples are dropped
// before the result is made. Polls that align nodes get no kept nodes:
// there an empty node would take part in the alignment.

#include "DAQNode.hpp"
#include "DAQServer.hpp"
#include "PollColumns.hpp"

#include <cstdint>
#include <memory>
#include <mutex>

namespace norvex {
namespace python {

class PollStorage {
public:
  // What an interrupted poll took, as it was; else the kept nodes, emptied,
  // for a poll with `flags`.
  DAQNodeTree take(vqDAQServer& server, std::uint64_t flags);

  // After the poll: drops the kept nodes the poll brought nothing for (a node
  // the poll made always holds samples).
  static void dropEmpty(DAQNodeTree& tree);

  // Keeps a column node for every demodulator node of a converted poll.
  void keep(DAQNodeTree&& tree);

  // A stream unsubscribed (or a connection made anew) has no position a
  // later poll could go on from.
  void forget();

  // Holds what an interrupted poll took for the next poll, which goes on
  // from there: an interrupt loses no sample.
  void interrupted(DAQNodeTree&& tree);

private:
  std::shared_ptr<ColumnPool> pool_i = std::make_shared<ColumnPool>();
  std::mutex mutex_i;
  DAQNodeTree kept_i;
  DAQNodeTree interrupted_i;
};

}  // namespace python
}  // namespace norvex
