#include "StreamEnds.hpp"

#include "DAQConnection.hpp"
#include "SampleLoss.hpp"
#include "VQException.hpp"

#include <memory>

namespace norvex {
namespace matlab {
namespace impl {

StreamEnds streamEnds;

void StreamEnds::prepare(vqDAQServer& server, DAQNodeTree& tree, std::uint64_t flags) {
  if ((flags & pollflag::align) != 0) ends_i.clear();
  for (const auto& end : ends_i) {
    double timeBase = 0;
    try {
      timeBase = server.getTimeBase(end.first);
    } catch (const VQException&) {
      // The device is not back yet after a reconnect: its end waits for a
      // later poll.
      continue;
    }
    vqNodePtr node = end.second.kind->copyEmpty();
    node->resize(1);
    node->updateTimeBase(timeBase);
    applyLossFlags(*node, flags);
    streamHeader(*node)->follow(end.second.header);
    tree.emplace(end.first, std::move(node));
  }
}

void StreamEnds::keep(DAQNodeTree& tree) {
  StreamEndsByPath ends;
  for (auto i = tree.begin(); i != tree.end();) {
    const ContinousTime* header = streamHeader(*i->second);
    if (header == nullptr || i->second->size() != 1) {
      ++i;
      continue;
    }
    if (!i->second->emptyChunks()) {
      ends.emplace(i->first, StreamEnd{i->second->copyEmpty(), *header});
      ++i;
      continue;
    }
    const auto kept = ends_i.find(i->first);
    if (kept != ends_i.end()) ends.insert(*kept);
    i = tree.erase(i);
  }
  // A stream left out of the poll (its device not back yet) keeps its end.
  ends.insert(ends_i.begin(), ends_i.end());
  ends_i = std::move(ends);
}

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
