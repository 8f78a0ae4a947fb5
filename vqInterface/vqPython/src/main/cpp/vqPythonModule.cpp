// norvex._vqPython: the client object vqDAQServer for Python. One binding per
// command of the MATLAB extension, under the same names: arguments through
// the converters, one operation of the client object with the GIL released,
// the result as Python objects. Failures become vqAPIError (or the subclass
// its C API result code names) with that code; argument mistakes TypeError or
// ValueError.

#include "DAQConnection.hpp"
#include "DAQServer.hpp"
#include "PollColumns.hpp"
#include "PythonArgs.hpp"
#include "PythonResults.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogSetup.hpp"
#include "VQLogger.hpp"
#include "WildcardMatch.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace norvex {
namespace python {

namespace {

// norvex._errors._make(message, code): the exception of the code's class.
PyObject* makeError = nullptr;
// norvex._errors._sample_loss(message, node, lost, data): a SampleLossError.
PyObject* makeSampleLoss = nullptr;

// The demodulator nodes of one poll, kept for the next poll of the same
// client as nodes that write their samples straight into the columns of the
// result's numpy arrays (storage recycled through the client's pool); a
// path's first poll fills an ordinary node. A kept node goes into the poll
// emptied as a new node starts; kept nodes that get no samples are dropped
// before the result is made. Polls that align nodes get no kept nodes:
// there an empty node would take part in the alignment.
class PollStorage {
public:
  // What an interrupted poll took, as it was; else the kept nodes, emptied,
  // for a poll with `flags`.
  DAQNodeTree take(vqDAQServer& server, std::uint64_t flags) {
    DAQNodeTree tree;
    {
      std::lock_guard<std::mutex> lock(mutex_i);
      if (!interrupted_i.empty()) {
        tree.swap(interrupted_i);
        kept_i.clear();
        return tree;
      }
      tree.swap(kept_i);
    }
    if ((flags & pollflag::align) != 0) return {};
    for (auto& entry : tree) {
      vqNode& node = *entry.second;
      node.fillHoles((flags & pollflag::fillHoles) != 0);
      node.throwIfSampleLoss((flags & pollflag::throwOnSampleLoss) != 0);
      node.updateTimeBase(server.getTimeBase(entry.first));
    }
    return tree;
  }

  // After the poll: drops the kept nodes the poll brought nothing for (a node
  // the poll made always holds samples).
  static void dropEmpty(DAQNodeTree& tree) {
    for (auto i = tree.begin(); i != tree.end();) {
      const auto* node = dynamic_cast<const DemodColumnsNode*>(i->second.get());
      i = node != nullptr && node->count() == 0 ? tree.erase(i) : std::next(i);
    }
  }

  // Keeps a column node for every demodulator node of a converted poll.
  void keep(DAQNodeTree&& tree) {
    DAQNodeTree kept;
    for (auto& entry : tree) {
      if (auto columns = std::dynamic_pointer_cast<DemodColumnsNode>(entry.second)) {
        columns->restart();
        kept.emplace(entry.first, std::move(columns));
      } else if (const auto* made = dynamic_cast<const vqData<vqDemodSample>*>(entry.second.get());
                 made != nullptr && made->size() == 1) {
        auto next = std::make_shared<DemodColumnsNode>(pool_i);
        next->follow(made->chunks().back()->header());
        kept.emplace(entry.first, std::move(next));
      }
    }
    std::lock_guard<std::mutex> lock(mutex_i);
    // Another thread's poll of the same client may have kept its own already.
    if (kept_i.empty()) kept_i.swap(kept);
  }

  // A stream unsubscribed (or a connection made anew) has no position a
  // later poll could go on from.
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_i);
    kept_i.clear();
  }

  // Holds what an interrupted poll took for the next poll, which goes on
  // from there: an interrupt loses no sample.
  void interrupted(DAQNodeTree&& tree) {
    std::lock_guard<std::mutex> lock(mutex_i);
    interrupted_i.swap(tree);
  }

private:
  std::shared_ptr<ColumnPool> pool_i = std::make_shared<ColumnPool>();
  std::mutex mutex_i;
  DAQNodeTree kept_i;
  DAQNodeTree interrupted_i;
};

// Calls of several Python threads on one client take turns in the order they
// came (a ticket each): a poll that hands the client over between its waits
// lets every call that waits meanwhile in before it goes on.
class Turns {
public:
  void lock() {
    std::unique_lock<std::mutex> guard(mutex_i);
    const std::uint64_t ticket = next_i++;
    turn_i.wait(guard, [&] { return serving_i == ticket; });
  }
  void unlock() {
    {
      std::lock_guard<std::mutex> guard(mutex_i);
      ++serving_i;
    }
    turn_i.notify_all();
  }
  // Another call waits for its turn (asked by the one whose turn it is).
  bool othersWait() {
    std::lock_guard<std::mutex> guard(mutex_i);
    return next_i > serving_i + 1;
  }

private:
  std::mutex mutex_i;
  std::condition_variable turn_i;
  std::uint64_t next_i = 0;
  std::uint64_t serving_i = 0;
};

bool isConnectionCode(std::uint64_t code) {
  return code >= VQ_RESULT_SOCKET_INIT_FAILED && code <= VQ_RESULT_CONNECTION;
}

