// The commands of the MATLAB extension: argument counts, conversions, one
// operation of the client object and its result as a MATLAB array.

#include "vqDAQMain.hpp"

#include "DAQServer.hpp"
#include "MatlabArgs.hpp"
#include "MatlabBuild.hpp"
#include "MatlabInterface.hpp"
#include "SampleLoss.hpp"
#include "ThreadPriority.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace matlab {

namespace {

// The gateway's state while the extension stays loaded.
bool serverStarted = false;
std::unique_ptr<vqDAQServer> server;
const char* const version = __DATE__;

GatewayError lastError;

// The data server dropped the connection (it was restarted, or went away):
// seen by a call that failed so. The next call makes a new connection to
// the same server, as a module's comes back.
bool connectionLost = false;
// How long "connected" waits for a server that does not answer.
constexpr std::chrono::milliseconds kAnswerBound{2000};
// The new connection's subscriptions wait for the server to have their
// devices again.
bool resubscribing = false;
std::string serverAddress;

// Where each stream (demodulator, aux-input and DIO samples) of the previous
// poll ended. Every poll builds a fresh tree; its nodes go on from there, so
// that samples the device lost between two polls are filled and flagged as
// those inside one poll are.
class StreamEnds {
public:
  // A node for each kept stream, continuing it. An aligned poll starts anew.
  void prepare(vqDAQServer& server, DAQNodeTree& tree, std::uint64_t flags) {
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
      node->fillHoles((flags & pollflag::fillHoles) != 0);
      node->throwIfSampleLoss((flags & pollflag::throwOnSampleLoss) != 0);
      streamHeader(*node)->follow(end.second.header);
      tree.emplace(end.first, std::move(node));
    }
  }

  // After the poll: a prepared node it brought nothing for leaves the result
  // (its stream's end stays kept); every stream's new end is kept.
  void keep(DAQNodeTree& tree) {
    std::map<std::string, End> ends;
    for (auto i = tree.begin(); i != tree.end();) {
      const ContinousTime* header = streamHeader(*i->second);
      if (header == nullptr || i->second->size() != 1) {
        ++i;
        continue;
      }
      if (!i->second->emptyChunks()) {
        ends.emplace(i->first, End{i->second->copyEmpty(), *header});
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

  // An unsubscribed stream, a failed poll, a connection made anew or a sync
  // (flush, echo), which drops what was received before it, leaves no
  // position a later poll could go on from.
  void forget() {
    ends_i.clear();
    raised_i.clear();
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
  struct End {
    vqNodePtr kind;  // a node of the stream's kind
    ContinousTime header;
  };
  std::map<std::string, End> ends_i;
  DAQNodeTree raised_i;
};

StreamEnds streamEnds;

[[noreturn]] void fail(const char* message) { VQ_THROW(VQException(message)); }

// One call: its arguments, numbered as MATLAB counts them (0 is the command).
struct Call {
  int nrhs;
  const mxArray** prhs;
  vqDAQServer& server;

  const mxArray* arg(int i) const { return prhs[i]; }
  bool has(int i) const { return nrhs > i; }
  void needs(int count) const {
    if (nrhs < count) fail("At least three arguments are needed.");
  }
  bool handleForm() const { return mxGetClassID(prhs[1]) == mxUINT64_CLASS; }
  std::uint32_t optionalUint32(int i, std::uint32_t fallback) const { return has(i) ? toUint32(prhs[i]) : fallback; }
};

using Command = std::function<mxArray*(const Call&)>;

mxArray* none() { return nullptr; }

mxArray* treeResult(const DAQNodeTree& tree) { return Interface(tree).array(); }

// The client splits an empty listing into one empty piece; MATLAB users get
// an empty list.
mxArray* listResult(std::vector<std::string> paths) {
  if (paths.size() == 1 && paths.front().empty()) paths.clear();
  mxArray* cell = mxCreateCellMatrix(1, static_cast<mwSize>(paths.size()));
  for (std::size_t i = 0; i < paths.size(); ++i) mxSetCell(cell, static_cast<mwIndex>(i), detail::text(paths[i]));
  return cell;
}

mxArray* sampleResult(const vqDemodSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "x", "y", "frequency", "phase", "bits", "trigger", "auxin0", "auxin1"});
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar(s.x) << scalar(s.y) << scalar(s.frequency)
                          << scalar(s.phase) << scalar<std::uint32_t>(s.bits) << scalar<std::uint32_t>(s.trigger)
                          << scalar(s.auxin0) << scalar(s.auxin1);
  return result;
}

mxArray* dioResult(const vqDioSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "bits"});
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar<std::uint32_t>(s.bits);
  return result;
}

