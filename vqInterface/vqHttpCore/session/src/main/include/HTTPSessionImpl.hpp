#pragma once
// The inside of a browser session (see WebSession.hpp). Members are built in
// declaration order and destroyed in reverse: the page root first, the
// connection last.

#include "ConnectionTurn.hpp"
#include "DAQConnection.hpp"
#include "DAQNode.hpp"
#include "Device.hpp"
#include "DeviceLossCheck.hpp"
#include "HTMLIdMap.hpp"
#include "HTTPSession.hpp"
#include "Localization.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "SaveTrouble.hpp"
#include "SessionContext.hpp"
#include "SessionReturns.hpp"
#include "SessionStatistics.hpp"
#include "SignalProperties.hpp"
#include "StreamingHandOver.hpp"
#include "VQBaseImpl.hpp"
#include "WebServerProperties.hpp"
#include "WebUIConfig.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {

class HTMLObjectRoot;
class SaveEngine;

namespace impl {

class HTTPSessionImpl : public VQBaseImpl, private HandOverTarget {
public:
  HTTPSessionImpl(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                  const std::string& number);
  ~HTTPSessionImpl() override;

  void pre() override;
  void run() override;
  void stop() override;

  // The operations of the facade; each takes the session mutex.
  void init(std::stringstream& page);
  // `role`: the commands' (see HTTPSession).
  void pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands,
                Role role = Role::full);
  void linkSVG(const std::string& target, Role role = Role::full);
  void setRole(Role role);
  // The file behind a page object: `uri` is "/download?" + a query naming
  // the object (`id`) and the kind (`action` "savefigure" for the picture,
  // anything else for the data). Nothing without a '?'; an unknown id or a
  // malformed query throws the registry's or the parser's error.
  void download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& uri, bool logged);
  // Stores a settings file, hands an installer to the updater or refuses
  // the file; the messages go to the page's message dialog.
  void upload(const std::string& fileName, const std::string& contentType, const UploadedFile& data,
              std::ostream& messages);
  void updateStatistics(std::int64_t requestTime);
  // Without the mutex: true when the last poll found nothing new and
  // nothing has changed since (see quiet_i); the poll is then counted.
  bool answerEmptyPoll(std::int64_t requestTime);
  // The last session's settings file, before the session is deleted.
  void autoSaveSettings();
  std::string apiLogFile();

  // The device serial the user's "APIconfig.cfg" names, lower case; empty
  // when there is no such file. Throws when no user folder is known.
  static std::string readApiConfigDevice();

  // The longest wait for a quiet data server, in ns; tests lengthen it.
  void setDataWait(std::chrono::nanoseconds wait) { dataWait_i = wait.count(); }
  ConnectionTurn& turn() { return turn_i; }

  const std::string& sessionFolder() const { return sessionFolder_i; }
  HTMLObjectRoot& root() const { return *root_i; }
  SessionContext& context() { return context_i; }
  HTMLPathSubscription& paths() { return paths_i; }
  DAQConnection& connection() { return connection_i; }
  DAQNodeTree& pollTree() { return pollTree_i; }
  StreamingHandOver& handOver() { return handOver_i; }

private:
  // HandOverTarget
  void startEngine() override;
  void setSignals(const std::vector<std::string>& paths) override;
  void queueData(DAQNodeTree& session, const StreamingTransitions_t& transitions, DAQNodeTree& recycler) override;
  void releaseFreedMemory() override;
  void publishStatus() override;

  void buildPollResponse(std::stringstream& reply, BinaryResponse_t& blocks);
  // The session mutex for a request; the connection's turn is taken at its
  // first call of the data server (see the constructor).
  std::unique_lock<std::mutex> lockSession();
  // The run step up to the poll of the data server, mutex held.
  void stepBeforePoll(std::int64_t now);
  // Lets the mutex go while the data server is quiet, at most the data
  // wait; returns with the mutex held again.
  void waitForServer(std::unique_lock<std::mutex>& lock);
  // Reads what the data server sent into the polled tree, mutex held, and
  // tells the page's listeners when something came.
  void takeArrived();
  // Whether what the poll wrote after `start` is the empty poll reply.
  static bool repliedNothing(std::stringstream& reply, std::streampos start);
  // After a poll without commands that answered nothing new
  // (`repliedNothing`, `blocks` new blocks) and began at `triggers` triggers,
  // mutex held: whether the next empty poll may be answered without the
  // session, and until when.
  void noteQuiet(bool repliedNothing, std::size_t blocks, std::uint64_t triggers);

  WebServerProperties props_i;
  std::string number_i;
  DAQConnection connection_i;
  std::string sessionFolder_i;
  ModuleContainer modules_i;
  HTMLIdMap ids_i;
  HTMLPathSubscription paths_i;
  StreamingSettings streaming_i;
  std::mutex sessionMutex_i;
  DAQNodeTree pollTree_i;
  std::shared_ptr<SaveEngine> saveEngine_i;
  // The save engine's trouble as the page was last told of it.
  SaveTrouble shownTrouble_i;
  DelayedCommands delayedCommands_i;
  Device device_i;
  WebUIConfig config_i;
  // Shared by the sessions of the web server (see SignalProperties::shared).
  std::shared_ptr<SignalProperties> signalProps_i;
  UIStyle display_i;
  LocalizationMap_t localization_i;
  SessionStatistics statistics_i;
  SessionContext context_i;
  StreamingHandOver handOver_i;
  std::shared_ptr<HTMLObjectRoot> root_i;
  // Set once the initial page went out: from then on every command comes
  // from the page, which cannot know the session's token before.
  bool pageServed_i = false;
  // Only the session thread uses the connection without the mutex, and
  // only while it waits here; every other call of the connection claims it.
  ConnectionTurn turn_i;
  std::atomic<std::int64_t> dataWait_i;
  // Requests waiting for the session mutex (see takeArrived).
  std::atomic<int> requestsWaiting_i{0};
  // The change snapshot an empty poll is answered from on the connection's
  // thread. Set by a poll that found nothing new, nothing pending and no
  // module or recording that changes what a poll reads on its own thread;
  // cleared by whoever takes the mutex and by the session thread when data
  // came. Valid until quietUntil_i (steady ns: the statistics' next step, or
  // soon, so that what depends on time alone still shows), and while no
  // other thread triggered a path (quietTriggers_i).
  std::atomic<bool> quiet_i{false};
  std::atomic<std::int64_t> quietUntil_i{0};
  std::atomic<std::uint64_t> quietTriggers_i{0};
  // The data server's and the device's going and coming back.
  SessionReturns returns_i;
  // Whether the data server still has the session's device.
  DeviceLossCheck deviceCheck_i;
};

}  // namespace impl
}  // namespace norvex
