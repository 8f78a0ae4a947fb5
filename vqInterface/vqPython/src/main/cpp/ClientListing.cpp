// Listings, subscriptions and polls of the Python vqDAQServer, and the calls
// that drop what a poll would go on from (sync, flush, echoDevice).

#include "DAQServer.hpp"
#include "LogCommand.hpp"
#include "MethodTable.hpp"
#include "PollStorage.hpp"
#include "PythonArgs.hpp"
#include "PythonClient.hpp"
#include "PythonErrors.hpp"
#include "PythonResults.hpp"
#include "SampleLoss.hpp"
#include "VQAPIException.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace norvex {
namespace python {

void PollStorage::leave() {
  StreamEndsByPath ends;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    // A failed poll's streams stand where they stood at its start.
    for (const auto& entry : kept_i) {
      if (const ContinousTime* header = streamHeader(*entry.second)) {
        ends.emplace(entry.first, StreamEnd{entry.second->copyEmpty(), *header});
      }
    }
    if (kept_i.empty()) ends = taken_i;
  }
  leaveStreamEnds(server_i, std::move(ends));
}

void PollStorage::reclaim() { takeLeftStreamEnds(server_i); }

void PollStorage::adoptLeft() {
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    if (!kept_i.empty() || !taken_i.empty() || !interrupted_i.empty()) return;
  }
  // Unlocked: the take asks every client of the server, this one too, to
  // leave its ends if its connection has ended.
  StreamEndsByPath left = takeLeftStreamEnds(server_i);
  std::lock_guard<std::mutex> lock(mutex_i);
  if (!kept_i.empty() || !taken_i.empty()) return;
  for (const auto& end : left) kept_i.emplace(end.first, continued(*end.second.kind, end.second.header));
}

DAQNodeTree PollStorage::take(vqDAQServer& server, std::uint64_t flags) {
  adoptLeft();
  DAQNodeTree tree;
  {
    std::lock_guard<std::mutex> lock(mutex_i);
    if (!interrupted_i.empty()) {
      // Where the interrupted poll began stays the streams' place: nothing
      // it took has been handed over yet.
      tree.swap(interrupted_i);
      kept_i.clear();
      return tree;
    }
    tree.swap(kept_i);
    taken_i.clear();
    for (const auto& entry : tree) {
      if (const ContinousTime* header = streamHeader(*entry.second)) {
        taken_i.emplace(entry.first, StreamEnd{entry.second->copyEmpty(), *header});
      }
    }
  }
  if ((flags & pollflag::align) != 0) return {};
  for (auto& entry : tree) {
    vqNode& node = *entry.second;
    applyLossFlags(node, flags);
    node.updateTimeBase(server.getTimeBase(entry.first));
  }
  return tree;
}

DAQNodeTree PollStorage::withSamples(const DAQNodeTree& tree) {
  DAQNodeTree shown;
  for (const auto& entry : tree) {
    const auto* columns = dynamic_cast<const DemodColumnsNode*>(entry.second.get());
    const bool empty = columns != nullptr ? columns->count() == 0
                                          : streamHeader(*entry.second) != nullptr && entry.second->emptyChunks();
    if (!empty) shown.insert(entry);
  }
  return shown;
}

// An empty node of the stream's kind that goes on from `header`: demodulator
// samples in columns numpy takes as they are, the others as nodes.
vqNodePtr PollStorage::continued(const vqNode& kind, const ContinousTime& header) {
  if (dynamic_cast<const vqData<vqDemodSample>*>(&kind) != nullptr) {
    auto next = std::make_shared<DemodColumnsNode>(pool_i);
    next->follow(header);
    return next;
  }
  vqNodePtr next = kind.copyEmpty();
  next->resize(1);
  streamHeader(*next)->follow(header);
  return next;
}

void PollStorage::keep(DAQNodeTree&& tree) {
  DAQNodeTree kept;
  for (auto& entry : tree) {
    if (auto columns = std::dynamic_pointer_cast<DemodColumnsNode>(entry.second)) {
      columns->restart();
      kept.emplace(entry.first, std::move(columns));
    } else if (const ContinousTime* header = streamHeader(*entry.second);
               header != nullptr && entry.second->size() == 1) {
      kept.emplace(entry.first, continued(*entry.second, *header));
    }
  }
  std::lock_guard<std::mutex> lock(mutex_i);
  // Another thread's poll of the same client may have kept its own already.
  if (kept_i.empty()) kept_i.swap(kept);
}

void PollStorage::forget() {
  std::lock_guard<std::mutex> lock(mutex_i);
  kept_i.clear();
  taken_i.clear();
}

void PollStorage::failed() {
  std::lock_guard<std::mutex> lock(mutex_i);
  if (!kept_i.empty()) return;
  for (const auto& entry : taken_i) kept_i.emplace(entry.first, continued(*entry.second.kind, entry.second.header));
}