mxArray* auxInResult(const vqAuxInSample& s) {
  using namespace detail;
  mxArray* result = structOf(1, {"timestamp", "ch0", "ch1"});
  StructFields(result, 0) << scalar<std::uint64_t>(s.timestamp) << scalar(s.ch0) << scalar(s.ch1);
  return result;
}

// Commands that take nothing but the command word.
const std::map<std::string, Command>& bareCommands() {
  static const std::map<std::string, Command> table = {
      {"logOff",
       [](const Call& c) {
         c.server.logOff();
         return none();
       }},
      {"getConnectionAPILevel",
       [](const Call& c) { return Interface(std::uint64_t(c.server.getConnectionAPILevel())).array(); }},
      {"update",
       [](const Call& c) {
         c.server.update();
         return none();
       }},
      {"flush",
       [](const Call& c) {
         c.server.flush();
         // What was received before it is dropped: the streams start anew.
         streamEnds.forget();
         return none();
       }},
      {"sync",
       [](const Call& c) {
         c.server.sync();
         // What was received before it is dropped: the streams start anew.
         streamEnds.forget();
         return none();
       }},
      {"version", [](const Call&) { return detail::text(vqDAQServer::version()); }},
      {"revision", [](const Call&) { return Interface(std::int64_t(vqDAQServer::revision())).array(); }},
  };
  return table;
}

mxArray* setCommand(const Call& c) {
  if (c.nrhs == 2) return none();
  if (c.nrhs != 4) fail("Illegal number of arguments.");
  const std::uint64_t handle = toHandle(c.arg(1));
  const std::string path = toPath(c.arg(2));
  const mxArray* value = c.arg(3);
  switch (mxGetClassID(value)) {
    case mxDOUBLE_CLASS: c.server.set(handle, path, toDouble(value)); break;
    case mxINT64_CLASS: c.server.set(handle, path, toInt(value)); break;
    case mxCHAR_CLASS: c.server.set(handle, path, toString(value, 1000)); break;
    default: fail("Not supported data type for set command.");
  }
  return none();
}

mxArray* listNodesCommand(const Call& c) {
  std::vector<std::string> paths;
  if (c.handleForm()) {
    c.needs(3);
    const std::uint64_t handle = toHandle(c.arg(1));
    const std::string path = toPath(c.arg(2));
    c.server.listNodes(handle, path, c.optionalUint32(3, 0), paths);
  } else {
    const std::string path = toPath(c.arg(1));
    c.server.listNodes(path, c.optionalUint32(2, 0), paths);
  }
  return listResult(paths);
}

mxArray* subscribeCommand(const Call& c, bool on) {
  if (!on) streamEnds.forget();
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

mxArray* getCommand(const Call& c) {
  DAQNodeTree tree;
  if (c.handleForm()) {
    c.needs(3);
    const std::uint64_t handle = toHandle(c.arg(1));
    c.server.get(handle, toPath(c.arg(2)), tree);
  } else {
    c.server.get(toPath(c.arg(1)), tree, 8);
  }
  return treeResult(tree);
}

mxArray* handleResult(std::uint64_t handle) { return Interface(handle).array(); }

// The nodes of a device: their values read and set one at a time, their
// listing and time base.
const std::map<std::string, Command>& nodeCommands() {
  static const std::map<std::string, Command> table = {
      {"listNodes", listNodesCommand},
      {"getTimeBase", [](const Call& c) { return Interface(c.server.getTimeBase(toPath(c.arg(1)))).array(); }},
      {"getSample", [](const Call& c) { return sampleResult(c.server.getSample(toPath(c.arg(1)))); }},
      {"getDIO", [](const Call& c) { return dioResult(c.server.getDioSample(toPath(c.arg(1)))); }},
      {"getAuxInSample", [](const Call& c) { return auxInResult(c.server.getAuxInSample(toPath(c.arg(1)))); }},
      {"getDouble", [](const Call& c) { return Interface(c.server.getDouble(toPath(c.arg(1)))).array(); }},
      {"getInt",
       [](const Call& c) {
         // A double node's fraction is no integer: it is refused, not cut.
         const std::string path = toPath(c.arg(1));
         return Interface(wholeValue(path, c.server.getNumber(path, logcode::getInt))).array();
       }},
      {"getByte",
       [](const Call& c) {
         std::vector<std::uint8_t> bytes;
         c.server.getByte(toPath(c.arg(1)), bytes);
         return detail::text(std::string(bytes.begin(), bytes.end()));
       }},
      {"setDouble",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.setDouble(path, toDouble(c.arg(2)));
         return none();
       }},
      {"syncSetDouble",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.syncSetDouble(path, toDouble(c.arg(2)));
         return none();
       }},
      {"setInt",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.setInt(path, toInt(c.arg(2)));
         return none();
       }},
      {"syncSetInt",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         c.server.syncSetInt(path, toInt(c.arg(2)));
         return none();
       }},
      {"setByte",
       [](const Call& c) {
         c.needs(3);
         const std::string path = toPath(c.arg(1));
         const std::uint8_t* bytes = toByte(c.arg(2));
         c.server.setByte(path, bytes, mxGetN(c.arg(2)));
         return none();
       }},
  };
  return table;
}

