// The dispatcher of the MATLAB extension: the connection to the data server
// and its comeback, a command word found in the tables of commands by
// concern (NodeCommands, ModuleCommands, PollCommands, SessionCommands) and
// run, and its failure kept for the entry point.

#include "vqDAQMain.hpp"

#include "DAQServer.hpp"
#include "GatewayCall.hpp"
#include "MatlabArgs.hpp"
#include "ModuleCommands.hpp"
#include "NodeCommands.hpp"
#include "PollCommands.hpp"
#include "SessionCommands.hpp"
#include "StreamEnds.hpp"
#include "ThreadPriority.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace matlab {

namespace {

using namespace impl;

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

// Commands with at least one argument after the command word: the groups
// by concern, whose names are distinct.
const CommandTable& commands() {
  static const CommandTable all = [] {
    CommandTable merged;
    for (const auto* group : {&nodeCommands(), &moduleCommands(), &pollCommands(), &sessionCommands()}) {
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
  server->whenReceivedDropped([] { streamEnds.forget(); });
  serverAddress = host + ":" + std::to_string(port);
  connectionLost = false;
  resubscribing = false;
  // After `clear vqDAQ` of a dropped connection to the same server the
  // streams subscribed again go on where they stood.
  streamEnds.adopt(serverAddress);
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
  // A connection the server ended is a dropped one also when no call has
  // met the end yet (clear vqDAQ right after a restart), also where its
  // close waits behind data the polls left unread.
  bool dropped = connectionLost;
  try {
    if (server && !dropped) dropped = server->endedReadingAhead();
    // Stops the modules, waits for their threads and disconnects.
    server.reset();
  } catch (...) {
  }
  if (serverStarted && dropped) {
    streamEnds.leave(serverAddress);
  } else {
    streamEnds.forget();
  }
  serverStarted = false;
  try {
    VQLOG(debug) << "vqDAQ: AtExit called";
  } catch (...) {
  }
}

}  // namespace matlab
}  // namespace norvex