void PollStorage::interrupted(DAQNodeTree&& tree) {
  std::lock_guard<std::mutex> lock(mutex_i);
  interrupted_i.swap(tree);
}

namespace {

bool emptyListing(const std::vector<std::string>& paths) {
  return paths.empty() || (paths.size() == 1 && paths.front().empty());
}

// Lower case, as the result dicts have the paths.
py::list listResult(std::vector<std::string> paths) {
  // The client splits an empty listing into one empty piece.
  if (paths.size() == 1 && paths.front().empty()) paths.clear();
  py::list result;
  for (std::string& path : paths) {
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    result.append(py::str(path));
  }
  return result;
}

// The commands with a path form and a module-handle form tell them apart by
// the first argument: a path is a str.
py::object listNodes(Client& c, const py::args& args) {
  needs(args, 1);
  std::vector<std::string> paths;
  if (isText(args[0])) {
    const std::string path = toPath(args[0]);
    const std::uint32_t flags = optionalUint32(args, 1, 0);
    onPath(c, path, [&](vqDAQServer& s) {
      s.listNodes(path, flags, paths);
      if (emptyListing(paths)) {
        // Nothing below a device that is visible but not connected: say why.
        const std::string hint = unconnectedDevice(s, path);
        if (!hint.empty()) throw VQAPIException::withStatus(VQ_RESULT_NOT_FOUND, hint + ".");
      }
    });
  } else {
    needs(args, 2);
    const std::uint64_t handle = toHandle(args[0]);
    const std::string path = toPath(args[1]);
    const std::uint32_t flags = optionalUint32(args, 2, 0);
    c.run([&](vqDAQServer& s) { s.listNodes(handle, path, flags, paths); });
  }
  return listResult(std::move(paths));
}

void subscribe(Client& c, const py::args& args, bool on) {
  needs(args, 1);
  // Subscribing again is what a program does after the server dropped the
  // connection: it connects again first, the streams going on where they
  // stood, as after connect(); also when no call has met the drop yet.
  if (on) c.seeUnmetEnd();
  if (on && c.connectionLost()) c.connect();
  if (isText(args[0])) {
    const std::string path = toPath(args[0]);
    onPath(c, path, [&](vqDAQServer& s) {
      if (!on) {
        s.unsubscribe(path);
        return;
      }
      // The server takes a subscription of nothing without a word; a poll
      // would then wait its full time for nothing.
      try {
        s.checkSubscription(path);
      } catch (const VQNoNodeToSubscribe& e) {
        const std::string hint = unconnectedDevice(s, path);
        if (hint.empty()) throw;
        throw VQNoNodeToSubscribe(e.status(), hint + ".");
      }
      s.subscribe(path);
    });
    return;
  }
  needs(args, 2);
  const std::uint64_t handle = toHandle(args[0]);
  const std::string path = toPath(args[1]);
  c.run([&](vqDAQServer& s) { on ? s.subscribe(handle, path) : s.unsubscribe(handle, path); });
}

// A poll that raises for a lost sample hands over what it received with the
// error (as its result, the loss marked), and the next poll goes on after it.
[[noreturn]] void raisePollLoss(Client& c, const VQAPISampleLoss& e, DAQNodeTree tree) {
  const SampleLossFound loss = sampleLossOf(tree);
  py::object data = treeResult(PollStorage::withSamples(tree));
  c.pollStorage().keep(std::move(tree));
  const std::string message =
      loss.path.empty() ? std::string(e.what())
                        : sampleLossText(loss, e.what()) +
                              "; the error's data holds what the poll received up to the loss, the next poll goes on "
                              "after it.";
  raiseSampleLoss(message, loss.path, loss.lost, data);
}

// A wait's time-out in ms: 0 to 2^31 - 1.
std::int64_t checkedTimeout(py::handle value) {
  const std::int64_t timeout = toInt(value);
  if (timeout < 0 || timeout > std::numeric_limits<std::int32_t>::max()) {
    throw py::value_error("The time-out must be 0 to 2147483647 ms, not " + std::to_string(timeout) + ".");
  }
  return timeout;
}

const char* const kPollDoc =
    R"(poll(duration, timeout, flags=1) -> dict: the data of the subscribed nodes for duration s, as nested dicts.

timeout (ms) bounds each wait for the next event; flags 1 fills holes (lost samples become NaN rows), 2 aligns
the nodes' first timestamps, 4 (with 1) raises SampleLossError on sample loss, whose data holds what the poll
received up to the loss. The wait runs in slices of at most 0.1 s: other threads'
calls on this connection pass between them, and Ctrl-C raises KeyboardInterrupt at once, with nothing lost: what
the interrupted poll received comes with the next poll.)";

