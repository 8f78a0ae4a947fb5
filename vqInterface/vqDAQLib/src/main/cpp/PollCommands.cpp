#include "PollCommands.hpp"

#include "MatlabInterface.hpp"
#include "SampleLoss.hpp"
#include "StreamEnds.hpp"
#include "VQAPIException.hpp"

#include <exception>
#include <string>

namespace norvex {
namespace matlab {
namespace impl {

namespace {

// An unsubscribe keeps where the streams stood: the one it ends begins anew
// by the gap its subscription again leaves, which the client core excuses,
// and a stream with no end to go on from would have no such gap.
mxArray* subscribeCommand(const Call& c, bool on) {
  if (c.handleForm()) {
    c.needs(3);
    const std::uint64_t handle = toHandle(c.arg(1));
    const std::string path = toPath(c.arg(2));
    if (on)
      c.server.subscribe(handle, path);
    else
      c.server.unsubscribe(handle, path);
  } else {
    const std::string path = toPath(c.arg(1));
    if (on) {
      // The server takes a subscription of nothing without a word; a poll
      // would then wait its full time for nothing.
      c.server.checkSubscription(path);
      c.server.subscribe(path);
    } else {
      c.server.unsubscribe(path);
    }
  }
  return none();
}

}  // namespace

const CommandTable& pollCommands() {
  static const CommandTable table = {
      {"pollEvent",
       [](const Call& c) {
         const vqNodePtr node = c.server.pollEvent(toInt(c.arg(1)));
         MatlabVisitor visitor;
         node->accept(visitor);
         return visitor.array();
       }},
      {"subscribe", [](const Call& c) { return subscribeCommand(c, true); }},
      {"unsubscribe", [](const Call& c) { return subscribeCommand(c, false); }},
      {"getAsEvent",
       [](const Call& c) {
         c.server.getAsEvent(toPath(c.arg(1)));
         return none();
       }},
      {"poll",
       [](const Call& c) {
         c.needs(3);
         const double duration = toDouble(c.arg(1));
         const std::int64_t timeout = toInt(c.arg(2));
         const std::uint32_t flags = c.optionalUint32(3, 1);
         DAQNodeTree tree;
         if (streamEnds.takeRaised(tree)) return treeResult(tree);
         streamEnds.prepare(c.server, tree, flags);
         try {
           c.server.poll(duration, timeout, tree, flags, 1);
         } catch (const VQAPISampleLoss& e) {
           const std::string loss = sampleLossText(sampleLossOf(tree), e.what());
           streamEnds.raised(std::move(tree));
           VQ_THROW(VQAPISampleLoss(loss + "; the next poll returns what this one received, the loss marked."));
         } catch (const std::exception& e) {
           // What the poll took is lost with its tree: a later poll would
           // count it as lost by the device. A lost connection keeps the
           // ends, so that the poll after the reconnect marks what it lost.
           if (apiResultCode(e) != VQ_RESULT_CONNECTION) streamEnds.forget();
           throw;
         } catch (...) {
           streamEnds.forget();
           throw;
         }
         streamEnds.keep(tree);
         return treeResult(tree);
       }},
  };
  return table;
}

}  // namespace impl
}  // namespace matlab
}  // namespace norvex