// The modules: made, run, read and saved by handle; "set" and "get" take a
// module's handle ("get" a node's path too).
const std::map<std::string, Command>& moduleCommands() {
  static const std::map<std::string, Command> table = {
      {"execute",
       [](const Call& c) {
         c.server.execute(toHandle(c.arg(1)));
         return none();
       }},
      {"trigger",
       [](const Call& c) {
         c.server.trigger(toHandle(c.arg(1)));
         return none();
       }},
      {"finish",
       [](const Call& c) {
         c.server.finish(toHandle(c.arg(1)));
         return none();
       }},
      {"progress", [](const Call& c) { return Interface(c.server.progress(toHandle(c.arg(1)))).array(); }},
      {"read",
       [](const Call& c) {
         DAQNodeTree tree;
         c.server.read(toHandle(c.arg(1)), tree);
         return treeResult(tree);
       }},
      {"finished", [](const Call& c) { return mxCreateLogicalScalar(c.server.finished(toHandle(c.arg(1)))); }},
      {"clear",
       [](const Call& c) {
         c.server.clear(toHandle(c.arg(1)));
         return none();
       }},
      {"save",
       [](const Call& c) {
         c.needs(3);
         const std::uint64_t handle = toHandle(c.arg(1));
         c.server.save(handle, toPath(c.arg(2)));
         return none();
       }},
      {"get", getCommand},
      {"set", setCommand},
      {"record",
       [](const Call& c) {
         c.needs(3);
         const double duration = toDouble(c.arg(1));
         const std::int64_t timeout = toInt(c.arg(2));
         return handleResult(c.server.record(duration, timeout, c.optionalUint32(3, 1)));
       }},
      {"sweep", [](const Call& c) { return handleResult(c.server.sweep(toInt(c.arg(1)))); }},
      {"zoomFFT", [](const Call& c) { return handleResult(c.server.zoomFFT(toInt(c.arg(1)))); }},
      {"pllAdvisor", [](const Call& c) { return handleResult(c.server.pllAdvisor(toInt(c.arg(1)))); }},
      {"pidAdvisor", [](const Call& c) { return handleResult(c.server.pidAdvisor(toInt(c.arg(1)))); }},
      {"deviceSettings", [](const Call& c) { return handleResult(c.server.deviceSettings(toInt(c.arg(1)))); }},
  };
  return table;
}