// The client object of one Python vqDAQServer. It is made for one thread at
// a time, while Python threads may share it: calls take turns, taken only
// after the GIL is given up (a thread whose turn it is never waits for the
// GIL while others wait for it).
class Client {
public:
  Client(const std::string& host, std::uint32_t port, VQAPIVersion_enum level) : host_i(host), port_i(port) {
    py::gil_scoped_release unlocked;
    try {
      server_i = std::make_unique<vqDAQServer>(host, port, level);
    } catch (const std::exception& e) {
      const std::uint64_t code = apiResultCode(e);
      throw VQAPIException::withStatus(isConnectionCode(code) ? code : std::uint64_t{VQ_RESULT_SOCKET_CONNECT_FAILED},
                                       "Cannot connect to the data server at " + where() + ": " + e.what());
    }
  }
  ~Client() {
    // Stopping the modules waits for their threads, which never need the GIL.
    py::gil_scoped_release unlocked;
    server_i.reset();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  template <typename Operation>
  auto run(Operation operation) {
    py::gil_scoped_release unlocked;
    std::lock_guard<Turns> turn(turns_i);
    try {
      return operation(*server_i);
    } catch (const VQException& e) {
      rethrowNamingServer(e);
    }
  }

  // As run, for a wait: the operation gets a pause to call between its
  // slices. The pause lets the calls of other threads through, then checks
  // for signals with the GIL taken back; a signal handler's exception
  // (KeyboardInterrupt) leaves the operation from there.
  template <typename Operation>
  auto runPausing(Operation operation) {
    py::gil_scoped_release unlocked;
    std::unique_lock<Turns> turn(turns_i);
    const PollPause pause = [&] {
      const bool handOver = turns_i.othersWait();
      if (handOver) turn.unlock();
      {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      }
      if (handOver) turn.lock();
    };
    try {
      return operation(*server_i, pause);
    } catch (const VQException& e) {
      rethrowNamingServer(e);
    }
  }

  // The client object holds a connection the server dropped as open, and its
  // connect would keep it: one that failed as closed is closed first, so that
  // connect connects anew (as after disconnect).
  void connect() {
    run([this](vqDAQServer& s) {
      if (closedSeen_i) {
        try {
          s.disconnect();
        } catch (const VQException&) {
          // The record of a dropped connection may fail to close; it is gone.
        }
      }
      s.connect();
      closedSeen_i = false;
    });
    pollStorage_i.forget();
  }

  PollStorage& pollStorage() { return pollStorage_i; }
  std::string where() const { return host_i + ":" + std::to_string(port_i); }

private:
  // A failure of the connection says which server it concerns, and a closed
  // connection what mends it.
  [[noreturn]] void rethrowNamingServer(const VQException& e) {
    const std::uint64_t code = apiResultCode(e);
    if (!isConnectionCode(code)) throw;
    if (code == VQ_RESULT_CONNECTION) closedSeen_i = true;
    const char* const remedy = code == VQ_RESULT_CONNECTION ? "; connect() connects again" : "";
    throw VQAPIException::withStatus(code, std::string(e.what()) + " (data server " + where() + remedy + ")");
  }

  std::atomic<bool> closedSeen_i{false};

  std::string host_i;
  std::uint32_t port_i;
  Turns turns_i;
  std::unique_ptr<vqDAQServer> server_i;
  PollStorage pollStorage_i;
};

// The visible but unconnected device a path names: the hint a "not found"
// of that path gets; empty when the path names no such device. Asked only
// after a failure; its own failures leave the hint out.
std::string unconnectedDevice(vqDAQServer& s, const std::string& path) {
  const LogSuspended unlogged(s.commandLog());
  std::string device = path.substr(path.find_first_not_of('/') == std::string::npos ? path.size()
                                                                                    : path.find_first_not_of('/'));
  device = device.substr(0, device.find('/'));
  std::transform(device.begin(), device.end(), device.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  if (device.size() < 4 || device.compare(0, 3, "dev") != 0) return {};
  const auto listed = [&](const std::string& node) {
    std::vector<std::uint8_t> bytes;
    s.getByte(node, bytes);
    std::string text(bytes.begin(), bytes.end());
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return std::isalnum(ch) ? static_cast<char>(std::tolower(ch)) : ' '; });
    return (" " + text + " ").find(" " + device + " ") != std::string::npos;
  };
  try {
    if (!listed("/vq/devices/visible") || listed("/vq/devices/connected")) return {};
    // The connected list lags behind a connection the tree shows already.
    std::vector<std::string> roots;
    s.listNodes("/", 0, roots);
    for (const std::string& root : roots) {
      if (root.size() == device.size() && std::equal(root.begin(), root.end(), device.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          })) {
        return {};
      }
    }
    std::string interface = "1GbE";
    try {
      std::vector<std::uint8_t> bytes;
      s.getByte("/vq/devices/" + device + "/interfaces", bytes);
      const std::string text(bytes.begin(), bytes.end());
      const std::string first = text.substr(0, text.find_first_of(",;\n\0 "));
      if (!first.empty()) interface = first;
    } catch (const std::exception&) {
      // The server names no interface: the network one.
    }
    return "device " + device + " is visible on the data server but not connected: connectDevice('" + device + "', '" +
           interface + "')";
  } catch (const std::exception&) {
    return {};
  }
}

bool emptyListing(const std::vector<std::string>& paths) {
  return paths.empty() || (paths.size() == 1 && paths.front().empty());
}

bool sameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Whether a path with wildcards matches a node or a branch: the tree below
// the branch before its first wildcard, listed, holds one.
bool patternMatchesANode(vqDAQServer& s, std::string pattern) {
  while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  if (pattern.empty() || pattern.front() != '/') pattern.insert(0, "/");
  const std::size_t slash = pattern.rfind('/', pattern.find('*'));
  const std::string base = slash == 0 ? std::string("/") : pattern.substr(0, slash);
  std::vector<std::string> paths;
  s.listNodes(base, 3, paths);  // recursive, absolute
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& listed) {
    // A branch matches through any of its nodes' paths' heads.
    for (std::size_t end = listed.find('/', 1);; end = listed.find('/', end + 1)) {
      if (matchesWildcard(pattern, listed.substr(0, end))) return true;
      if (end == std::string::npos) return false;
    }
  });
}