const Method kRows[] = {
    {"listNodes",
     "(self, path: str, flags: int = ...) -> List[str]\n(self, handle: Handle, path: str, flags: int = ...) -> List[str]",
     "listNodes(path, flags=0) or listNodes(handle, path, flags=0): the paths below path in lower case;\n"
     "flags 1 recursive, 2 absolute paths, 4 leaves only, 8 settings only.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c, const py::args& args) { return listNodes(c, args); }, row.doc);
     }},
    {"subscribe", "(self, path: str) -> None\n(self, handle: Handle, path: str) -> None",
     "subscribe(path): polls deliver the data of path (wildcards allowed); NodeNotFoundError when it names\n"
     "no node. subscribe(handle, path): the module records path.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c, const py::args& args) { subscribe(c, args, true); }, row.doc);
     }},
    {"unsubscribe", "(self, path: str) -> None\n(self, handle: Handle, path: str) -> None",
     "unsubscribe(path) or unsubscribe(handle, path): ends a subscription.",
     [](py::class_<Client>& cls, const Method& row) {
       // Where the streams stood stays kept: the one it ends begins anew by
       // the gap its subscription again leaves, which the client core
       // excuses; a stream with no end to go on from would have no such gap
       // and would take a loss soon after for where it began again.
       cls.def(
           row.name, [](Client& c, const py::args& args) { subscribe(c, args, false); }, row.doc);
     }},
    {"getAsEvent", "(self, path: str) -> None", "Asks for the value of path as an event of the next poll or pollEvent.",
     [](py::class_<Client>& cls, const Method& row) {
       byPath(cls, row, [](vqDAQServer& s, const std::string& p) { s.getAsEvent(p); });
     }},
    {"poll", "(self, duration: float, timeout: int, flags: int = 1) -> Tree", kPollDoc,
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle d, py::handle t, py::handle f) {
             const double duration = toDouble(d);
             // NaN is no duration either.
             if (!(duration > 0)) throw py::value_error("The duration of a poll must be a positive number of seconds.");
             const std::int64_t timeout = checkedTimeout(t);
             const std::uint32_t flags = toUint32(f);
             DAQNodeTree tree;
             try {
               c.runPausing([&](vqDAQServer& s, const PollPause& pause) {
                 tree = c.pollStorage().take(s, flags);
                 s.poll(duration, timeout, tree, flags, 1, pause);
               });
             } catch (const py::error_already_set&) {
               // Interrupted: what came stays for the next poll.
               c.pollStorage().interrupted(std::move(tree));
               throw;
             } catch (const VQAPISampleLoss& e) {
               raisePollLoss(c, e, std::move(tree));
             } catch (const VQException& e) {
               if (apiResultCode(e) == VQ_RESULT_CONNECTION) c.pollStorage().failed();
               throw;
             }
             py::object result = treeResult(PollStorage::withSamples(tree));
             c.pollStorage().keep(std::move(tree));
             return result;
           },
           py::arg("duration"), py::arg("timeout"), py::arg("flags") = 1, row.doc);
     }},
    {"pollEvent", "(self, timeout: int) -> Any",
     "pollEvent(timeout) -> object: one event of the subscribed nodes, waiting at most timeout ms; None when none\n"
     "came. Ctrl-C (KeyboardInterrupt) ends the wait within 0.1 s.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle t) {
             const std::int64_t timeout = checkedTimeout(t);
             const vqNodePtr node = c.runPausing(
                 [&](vqDAQServer& s, const PollPause& pause) { return s.pollEvent(timeout, pause); });
             return node ? nodeResult(*node) : py::object(py::none());
           },
           py::arg("timeout"), row.doc);
     }},
    {"update", "(self) -> None", "Asks the server to look for devices now.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { c.run([](vqDAQServer& s) { s.update(); }); }, row.doc);
     }},
    // A sync drops the data received before it, and the poll storage forgets
    // the streams' ends with it (the client's whenReceivedDropped): the next
    // poll starts them anew instead of finding the dropped samples lost.
    {"sync", "(self) -> None",
     "Returns once every device has taken the settings sent before (setDouble and the like return at once);\n"
     "data received before it is dropped: the next poll holds what the devices sent after it.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { c.run([](vqDAQServer& s) { s.sync(); }); }, row.doc);
     }},
    {"flush", "(self) -> None",
     "As sync: returns once the devices took the settings, and drops the data received before.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name, [](Client& c) { c.run([](vqDAQServer& s) { s.flush(); }); }, row.doc);
     }},
    {"echoDevice", "(self, device: str) -> None",
     "Waits for the echo of the device (a serial such as 'dev0'); as sync, drops the data received before.",
     [](py::class_<Client>& cls, const Method& row) {
       cls.def(
           row.name,
           [](Client& c, py::handle d) {
             const std::string device = toText(d);
             c.run([&](vqDAQServer& s) { s.echoDevice(device); });
           },
           py::arg("device"), row.doc);
     }},
};

}  // namespace

MethodGroup listingMethods() { return methodGroup("Listings, subscriptions, polls", kRows); }

}  // namespace python
}  // namespace norvex