// What a poll returns: subscriptions, the poll itself and values asked for
// as events.
const std::map<std::string, Command>& streamCommands() {
  static const std::map<std::string, Command> table = {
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

// The session with the data server and its devices: the log, device
// connects and programs, the syncs that drop what was received before them,
// the number conversions.
const std::map<std::string, Command>& sessionCommands() {
  static const std::map<std::string, Command> table = {
      {"setDebugLevel",
       [](const Call& c) {
         c.server.setDebugLevel(toInt(c.arg(1)));
         return none();
       }},
      {"writeDebugLog",
       [](const Call& c) {
         c.needs(3);
         const std::int64_t severity = toInt(c.arg(1));
         c.server.writeDebugLog(severity, toString(c.arg(2), 1000));
         return none();
       }},
      {"echoDevice",
       [](const Call& c) {
         c.server.echoDevice(toPath(c.arg(1)));
         // As a sync, it drops what was received before it.
         streamEnds.forget();
         return none();
       }},
      {"connectDevice",
       [](const Call& c) {
         c.needs(3);
         const std::string device = toString(c.arg(1), 65535);
         const std::string deviceInterface = toString(c.arg(2), 65535);
         const std::string parameters = c.has(3) ? toString(c.arg(3), 65535) : std::string();
         c.server.connectDevice(device, deviceInterface, parameters);
         streamEnds.forget();
         return none();
       }},
      {"disconnectDevice",
       [](const Call& c) {
         c.server.disconnectDevice(toString(c.arg(1), 65535));
         streamEnds.forget();
         return none();
       }},
      {"logOn",
       [](const Call& c) {
         c.needs(3);
         const std::uint32_t mask = toUint32(c.arg(1));
         const std::string file = toString(c.arg(2), 256);
         c.server.logOn(mask, file, c.optionalUint32(3, 0));
         return none();
       }},
      {"programRT",
       [](const Call& c) {
         c.needs(3);
         const std::string device = toString(c.arg(1), 256);
         c.server.programRT(device, toString(c.arg(2), 256));
         return none();
       }},
      {"UINT32toFLOAT", [](const Call& c) { return Interface(uint32ToFloat(toUint32(c.arg(1)))).array(); }},
      {"FLOATtoUINT32", [](const Call& c) { return Interface(floatToUint32(toDouble(c.arg(1)))).array(); }},
  };
  return table;
}

// Commands with at least one argument after the command word: the groups
// above, whose names are distinct.
const std::map<std::string, Command>& commands() {
  static const std::map<std::string, Command> all = [] {
    std::map<std::string, Command> merged;
    for (const auto* group : {&nodeCommands(), &moduleCommands(), &streamCommands(), &sessionCommands()}) {
      merged.insert(group->begin(), group->end());
    }
    return merged;
  }();
  return all;
}

bool isConnectionLost(const std::exception& e) { return apiResultCode(e) == VQ_RESULT_CONNECTION; }

// After the server dropped the connection: a new one, with the old one's
// subscriptions. False when the server does not answer yet.
bool reconnect() {
  try {
    server->reconnect();
  } catch (const VQException& e) {
    VQLOG(warning) << "vqDAQ: the data server at " << serverAddress << " does not answer yet: " << e.what();
    return false;
  }
  connectionLost = false;
  resubscribing = true;
  // The streams subscribed again go on from where they stood: their next
  // poll marks the samples the outage lost.
  return true;
}

void resubscribeWhenThere() {
  try {
    resubscribing = !server->resubscribeWhenThere();
  } catch (const VQException& e) {
    VQLOG(warning) << "vqDAQ: subscribing again at " << serverAddress << " failed: " << e.what();
  }
}

// Whether the connection still reaches the server: a listing of the root.
bool connectionAlive() {
  if (connectionLost) return false;
  try {
    // The user's command log shows what the user did.
    const LogSuspended unlogged(server->commandLog());
    std::vector<std::string> paths;
    server->listNodes("/", 0, paths);
  } catch (const std::exception& e) {
    if (isConnectionLost(e)) connectionLost = true;
    return !connectionLost;
  }
  return true;
}

mxArray* run(const Command& command, const Call& call) {
  if (connectionLost) reconnect();
  if (resubscribing && !connectionLost) resubscribeWhenThere();
  try {
    return command(call);
  } catch (const std::exception& e) {
    if (apiResultCode(e) == VQ_RESULT_TIMEOUT) {
      VQ_THROW(VQAPIException::withStatus(VQ_RESULT_TIMEOUT, std::string(e.what()) + " The data server at " +
                                                                 serverAddress +
                                                                 " does not answer; vqDAQ('connected') tells when it "
                                                                 "answers."));
    }
    if (!isConnectionLost(e)) throw;
    connectionLost = true;
    // The server was restarted: the call goes to the new connection.
    if (reconnect()) {
      resubscribeWhenThere();
      return command(call);
    }
    VQ_THROW(VQAPIException::withStatus(VQ_RESULT_CONNECTION,
                                        std::string(e.what()) + " The data server at " + serverAddress +
                                            " does not answer; the next call connects again (its subscriptions "
                                            "with it), and vqDAQ('connected') tells when it answers."));
  }
}

// "connect": the first connection only; a later one is ignored, arguments
// and all, but for one after the server dropped the connection, which makes
// a new one to the same server.
void connect(int nrhs, const mxArray* prhs[]) {
  if (serverStarted) {
    if (!connectionAlive() && !reconnect()) {
      fail("The data server does not answer; vqDAQ('connect') connects again once it does.");
    }
    return;
  }
  std::string host = "127.0.0.1";
  std::uint32_t port = 8005;
  std::int32_t level = 1;
  if (nrhs >= 2) host = toString(prhs[1], 256);
  if (nrhs >= 3) {
    const double value = toDouble(prhs[2]);
    // Cutting a port to its low 16 bits would connect somewhere else.
    if (!(value >= 0 && value < 65536)) fail("Port must be a number from 0 to 65535.");
    port = static_cast<std::uint32_t>(value);
  }
  if (nrhs >= 4) level = static_cast<std::int32_t>(toInt(prhs[3]));
  mexPrintf("vqDAQ version %s accessing server %s %u.\n", version, host.c_str(), port);
  server = std::make_unique<vqDAQServer>(host, port, static_cast<VQAPIVersion_enum>(level));
  serverAddress = host + ":" + std::to_string(port);
  connectionLost = false;
  resubscribing = false;
  streamEnds.forget();
  try {
    setPriorityOfCurrentThread(ThreadPriority::high);
  } catch (const VQException&) {
    mexPrintf("Warning: Failed to increase thread priority of vqDAQ.\n");
  }
  serverStarted = true;
}

mxArray* dispatch(int nlhs, int nrhs, const mxArray* prhs[]) {
  if (!serverStarted) mexAtExit(atExit);
  if (nrhs < 1) fail("At least one argument is needed.");
  if (nlhs > 1) fail("At maximum one argument is returned.");
  if (!mxIsChar(prhs[0]) || mxGetM(prhs[0]) != 1) fail("First argument has to be a string.");
  char word[40];
  if (mxGetString(prhs[0], word, sizeof word) != 0) fail("Command string too long.");
  const std::string command = word;

  // Also false once the server has dropped the connection, and within the
  // bound while it does not answer.
  if (command == "connected") {
    return mxCreateLogicalScalar(serverStarted && server && !connectionLost && server->greets(kAnswerBound) &&
                                 connectionAlive());
  }
  if (command == "connect") {
    connect(nrhs, prhs);
    return nullptr;
  }
  if (!serverStarted || !server) fail("Server not connected. Use 'vqDAQ('''connect''', ...) first.");
  const Call call{nrhs, prhs, *server};
  const auto bare = bareCommands().find(command);
  if (bare != bareCommands().end()) return run(bare->second, call);
  if (nrhs == 1) fail("At least two arguments are needed.");
  const auto found = commands().find(command);
  if (found == commands().end()) VQ_THROW(VQException("Unknown command '" + command + "'."));
  return run(found->second, call);
}

// Every error carries a result code in its identifier, so that a user's
// catch can tell one from another: never none, never 0.
void keep(std::uint64_t code, const char* message) {
  std::snprintf(lastError.identifier, sizeof lastError.identifier, "vqAPI:error_%llu",
                static_cast<unsigned long long>(code));
  std::snprintf(lastError.message, sizeof lastError.message, "%s", message);
}

}  // namespace

const GatewayError* vqDAQMain(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) noexcept {
  try {
    mxArray* result = dispatch(nlhs, nrhs, prhs);
    if (result != nullptr) plhs[0] = result;
    return nullptr;
  } catch (const std::exception& e) {
    keep(apiResultCode(e), e.what());
  } catch (...) {
    keep(VQException::kGeneral, "Unhandled error occured in vqDAQ.\n");
  }
  return &lastError;
}

void atExit() {
  // The host is unloading the extension or ending: nothing may reach it from
  // here, and its console shows the farewell only where the debug level asks.
  try {
    // Stops the modules, waits for their threads and disconnects.
    server.reset();
  } catch (...) {
  }
  streamEnds.forget();
  serverStarted = false;
  try {
    VQLOG(debug) << "vqDAQ: AtExit called";
  } catch (...) {
  }
}

}  // namespace matlab
}  // namespace norvex