// Whether `path` names a node or a branch of the server's tree. A leaf lists
// nothing below itself: its parent's listing names it.
bool namesANode(vqDAQServer& s, const std::string& path) {
  const LogSuspended unlogged(s.commandLog());
  if (path.find('*') != std::string::npos) return patternMatchesANode(s, path);
  std::vector<std::string> paths;
  s.listNodes(path, 0, paths);
  if (!emptyListing(paths)) return true;
  std::string bare = path;
  while (!bare.empty() && bare.back() == '/') bare.pop_back();
  const std::size_t slash = bare.rfind('/');
  if (slash == std::string::npos || slash == 0) return false;
  s.listNodes(bare.substr(0, slash), 0, paths);
  const std::string leaf = bare.substr(slash + 1);
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& name) {
    return name.size() == leaf.size() && std::equal(name.begin(), name.end(), leaf.begin(), sameLetter);
  });
}

// Runs a path operation; a "not found" of a path that names a visible,
// unconnected device says so and how to connect it.
template <typename Operation>
auto onPath(Client& c, const std::string& path, Operation operation) {
  return c.run([&](vqDAQServer& s) {
    try {
      return operation(s);
    } catch (const VQException& e) {
      if (apiResultCode(e) != VQ_RESULT_NOT_FOUND) throw;
      const std::string hint = unconnectedDevice(s, path);
      if (hint.empty()) throw;
      throw VQAPIException::withStatus(VQ_RESULT_NOT_FOUND, hint + ".");
    }
  });
}

using Args = py::args;

void needs(const Args& args, std::size_t count) {
  if (args.size() < count) throw py::type_error("At least " + std::to_string(count) + " arguments are needed.");
}

