#pragma once
// The record the MATLAB extension keeps between polls of where its
// streams ended: the polls and the syncs share it.

#include "DAQServer.hpp"
#include "SampleLoss.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace norvex {
namespace matlab {
namespace impl {

// Where each stream (demodulator, aux-input and DIO samples) of the previous
// poll ended. Every poll builds a fresh tree; its nodes go on from there, so
// that samples the device lost between two polls are filled and flagged as
// those inside one poll are.
class StreamEnds {
public:
  // A node for each kept stream, continuing it. An aligned poll starts anew.
  void prepare(vqDAQServer& server, DAQNodeTree& tree, std::uint64_t flags);

  // After the poll: a prepared node it brought nothing for leaves the result
  // (its stream's end stays kept); every stream's new end is kept.
  void keep(DAQNodeTree& tree);

  // A failed poll, a connection made anew or a sync (flush, echo), which
  // drops what was received before it, leaves no position a later poll
  // could go on from.
  void forget() {
    ends_i.clear();
    raised_i.clear();
  }

  // The extension is cleared (or its host ends) after the data server at
  // `server` dropped the connection: where the streams stood is left for
  // the next connection to that server, whose polls go on from there and
  // mark what the outage lost.
  void leave(const std::string& server) {
    leaveStreamEnds(server, std::move(ends_i));
    forget();
  }

  // A first connection, to `server`: it goes on from what a connection to
  // it that dropped left, else it begins anew.
  void adopt(const std::string& server) {
    forget();
    ends_i = takeLeftStreamEnds(server);
  }

  // An error cannot carry data to MATLAB: what a poll that raised for lost
  // samples received waits for the next poll, which goes on after it.
  void raised(DAQNodeTree&& tree) {
    keep(tree);
    raised_i.swap(tree);
  }

  // What the last poll raised with, for this poll to hand over; false when
  // nothing waits.
  bool takeRaised(DAQNodeTree& tree) {
    if (raised_i.empty()) return false;
    tree.swap(raised_i);
    raised_i.clear();
    return true;
  }

private:
  StreamEndsByPath ends_i;
  DAQNodeTree raised_i;
};

// The extension's one record, while it stays loaded.
extern StreamEnds streamEnds;

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