std::uint32_t optionalUint32(const Args& args, std::size_t i, std::uint32_t fallback) {
  return args.size() > i ? toUint32(args[i]) : fallback;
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
py::object listNodes(Client& c, const Args& args) {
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

void subscribe(Client& c, const Args& args, bool on) {
  needs(args, 1);
  if (isText(args[0])) {
    const std::string path = toPath(args[0]);
    onPath(c, path, [&](vqDAQServer& s) {
      if (!on) {
        s.unsubscribe(path);
        return;
      }
      // The server takes a subscription of nothing without a word; a poll
      // would then wait its full time for nothing.
      if (!namesANode(s, path)) {
        const std::string hint = unconnectedDevice(s, path);
        throw VQAPIException::withStatus(VQ_RESULT_NOT_FOUND,
                                         hint.empty() ? "No node matches " + path + " to subscribe to." : hint + ".");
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

py::object get(Client& c, const Args& args) {
  needs(args, 1);
  DAQNodeTree tree;
  if (isText(args[0])) {
    const std::string path = toPath(args[0]);
    // Settings only: a streamed node is never answered to a single get.
    onPath(c, path, [&](vqDAQServer& s) { s.get(path, tree, 8); });
  } else {
    needs(args, 2);
    const std::uint64_t handle = toHandle(args[0]);
    const std::string path = toPath(args[1]);
    c.run([&](vqDAQServer& s) { s.get(handle, path, tree); });
  }
  return treeResult(tree, true);
}

void moduleSet(Client& c, py::handle handleArg, py::handle pathArg, py::handle value) {
  const std::uint64_t handle = toHandle(handleArg);
  const std::string path = toPath(pathArg);
  if (isText(value)) {
    const std::string text = toText(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, text); });
  } else if (PyBool_Check(value.ptr())) {
    // A module's switches take True and False as 1 and 0.
    const std::int64_t number = PyObject_IsTrue(value.ptr());
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else if (isInteger(value)) {
    const std::int64_t number = toInt(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else if (PyFloat_Check(value.ptr()) || PyNumber_Check(value.ptr())) {
    // A module parameter may take NaN (an advisor's rate: the highest).
    const double number = toDouble(value);
    c.run([&](vqDAQServer& s) { s.set(handle, path, number); });
  } else {
    throw py::type_error(std::string("A module parameter takes a float, an int or a str, not ") +
                         Py_TYPE(value.ptr())->tp_name + ".");
  }
}

// A handle command without result: name, operation.
template <typename Operation>
void byHandle(py::class_<Client>& cls, const char* name, Operation operation, const char* doc) {
  cls.def(
      name,
      [operation](Client& c, py::handle h) {
        const std::uint64_t handle = toHandle(h);
        return c.run([&](vqDAQServer& s) { return operation(s, handle); });
      },
      py::arg("handle"), doc);
}

// A path command: name, operation on the path.
template <typename Operation>
void byPath(py::class_<Client>& cls, const char* name, Operation operation, const char* doc) {
  cls.def(
      name,
      [operation](Client& c, py::handle p) {
        const std::string path = toPath(p);
        return onPath(c, path, [&](vqDAQServer& s) { return operation(s, path); });
      },
      py::arg("path"), doc);
}

// A set command: name, operation on path and converted value.
template <typename Convert, typename Operation>
void setter(py::class_<Client>& cls, const char* name, Convert convert, Operation operation, const char* doc) {
  cls.def(
      name,
      [convert, operation](Client& c, py::handle p, py::handle v) {
        const std::string path = toPath(p);
        const auto value = convert(v);
        return onPath(c, path, [&](vqDAQServer& s) { return operation(s, path, value); });
      },
      py::arg("path"), py::arg("value"), doc);
}

// A module creator taking a time-out in ms (or, for deviceSettings, a number).
template <typename Operation>
void creator(py::class_<Client>& cls, const char* name, Operation operation, const char* doc) {
  cls.def(
      name,
      [operation](Client& c, py::handle t) {
        const std::int64_t timeout = toInt(t);
        return c.run([&](vqDAQServer& s) { return operation(s, timeout); });
      },
      py::arg("timeout") = 1000, doc);
}

// The node a raised sample loss concerns (the one whose chunk found it)
// and how many samples it lacks.
std::pair<std::string, tickType> lossOf(const DAQNodeTree& tree) {
  for (const auto& entry : tree) {
    const auto* node = dynamic_cast<const vqData<vqDemodSample>*>(entry.second.get());
    if (node == nullptr) continue;
    for (const auto& chunk : node->chunks()) {
      if (chunk->dataloss) return {entry.first, chunk->lost_i};
    }
  }
  return {};
}

// A poll that raises for a lost sample hands over what it received with the
// error (as its result, the loss marked), and the next poll goes on after it.
[[noreturn]] void raiseSampleLoss(Client& c, const VQAPISampleLoss& e, DAQNodeTree tree) {
  PollStorage::dropEmpty(tree);
  const auto [path, lost] = lossOf(tree);
  py::object data = treeResult(tree);
  c.pollStorage().keep(std::move(tree));
  const std::string message = path.empty()
                                  ? std::string(e.what())
                                  : std::to_string(lost) + (lost == 1 ? " sample" : " samples") + " of " + path +
                                        " lost; the error's data holds what the poll received up "
                                        "to the loss, the next poll goes on after it.";
  py::object error = py::reinterpret_borrow<py::object>(makeSampleLoss)(py::str(message), py::str(path), py::int_(lost),
                                                                        data);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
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

std::string formatNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

bool answers(vqDAQServer& s) {
  const LogSuspended unlogged(s.commandLog());
  try {
    s.getNumber("/vq/about/revision", 0);
    return true;
  } catch (const VQException&) {
    return false;
  }
}

// The bytes of a byte or text node. The C API answers a node of another
// type as a broken connection: a connection that still answers tells them
// apart, and `otherType` makes the error of that case.
template <typename OtherType>
void byteValue(vqDAQServer& s, const std::string& path, std::vector<std::uint8_t>& bytes, OtherType otherType) {
  try {
    s.getByte(path, bytes);
  } catch (const VQException& e) {
    if (apiResultCode(e) != VQ_RESULT_CONNECTION || !answers(s)) throw;
    throw otherType();
  }
}

// A text node's bytes as a str (its trailing NULs left out); bytes that are
// no UTF-8 stay bytes.
py::object textOrBytes(const std::vector<std::uint8_t>& bytes) {
  std::size_t length = bytes.size();
  while (length > 0 && bytes[length - 1] == 0) --length;
  const char* data = reinterpret_cast<const char*>(bytes.data());
  PyObject* text = PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(length), "strict");
  if (text != nullptr) return py::reinterpret_steal<py::object>(text);
  PyErr_Clear();
  return py::bytes(data, bytes.size());
}

// A number node in its own type; a node of another type is a TypeError.
DAQConnection::Number number(vqDAQServer& s, const std::string& path, std::uint32_t logCode) {
  try {
    return s.getNumber(path, logCode);
  } catch (const VQException& e) {
    if (apiResultCode(e) != VQ_RESULT_TYPE_MISMATCH) throw;
    throw py::type_error(path + " is no number node: get_value or getByte reads it.");
  }
}

// A number node's value as a double, exactly: an integer beyond 2^53 has
// no double of its own.
double asDouble(const std::string& path, const DAQConnection::Number& n) {
  if (!n.integer) return n.real;
  constexpr std::int64_t exact = std::int64_t(1) << 53;
  if (n.whole > exact || n.whole < -exact) {
    throw py::type_error(path + " is an integer node holding " + std::to_string(n.whole) +
                         ", which a float cannot hold exactly: use getInt.");
  }
  return static_cast<double>(n.whole);
}

// A number node's value as an integer: a double node's only when it is a
// whole number that fits.
std::int64_t asInt(const std::string& path, const DAQConnection::Number& n) {
  if (n.integer) return n.whole;
  if (std::trunc(n.real) == n.real && n.real >= -9223372036854775808.0 && n.real < 9223372036854775808.0) {
    return static_cast<std::int64_t>(n.real);
  }
  throw py::type_error(path + " is a double node holding " + formatNumber(n.real) + ": use getDouble.");
}

// The logger "norvex" of Python's logging, and whether records may still go
// there (not once the interpreter is on its way out).
py::object* pythonLogger = nullptr;
std::atomic<bool> pythonLogging{false};

// Python's level of a severity of the process log.
int pythonLevel(int severity) {
  switch (severity) {
    case logging::trace: return 5;
    case logging::debug: return 10;
    case logging::warning: return 30;
    case logging::error: return 40;
    case logging::fatal: return 50;
    default: return 20;  // info, status
  }
}

void toPythonLogging(int severity, const std::string& message) {
  if (!pythonLogging.load() || !Py_IsInitialized()) return;
  py::gil_scoped_acquire gil;
  // A handler's failure must not reach the thread that logged.
  try {
    pythonLogger->attr("log")(pythonLevel(severity), py::str(message));
  } catch (py::error_already_set& e) {
    e.discard_as_unraisable("norvex logging");
  }
}

// The process log into Python's logging, once; ended before the interpreter
// goes (atexit), so that no thread calls into it afterwards.
void startPythonLogging() {
  if (pythonLogger != nullptr) return;
  // Never freed: module threads may log until the end of the process.
  pythonLogger = new py::object(py::module_::import("logging").attr("getLogger")("norvex"));
  pythonLogging = true;
  py::module_::import("atexit").attr("register")(py::cpp_function([] { pythonLogging = false; }));
  logging::initLogsTo(toPythonLogging);
}

void bindClient(py::module_& m) {
  py::class_<Client> cls(m, "vqDAQServer", py::dynamic_attr(), R"(A connection to one data server: the client object
of the MATLAB extension, with its commands as methods of the same names.)");
  cls.def(py::init([](py::handle host, py::handle port, py::handle level) {
            const std::string h = toText(host);
            if (isText(port)) throw py::type_error("The port must be an int, not a str.");
            const std::int64_t p = toInt(port);
            // Cutting a port to its low 16 bits would connect somewhere else.
            if (p < 0 || p > 65535) throw py::value_error("The port must be a number from 0 to 65535.");
            const std::int64_t l = toInt(level);
            if (l != 1 && l != 4 && l != 5) throw py::value_error("The API level must be 1, 4 or 5.");
            auto client = std::make_unique<Client>(h, static_cast<std::uint32_t>(p), static_cast<VQAPIVersion_enum>(l));
            return client;
          }),
          py::arg("host") = "127.0.0.1", py::arg("port") = 8004, py::arg("level") = 5,
          "Connects to the data server at host (a name or address) and port (0 to 65535) with the API level:\n"
          "5 (4) for the data server, 1 for the older server. Raises ConnectionError naming host:port when no\n"
          "server answers there.");

  // ---- Connection and versions
  cls.def(
      "connect", [](Client& c) { c.connect(); },
      "Connects again to the server of the constructor (after disconnect, or after the server closed the\n"
      "connection: the subscriptions of the old connection are gone).");
  cls.def(
      "disconnect", [](Client& c) { c.run([](vqDAQServer& s) { s.disconnect(); }); },
      "Stops the modules and closes the connection; a later call raises ConnectionError.");
  cls.def(
      "getConnectionAPILevel",
      [](Client& c) { return int(c.run([](vqDAQServer& s) { return s.getConnectionAPILevel(); })); },
      "The API level the connection speaks (1, 4 or 5).");
  cls.def_static("version", &vqDAQServer::version, "The client's version text ('15.01').");
  cls.def_static("revision", &vqDAQServer::revision, "The client's revision number.");

  // ---- Values
  setter(
      cls, "setDouble", toValue, [](vqDAQServer& s, const std::string& p, double v) { s.setDouble(p, v); },
      "Sets the double node at path to value (a float or int, in the node's unit); returns at once.");
  setter(
      cls, "setInt", toInt, [](vqDAQServer& s, const std::string& p, std::int64_t v) { s.setInt(p, v); },
      "Sets the integer node at path to value, an int (a float only when it is a whole number; a bool\n"
      "raises TypeError); returns at once.");
  setter(
      cls, "setByte", toBytes,
      [](vqDAQServer& s, const std::string& p, const std::vector<std::uint8_t>& v) {
        s.setByte(p, v.data(), v.size());
      },
      "Sets the byte or text node at path to value: bytes, a buffer of bytes, or a str of characters below\n"
      "256 (at most 65536 bytes).");
  setter(
      cls, "syncSetDouble", toValue,
      [](vqDAQServer& s, const std::string& p, double v) { return s.syncSetDouble(p, v); },
      "Sets the double node at path to value and returns once the device took it, with the value the device\n"
      "then holds: a device that limits or rounds the value (a time constant, a rate) returns its own.");
  setter(
      cls, "syncSetInt", toInt, [](vqDAQServer& s, const std::string& p, std::int64_t v) { return s.syncSetInt(p, v); },
      "Sets the integer node at path to value (an int, as setInt takes it) and returns once the device took\n"
      "it, with the value the device then holds (a value out of range comes back clamped).");
  byPath(
      cls, "getDouble",
      [](vqDAQServer& s, const std::string& p) { return asDouble(p, number(s, p, logcode::getDouble)); },
      "getDouble(path) -> float: the value of a number node. An integer node's value comes exactly or raises\n"
      "TypeError (beyond 2^53).");
  byPath(
      cls, "getInt", [](vqDAQServer& s, const std::string& p) { return asInt(p, number(s, p, logcode::getInt)); },
      "getInt(path) -> int: the value of a number node. A double node's value comes only when it is a whole\n"
      "number; else TypeError (use getDouble).");
  cls.def(
      "get_value",
      [](Client& c, py::handle p) -> py::object {
        const std::string path = toPath(p);
        DAQConnection::Number number;
        bool isNumber = false;
        std::vector<std::uint8_t> bytes;
        onPath(c, path, [&](vqDAQServer& s) {
          try {
            number = s.getNumber(path, logcode::getDouble);
            isNumber = true;
            return;
          } catch (const VQException& e) {
            // Anything but a node of another type fails as it is.
            if (apiResultCode(e) != VQ_RESULT_TYPE_MISMATCH) throw;
          }
          byteValue(s, path, bytes, [&] {
            return py::type_error(path + " is neither a number nor a text node: getSample, getDIO or poll read it.");
          });
        });
        if (!isNumber) return textOrBytes(bytes);
        if (number.integer) return py::int_(number.whole);
        return py::float_(number.real);
      },
      py::arg("path"),
      "get_value(path) -> float | int | str | bytes: the value of a setting in the node's own type: a float for a\n"
      "double node, an int for an integer node, a str for a text node (bytes where the value is no UTF-8 text).");
  cls.def(
      "getByte",
      [](Client& c, py::handle p) {
        const std::string path = toPath(p);
        std::vector<std::uint8_t> bytes;
        onPath(c, path, [&](vqDAQServer& s) {
          byteValue(s, path, bytes, [&] {
            bool isNumber = false;
            try {
              const LogSuspended unlogged(s.commandLog());
              s.getNumber(path, 0);
              isNumber = true;
            } catch (const VQException&) {
              // Neither a number: what it is shows in the message below.
            }
            return py::type_error(isNumber ? path + " is a number node: getDouble, getInt or get_value reads it."
                                           : path + " is no byte or text node: getSample, getDIO or poll read it.");
          });
        });
        return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      },
      py::arg("path"), "The value of the byte or text node at path as bytes (get_value gives a text as str).");
  cls.def(
      "getSample",
      [](Client& c, py::handle p) {
        const std::string path = toPath(p);
        return sampleResult(c.run([&](vqDAQServer& s) { return s.getSample(path); }));
      },
      py::arg("path"),
      "The newest demodulator sample at path (.../demods/N/sample) as a dict: timestamp (ticks), x, y (V),\n"
      "frequency (Hz), phase (rad), bits, trigger, auxin0, auxin1 (V).");
  cls.def(
      "getDIO",
      [](Client& c, py::handle p) {
        const std::string path = toPath(p);
        return dioResult(c.run([&](vqDAQServer& s) { return s.getDioSample(path); }));
      },
      py::arg("path"), "The newest DIO sample at path as a dict: timestamp (ticks), bits.");
  cls.def(
      "getAuxInSample",
      [](Client& c, py::handle p) {
        const std::string path = toPath(p);
        return auxInResult(c.run([&](vqDAQServer& s) { return s.getAuxInSample(path); }));
      },
      py::arg("path"), "The newest auxiliary input sample at path as a dict: timestamp (ticks), ch0, ch1 (V).");
  byPath(
      cls, "getTimeBase", [](vqDAQServer& s, const std::string& p) { return s.getTimeBase(p); },
      "The time base of the device of path: seconds per timestamp tick.");
  cls.def(
      "get", [](Client& c, const py::args& args) { return get(c, args); },
      "get(path): the settings below path as nested dicts (values with their timestamps; a text as str);\n"
      "get(handle, path): a module's parameters below path.");

  // ---- Listings, subscriptions, polls
  cls.def(
      "listNodes", [](Client& c, const py::args& args) { return listNodes(c, args); },
      "listNodes(path, flags=0) or listNodes(handle, path, flags=0): the paths below path in lower case;\n"
      "flags 1 recursive, 2 absolute paths, 4 leaves only, 8 settings only.");
  cls.def(
      "subscribe", [](Client& c, const py::args& args) { subscribe(c, args, true); },
      "subscribe(path): polls deliver the data of path (wildcards allowed); NodeNotFoundError when it names\n"
      "no node. subscribe(handle, path): the module records path.");
  cls.def(
      "unsubscribe",
      [](Client& c, const py::args& args) {
        subscribe(c, args, false);
        c.pollStorage().forget();
      },
      "unsubscribe(path) or unsubscribe(handle, path): ends a subscription.");
  byPath(
      cls, "getAsEvent", [](vqDAQServer& s, const std::string& p) { s.getAsEvent(p); },
      "Asks for the value of path as an event of the next poll or pollEvent.");
  cls.def(
      "poll",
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
          raiseSampleLoss(c, e, std::move(tree));
        }
        PollStorage::dropEmpty(tree);
        py::object result = treeResult(tree);
        c.pollStorage().keep(std::move(tree));
        return result;
      },
      py::arg("duration"), py::arg("timeout"), py::arg("flags") = 1, kPollDoc);
  cls.def(
      "pollEvent",
      [](Client& c, py::handle t) {
        const std::int64_t timeout = checkedTimeout(t);
        const vqNodePtr node = c.runPausing(
            [&](vqDAQServer& s, const PollPause& pause) { return s.pollEvent(timeout, pause); });
        return node ? nodeResult(*node) : py::object(py::none());
      },
      py::arg("timeout"),
      "pollEvent(timeout) -> object: one event of the subscribed nodes, waiting at most timeout ms; None when none\n"
      "came. Ctrl-C (KeyboardInterrupt) ends the wait within 0.1 s.");
  cls.def(
      "update", [](Client& c) { c.run([](vqDAQServer& s) { s.update(); }); },
      "Asks the server to look for devices now.");
  // A sync drops the data received before it: the next poll starts the
  // streams anew, as after an unsubscribe, instead of finding the dropped
  // samples lost.
  cls.def(
      "sync",
      [](Client& c) {
        c.run([](vqDAQServer& s) { s.sync(); });
        c.pollStorage().forget();
      },
      "Returns once every device has taken the settings sent before (setDouble and the like return at once);\n"
      "data received before it is dropped: the next poll holds what the devices sent after it.");
  cls.def(
      "flush",
      [](Client& c) {
        c.run([](vqDAQServer& s) { s.flush(); });
        c.pollStorage().forget();
      },
      "As sync: returns once the devices took the settings, and drops the data received before.");
  cls.def(
      "echoDevice",
      [](Client& c, py::handle d) {
        const std::string device = toText(d);
        c.run([&](vqDAQServer& s) { s.echoDevice(device); });
        c.pollStorage().forget();
      },
      py::arg("device"),
      "Waits for the echo of the device (a serial such as 'dev0'); as sync, drops the data received before.");

  // ---- Devices, logs, real-time programs
  cls.def(
      "connectDevice",
      [](Client& c, py::handle d, py::handle i, py::handle p) {
        const std::string device = toText(d), deviceInterface = toText(i), parameters = toText(p);
        c.run([&](vqDAQServer& s) { s.connectDevice(device, deviceInterface, parameters); });
      },
      py::arg("device"), py::arg("interface"), py::arg("parameters") = "",
      "Connects the device (a serial, 'dev0') the server sees over interface ('1GbE', 'USB', 'PCIe').");
  cls.def(
      "disconnectDevice",
      [](Client& c, py::handle d) {
        const std::string device = toText(d);
        c.run([&](vqDAQServer& s) { s.disconnectDevice(device); });
      },
      py::arg("device"), "Disconnects the device (a serial, 'dev0') from the server.");
  cls.def(
      "logOn",
      [](Client& c, py::handle m, py::handle f, py::handle y) {
        const std::uint32_t mask = toUint32(m), syntax = toUint32(y);
        const std::string file = toText(f);
        c.run([&](vqDAQServer& s) { s.logOn(mask, file, syntax); });
      },
      py::arg("mask"), py::arg("file"), py::arg("syntax") = 0,
      "Writes the calls whose bits mask holds (0xFFFFFFFF: all) into file, in syntax 0 (telnet), 1 (MATLAB) or\n"
      "2 (Python: a script that replays the session against the same server).");
  cls.def(
      "logOff", [](Client& c) { c.run([](vqDAQServer& s) { s.logOff(); }); },
      "Ends the command log and closes its file.");
  cls.def(
      "programRT",
      [](Client& c, py::handle d, py::handle f) {
        const std::string device = toText(d), file = toText(f);
        c.run([&](vqDAQServer& s) { s.programRT(device, file); });
      },
      py::arg("device"), py::arg("file"),
      "Writes the program image in file (a .mem file) into the real-time processor of device.");
  cls.def(
      "setDebugLevel",
      [](Client&, py::handle l) {
        const std::int64_t level = toInt(l);
        startPythonLogging();
        logging::setSeverity(static_cast<int>(std::clamp<std::int64_t>(level, 0, 6)));
      },
      py::arg("level"),
      "setDebugLevel(level): records of the client at severity level (0 trace, 1 info, 2 debug, 3 warning,\n"
      "4 error, 5 fatal, 6 status) and above go to Python's logging, logger 'norvex'; nothing is printed.");
  cls.def(
      "writeDebugLog",
      [](Client& c, py::handle l, py::handle t) {
        const std::int64_t severity = toInt(l);
        const std::string text = toText(t);
        c.run([&](vqDAQServer& s) { s.writeDebugLog(severity, text); });
      },
      py::arg("severity"), py::arg("message"),
      "Writes message to the client's log at severity (0 to 6, as setDebugLevel counts).");

  // ---- Modules
  creator(
      cls, "sweep", [](vqDAQServer& s, std::int64_t t) { return s.sweep(t); },
      "A sweeper (timeout in ms for its polls); returns a vqModule.");
  creator(
      cls, "zoomFFT", [](vqDAQServer& s, std::int64_t t) { return s.zoomFFT(t); },
      "A zoom FFT (timeout in ms for its polls); returns a vqModule.");
  creator(
      cls, "pllAdvisor", [](vqDAQServer& s, std::int64_t t) { return s.pllAdvisor(t); },
      "A PLL advisor (timeout in ms, not used); returns a vqModule. Its pllAdvisor/pmfreq, the frequency of\n"
      "the phase margin, is in Hz; set pllAdvisor/calculate to 1 to advise: progress and finished report the end.");
  creator(
      cls, "pidAdvisor", [](vqDAQServer& s, std::int64_t t) { return s.pidAdvisor(t); },
      "A PID advisor (timeout in ms, not used); returns a vqModule. Its pidAdvisor/pmfreq, the frequency of\n"
      "the phase margin, is in rad/s; set pidAdvisor/calculate to 1 to advise: progress and finished report the end.");
  creator(
      cls, "deviceSettings", [](vqDAQServer& s, std::int64_t n) { return s.deviceSettings(n); },
      "A device settings module (a number, not used); returns a vqModule. Without a path of its own it\n"
      "saves into the user's settings folder, made at the first save.");
  cls.def(
      "record",
      [](Client& c, py::handle b, py::handle t, py::handle f) {
        const double bufferSize = toDouble(b);
        const std::int64_t timeout = toInt(t);
        const std::uint32_t flags = toUint32(f);
        return c.run([&](vqDAQServer& s) { return s.record(bufferSize, timeout, flags); });
      },
      py::arg("buffersize"), py::arg("timeout"), py::arg("flags") = 1,
      "A recorder: buffersize in s (the history it keeps), timeout in ms for its polls, flags 1 fill holes;\n"
      "returns a vqModule. progress counts the triggers taken against trigger/0/count; a window is\n"
      "readable once its duration has been recorded.");
  byHandle(
      cls, "execute", [](vqDAQServer& s, std::uint64_t h) { s.execute(h); },
      "Starts the module's measurement (a sweep, a recording, an advice).");
  byHandle(
      cls, "start", [](vqDAQServer& s, std::uint64_t h) { s.start(h); },
      "Starts the module's thread without a measurement.");
  byHandle(
      cls, "stop", [](vqDAQServer& s, std::uint64_t h) { s.stop(h); }, "Stops the module's thread.");
  byHandle(
      cls, "stopped", [](vqDAQServer& s, std::uint64_t h) { return s.stopped(h); },
      "True when the module's thread has ended.");
  byHandle(
      cls, "trigger", [](vqDAQServer& s, std::uint64_t h) { s.trigger(h); },
      "Triggers the module once (a recorder takes a trigger at the newest sample).");
  byHandle(
      cls, "finish", [](vqDAQServer& s, std::uint64_t h) { s.finish(h); },
      "Ends the module's measurement; returns once it has ended.");
  byHandle(
      cls, "finished", [](vqDAQServer& s, std::uint64_t h) { return s.finished(h); },
      "True when the module's measurement has ended. A running module keeps running when the Python loop\n"
      "waiting for it is interrupted (Ctrl-C): finish or clear ends it.");
  byHandle(
      cls, "progress", [](vqDAQServer& s, std::uint64_t h) { return s.progress(h); },
      "The module's progress, from 0 to 1.");
  byHandle(
      cls, "clear", [](vqDAQServer& s, std::uint64_t h) { s.clear(h); }, "Stops the module and gives its handle up.");
  cls.def(
      "read",
      [](Client& c, py::handle h) {
        const std::uint64_t handle = toHandle(h);
        DAQNodeTree tree;
        c.run([&](vqDAQServer& s) { s.read(handle, tree); });
        return treeResult(tree);
      },
      py::arg("handle"), "The module's new results as nested dicts; each result is handed over once.");
  cls.def(
      "save",
      [](Client& c, py::handle h, py::handle f) {
        const std::uint64_t handle = toHandle(h);
        const std::string name = toText(f);
        c.run([&](vqDAQServer& s) { s.save(handle, name); });
      },
      py::arg("handle"), py::arg("filename"),
      "Saves the module's results into filename (a plain name, in its save folder).");
  cls.def(
      "set", [](Client& c, py::handle h, py::handle p, py::handle v) { moduleSet(c, h, p, v); }, py::arg("handle"),
      py::arg("path"), py::arg("value"),
      "Sets the module parameter path (such as 'sweep/start') to value: a float, an int (a bool as 0 or 1)\n"
      "or a str.");

  // ---- Single-precision bits
  cls.def_static(
      "UINT32toFLOAT",
      [](py::handle b) {
        const std::uint32_t bits = toUint32(b);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return double(value);
      },
      py::arg("bits"), "The single-precision float whose 32 bits are bits.");
  cls.def_static(
      "FLOATtoUINT32",
      [](py::handle v) {
        // Rounds to nearest, ties to even (the default rounding).
        const float single = static_cast<float>(toDouble(v));
        std::uint32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return bits;
      },
      py::arg("value"), "The 32 bits of value as a single-precision float (rounded to nearest).");
}

// The arguments of each method as inspect.signature shows them: CPython reads
// a text signature from the head of a builtin's docstring.
const std::pair<const char*, const char*> kTextSignatures[] = {
    {"__init__", "($self, /, host='127.0.0.1', port=8004, level=5)"},
    {"connect", "($self, /)"},
    {"disconnect", "($self, /)"},
    {"getConnectionAPILevel", "($self, /)"},
    {"version", "()"},
    {"revision", "()"},
    {"setDouble", "($self, /, path, value)"},
    {"setInt", "($self, /, path, value)"},
    {"setByte", "($self, /, path, value)"},
    {"syncSetDouble", "($self, /, path, value)"},
    {"syncSetInt", "($self, /, path, value)"},
    {"getDouble", "($self, /, path)"},
    {"getInt", "($self, /, path)"},
    {"get_value", "($self, /, path)"},
    {"getByte", "($self, /, path)"},
    {"getSample", "($self, /, path)"},
    {"getDIO", "($self, /, path)"},
    {"getAuxInSample", "($self, /, path)"},
    {"getTimeBase", "($self, /, path)"},
    {"get", "($self, /, *args)"},
    {"listNodes", "($self, /, *args)"},
    {"subscribe", "($self, /, *args)"},
    {"unsubscribe", "($self, /, *args)"},
    {"getAsEvent", "($self, /, path)"},
    {"poll", "($self, /, duration, timeout, flags=1)"},
    {"pollEvent", "($self, /, timeout)"},
    {"update", "($self, /)"},
    {"sync", "($self, /)"},
    {"flush", "($self, /)"},
    {"echoDevice", "($self, /, device)"},
    {"connectDevice", "($self, /, device, interface, parameters='')"},
    {"disconnectDevice", "($self, /, device)"},
    {"logOn", "($self, /, mask, file, syntax=0)"},
    {"logOff", "($self, /)"},
    {"programRT", "($self, /, device, file)"},
    {"setDebugLevel", "($self, /, level)"},
    {"writeDebugLog", "($self, /, severity, message)"},
    {"sweep", "($self, /, timeout=1000)"},
    {"zoomFFT", "($self, /, timeout=1000)"},
    {"pllAdvisor", "($self, /, timeout=1000)"},
    {"pidAdvisor", "($self, /, timeout=1000)"},
    {"deviceSettings", "($self, /, timeout=1000)"},
    {"record", "($self, /, buffersize, timeout, flags=1)"},
    {"execute", "($self, /, handle)"},
    {"start", "($self, /, handle)"},
    {"stop", "($self, /, handle)"},
    {"stopped", "($self, /, handle)"},
    {"trigger", "($self, /, handle)"},
    {"finish", "($self, /, handle)"},
    {"finished", "($self, /, handle)"},
    {"progress", "($self, /, handle)"},
    {"clear", "($self, /, handle)"},
    {"read", "($self, /, handle)"},
    {"save", "($self, /, handle, filename)"},
    {"set", "($self, /, handle, path, value)"},
    {"UINT32toFLOAT", "(bits)"},
    {"FLOATtoUINT32", "(value)"},
};

// Puts the text signature before each method's docstring (pybind11 leaves its
// own signature out, see the module's options).
void addTextSignatures(const py::class_<Client>& cls) {
  auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
  for (const auto& entry : kTextSignatures) {
    PyObject* method = PyDict_GetItemString(type->tp_dict, entry.first);
    if (method == nullptr) throw std::logic_error(std::string("No method ") + entry.first + " to describe.");
    if (PyInstanceMethod_Check(method)) method = PyInstanceMethod_GET_FUNCTION(method);
    if (Py_IS_TYPE(method, &PyStaticMethod_Type)) method = py::handle(method).attr("__func__").ptr();
    if (!PyCFunction_Check(method)) continue;
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(method)->m_ml;
    const std::string doc = std::string(entry.first) + entry.second + "\n--\n\n" +
                            (def->ml_doc != nullptr ? def->ml_doc : "");
    // The method definition lives as long as the module: so does its text.
    def->ml_doc = strdup(doc.c_str());  // NOLINT(cppcoreguidelines-owning-memory)
  }
}

void raise(const std::exception& e) {
  const std::uint64_t code = apiResultCode(e);
  const char* what = e.what();
  py::object message = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(what, static_cast<Py_ssize_t>(std::strlen(what)), "replace"));
  // A value the client core refuses (a negative count) is the caller's mistake.
  if (dynamic_cast<const VQOutOfRangeException*>(&e) != nullptr) {
    PyErr_SetObject(PyExc_ValueError, message.ptr());
    return;
  }
  py::object error = py::reinterpret_borrow<py::object>(makeError)(message, py::int_(code));
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

}  // namespace

}  // namespace python
}  // namespace norvex

PYBIND11_MODULE(_vqPython, m) {
  using namespace norvex::python;
  m.doc() = "The client object of the data server (see norvex.vqPython).";
  // vqAPIError(message, code): code is the C API result code; _make picks the
  // subclass the code names.
  py::module_ errors = py::module_::import("norvex._errors");
  makeError = errors.attr("_make").ptr();
  Py_INCREF(makeError);
  makeSampleLoss = errors.attr("_sample_loss").ptr();
  Py_INCREF(makeSampleLoss);
  m.attr("vqAPIError") = errors.attr("vqAPIError");
  // pybind11 takes translators as plain functions of a std::exception_ptr.
  py::register_exception_translator([](std::exception_ptr p) {  // NOLINT(performance-unnecessary-value-param)
    if (!p) return;
    try {
      std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
      throw;
    } catch (const py::builtin_exception&) {
      throw;
    } catch (const std::exception& e) {
      raise(e);
    }
  });
  // The docstrings carry text signatures instead (addTextSignatures).
  py::options options;
  options.disable_function_signatures();
  bindClient(m);
  addTextSignatures(py::reinterpret_borrow<py::class_<Client>>(m.attr("vqDAQServer")));
}
