#pragma once
// The client core's link to one data server: a C API connection whose result
// codes become exceptions, whose calls go to an optional command log, and
// whose polled events become typed nodes of a DAQNodeTree. The client object,
// every module and the web server each own one; a connection takes no lock
// and is used by one thread at a time. It is a facade: the command log, the
// subscriptions kept for a reconnection, the time bases and the watched gets
// are classes of their own (ConnectionLog, KeptSubscriptions, TimeBases,
// AnswerWatches, StreamRestarts), and so are the tagged requests
// (TaggedRequests).

#include "AsyncRequests.hpp"
#include "DAQNode.hpp"
#include "FreshFile.hpp"
#include "LogCommand.hpp"
#include "NodePropertyManager.hpp"
#include "TimeTracker.hpp"
#include "vqAPI.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// The command codes of the command log, one bit per logged operation.
namespace logcode {
constexpr std::uint32_t setDouble = 1;
constexpr std::uint32_t setInt = 2;
constexpr std::uint32_t setByte = 4;
constexpr std::uint32_t syncSetDouble = 16;
constexpr std::uint32_t syncSetInt = 32;
constexpr std::uint32_t syncSetByte = 64;
constexpr std::uint32_t getDouble = 256;
constexpr std::uint32_t getInt = 512;
constexpr std::uint32_t getByte = 1024;
constexpr std::uint32_t getSample = 4096;
constexpr std::uint32_t getDioSample = 8192;
constexpr std::uint32_t getAuxInSample = 0x4000;
constexpr std::uint32_t listNodes = 0x10000;
constexpr std::uint32_t subscribe = 0x20000;
constexpr std::uint32_t unsubscribe = 0x40000;
constexpr std::uint32_t getAsEvent = 0x80000;
constexpr std::uint32_t update = 0x100000;
constexpr std::uint32_t pollEvent = 0x200000;
constexpr std::uint32_t poll = 0x400000;
constexpr std::uint32_t connectDevice = 0x800000;
constexpr std::uint32_t disconnectDevice = 0x1000000;
constexpr std::uint32_t sync = 0x2000000;
constexpr std::uint32_t echoDevice = 0x4000000;
}  // namespace logcode

// Flag bits of DAQConnection::poll.
namespace pollflag {
constexpr std::uint64_t fillHoles = 1;
constexpr std::uint64_t align = 2;
constexpr std::uint64_t throwOnSampleLoss = 4;
}  // namespace pollflag

// Switches the loss check of `node`'s chunks as a poll's `flags` ask: the
// holes of its streams filled, a loss raised. Every poll that makes or
// carries a stream's node on sets it here.
void applyLossFlags(vqNode& node, std::uint64_t flags);

// Called between the waits of a poll or an event poll, at most kPollSlice
// apart: lets an owner that shares the client object with other threads hand
// it over, or end the wait by throwing (what the poll took stays in its tree).
using PollPause = std::function<void()>;
constexpr std::chrono::milliseconds kPollSlice(50);
// The whole milliseconds left until `end`, at most one slice; at least 1
// while any time is left, so that a sliced wait never spins.
std::uint32_t pollSliceUntil(std::chrono::steady_clock::time_point end);

// An empty node of the kind that holds events of `valueType`, with the
// timestamped flag of that kind; VQException "Unknown event type." for a type
// no kind holds.
vqNodePtr createNodeForValueType(std::uint32_t valueType);

// What became of a get whose answer is watched (DAQConnection::watchedGetAsEvent).
enum class WatchedAnswer_enum {
  // Its reply is still out.
  awaited,
  // It was answered: the path's value that came last before the reply,
  // which is the answer, is in the polled data.
  value,
  // It came back without a value of the path (refused, failed, expired, the
  // connection closed): what the polled data holds predates the get.
  none
};

class AnswerWatches;
class ConnectionLog;
class KeptSubscriptions;
class StreamRestarts;
class TaggedRequests;
class TimeBases;

class DAQConnection : public NodePropertyManager {
public:
  // Makes no C API call but the allocation of the event buffer.
  DAQConnection(const std::string& host, unsigned int port, VQAPIVersion_enum level);
  // Disconnects; a failure to release the C API record is logged, never thrown.
  virtual ~DAQConnection();
  DAQConnection(const DAQConnection&) = delete;
  DAQConnection& operator=(const DAQConnection&) = delete;

  // ---- Life
  // Makes the C API record if there is none and connects it; nothing when connected.
  void connect();
  // Connects to another server: refused with VQAPIException 0x8000 while
  // connected, so a session never switches servers under its subscriptions.
  void connect(const std::string& host, unsigned int port);
  // Releases the C API record; a later connect starts over with a new one. A
  // failure the C API reports is thrown after the record is gone.
  void disconnect();
  // After the server went away: a new record connected to the same host and
  // port. What this connection had subscribed is kept for resubscribe, and
  // so is what is subscribed while it fails (the subscribe throws all the
  // same); throws what connect throws.
  void reconnect();
  // Subscribes again everything subscribed and not unsubscribed since the
  // last disconnect, and asks each single path for its value, so what the
  // server had of this connection is back (the command log shows none of
  // it). Throws what a subscription throws.
  void resubscribe();
  bool isConnected() const noexcept { return connected_i; }
  // What resubscribe subscribes again.
  const std::set<std::string>& subscribedPaths() const noexcept;
  const std::string& host() const noexcept { return host_i; }
  unsigned int port() const noexcept { return port_i; }
  VQAPIVersion_enum apiLevel() const noexcept { return apiLevel_i; }
  VQAPIVersion_enum getConnectionAPILevel();
  // Called before every C API call of the connection but waitForData,
  // waker and closer, on the calling thread: lets an owner that shares the connection
  // between threads take its turn only when a call really needs it.
  void setBeforeUse(std::function<void()> beforeUse) { beforeUse_i = std::move(beforeUse); }
  // Which nodes a set may reach (empty: every one). A set of any other is
  // refused before it reaches the server (VQAPIException 0x8013 with the
  // path): what a user runs changes no node the user's role may not set,
  // whichever page object asks.
  using SetLimit = std::function<bool(const std::string& path)>;
  void limitSets(SetLimit settable) { settable_i = std::move(settable); }
  const SetLimit& setLimit() const noexcept { return settable_i; }
  // Every set refused (true), or none.
  void refuseSets(bool refuse);
  bool setsRefused() const noexcept { return static_cast<bool>(settable_i); }

  // ---- Single values: logged, then VQAPIException 0x800C with the path when
  // not connected, and the C API's code with the path when it fails.
  double getDouble(const std::string& path);
  std::int64_t getInt(const std::string& path);
  // A number node in its own type; logged as the get of `logCode`
  // (logcode::getDouble or logcode::getInt).
  struct Number {
    double real = 0;
    std::int64_t whole = 0;
    bool integer = false;
  };
  Number getNumber(const std::string& path, std::uint32_t logCode);
  // Appends the value's bytes to `bytes`.
  void getByte(const std::string& path, std::vector<std::uint8_t>& bytes);
  vqDemodSample getSample(const std::string& path);
  vqDioSample getDioSample(const std::string& path);
  vqAuxInSample getAuxInSample(const std::string& path);
  void setDouble(const std::string& path, double value);
  void setInt(const std::string& path, std::int64_t value);
  // At most 65536 bytes; a longer value is refused with 0x8010, never cut.
  void setByte(const std::string& path, const std::uint8_t* data, std::size_t length);
  // Set and wait until the device has taken the value; return the value the
  // device then holds, read back (it may have limited or rounded it).
  double syncSetDouble(const std::string& path, double value);
  std::int64_t syncSetInt(const std::string& path, std::int64_t value);
  void asyncSetDouble(const std::string& path, double value);
  void subscribe(const std::string& path);
  // From now on a stream subscribed through this connection also watches
  // the settings that stop it (its unit's enable and rate; a controller's
  // enable and stream rate for its error, value and shift streams), whose
  // events then reach only the gap check (their values asked again after a
  // sync, which drops what came before it):
  // a stream another client switched off begins again without a loss. For
  // the client objects, the web server's sessions and the modules, whose
  // users poll the streams they asked for; subscriptions made before are not
  // watched.
  void watchStreamStops() noexcept { watchStops_i = true; }
  // Whether the stream `path` stands switched off: the last set seen of a
  // setting that stops it (the connection's own, or another client's the
  // watch took) was 0. Not known across a new connection.
  bool streamSwitchedOff(const std::string& path) const;
  // The device `device` (its name, "dev0") went away: when it comes back its
  // clock begins again, and the first event of each of its nodes after this
  // may step back behind the node's last timestamp without being reported
  // as an illegal one. A step back after that is reported again.
  void deviceWentAway(const std::string& device);
  // Whether `path` names a node to subscribe to (vqAPI::nodeToSubscribe's
  // codes).
  VQResult_enum nodeToSubscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void getAsEvent(const std::string& path);
  // Tagged requests whose replies come with the polled data: the node's
  // current value as an event, and a subscription. Kept in asyncRequests()
  // until the reply arrives; false, with nothing kept, when the server takes
  // no tagged requests (0x4004).
  bool asyncGetAsEvent(const std::string& path);
  bool asyncSubscribe(const std::string& path);
  // asyncGetAsEvent whose answer is watched: its tag, or 0 when the server
  // takes no tagged requests. The values of the path that poll or
  // pollArrived take after it count towards its answer.
  std::uint32_t watchedGetAsEvent(const std::string& path);
  // Told once: a finished answer is forgotten as it is told. An unknown tag
  // (0, told or forgotten already) is none.
  WatchedAnswer_enum answerTo(std::uint32_t tag);
  // answerTo, with the value that answered (a number's text: an integer
  // node's exact, a double's in 17 digits) and whether a later value of the
  // path came after it (another client's change, or a later set).
  struct WatchedReply {
    WatchedAnswer_enum state = WatchedAnswer_enum::none;
    std::string value;
    bool overtaken = false;
  };
  WatchedReply takeAnswer(std::uint32_t tag);
  // The paths of the watched gets sent after the one of `tag` (0: all).
  std::vector<std::string> watchedSince(std::uint32_t tag) const;
  // The tag the last tagged request took.
  std::uint32_t lastTag() const;
  void forgetAnswer(std::uint32_t tag) noexcept;
  // The paths of the watched gets whose replies are still out.
  std::vector<std::string> awaitedAnswers() const;
  // Between the two, the tagged requests (and anything else that awaits no
  // reply) are queued and go out in one write: at endBatch, or with the
  // next request that awaits its reply. Nothing of the connection is used
  // unless such a request is made. See ConnectionBatch.
  void beginBatch() noexcept;
  void endBatch() noexcept;
  // The listing of `path` split at line feeds; it replaces `paths`.
  void listNodes(const std::string& path, std::size_t flags, std::vector<std::string>& paths);

  // ---- Device operations
  void echoDevice(const std::string& path);
  void sync();
  // These three do nothing on a connection that is not open.
  void update();
  void connectDevice(const std::string& serial, const std::string& deviceInterface, const std::string& parameters);
  void disconnectDevice(const std::string& serial);

  // ---- Command log
  // Opens `file` unless a log file is open, sets the mask and the syntax
  // (0 telnet, 1 MATLAB, 2 Python). The file is made anew: what had its
  // name (a link too) is replaced, never written through; with
  // FreshFile::Existing::keep it is left alone and the open fails.
  // `mode` as open(2) takes it.
  void logOn(std::uint32_t mask, const std::string& file, std::uint32_t style, mode_t mode = 0666,
             FreshFile::Existing existing = FreshFile::Existing::replace);
  // Closes the file; every call is still formatted into the last entry.
  void logOff();
  // Hands the last logged line over and forgets it.
  void getLastLogEntry(std::string& entry);
  // Writes a line another writer composed (a module's call) like one of the
  // connection's own: not while suspended, after the pending header.
  void logLine(const std::string& line) { commandLog().writeLine(line); }
  // The syntax of later lines (0 telnet, 1 MATLAB, 2 Python); VQException
  // "Illegal format type for logger." otherwise, keeping the syntax.
  void setLogStyle(std::uint32_t style) { commandLog().updateStyle(style); }
  // The log itself, for the lines of the client object's modules.
  LogCommand& commandLog();
  void suspendApiLogging() { commandLog().suspend(); }
  void resumeApiLogging() { commandLog().resume(); }

  // ---- Time bases, trees and polling
  // Seconds per timestamp tick of the device (or /vq, /session) of `path`.
  double getTimeBase(const std::string& path);
  // The current value of every leaf below `path`, under lower-cased paths.
  // Flag bit 3 lists settings only.
  void get(const std::string& path, DAQNodeTree& tree, int flags);
  // The device timestamp of the latest poll: the newest demodulator sample's,
  // advanced by one for each value without a timestamp.
  std::uint64_t currentTimeStamp() const noexcept { return lastTimeStamp_i; }
  // Before an event of `path` (lower case) is appended to `node`, by every
  // poll of this connection: a stream its own sets switched off begins again
  // at its next gap, instead of losing the samples of the pause; a node of a
  // device that went away takes a step back as its clock begun again.
  void markRestartedStream(const std::string& path, vqNode& node);
  // Drops demodulator samples before the latest first timestamp of the tree;
  // true when every node starts there.
  bool align(DAQNodeTree& tree);
  // One vqAPIPollDataEx into the caller's event; an event that only the watch
  // for stops asked for is noted and handed over as none.
  void pollData(VQEvent* event, int timeout);
  // The node of the next event, or a vqNodeNone after `timeout` ms without one;
  // with a pause, the wait runs in slices with the pause between them.
  vqNodePtr pollEvent(std::int64_t timeout, const PollPause& pause = PollPause());
  // Writes a poll of the client object to the command log.
  void logPoll(double duration, std::int64_t timeout) { commandLog().log(logcode::poll, duration, timeout); }
  // Collects for `duration` seconds into `tree`; see pollflag for `flags`;
  // new nodes get `chunks` chunks.
  void poll(double duration, std::int64_t timeout, DAQNodeTree& tree, std::uint64_t flags, std::size_t chunks);
  // Takes what has arrived into `tree` without waiting for more: what one
  // read of the socket finds (with what earlier reads left), until no event
  // of it is left, or for `duration` seconds at most, or until `goOn` (asked
  // after each event taken) says no; returns the number of events taken.
  // What it leaves stays for the next call. Flags and chunks as for poll.
  std::size_t pollArrived(double duration, DAQNodeTree& tree, std::uint64_t flags, std::size_t chunks,
                          const std::function<bool()>& goOn = std::function<bool()>());
  // Waits at most `timeout` until pollArrived would find something, or until
  // the waker is called; true when one of them came. Logs nothing. Lets a
  // caller wait for a quiet server without holding its own lock, as long as
  // no other thread uses the connection meanwhile.
  bool waitForData(std::chrono::nanoseconds timeout);
  // Ends the current or the next waitForData early; any thread may call it,
  // also after the connection closed. Made once per connection (a session
  // thread asks before each wait): the reference holds until the connection
  // connects or closes again, a copy for good.
  const std::function<void()>& waker() const;
  // Shuts the current connection down; any thread may call the copy it
  // returns, also after the connection closed. A call of this connection
  // that waits for the server (a device connect the server holds for many
  // seconds) then fails at once as a lost connection: lets its owner give
  // it up from another thread.
  std::function<void()> closer() const;
  // Whether the server has ended the current connection (it stopped, was
  // killed or restarted), read from the socket's state alone: the end shows
  // before any call meets it. Any thread may call the copy it returns, also
  // after the connection closed or connected again (false then).
  std::function<bool()> endedCheck() const;
  // The same on the connection's own thread, also where the server's close
  // waits behind data the polls left unread (a program that did not poll
  // for a while): that data is read first and stays for the next poll, for
  // at most 0.25 s, sending nothing. False while not connected.
  bool endedReadingAhead();
  // Puts a polled event into its node of `tree` (path lowered), making the
  // node first with `chunks` chunks and the loss flags of `flags`; the node
  // is in the tree before its first append, so a loss that append raises
  // leaves it with what the event brought. Every poll of every client
  // collects through here.
  void collect(const VQEvent& event, DAQNodeTree& tree, std::uint64_t flags, std::size_t chunks, bool& aligned);
  // Logs what a reply to an asynchronous request tells; never throws.
  void checkAsyncReply(const VQAsyncReply& reply);
  AsyncRequestsContainer& asyncRequests() noexcept;
  // The clock of the asynchronous-request timers.
  const std::shared_ptr<vqAPI_AsyncSocket::TimeTracker>& timeTracker() const noexcept;

private:
  // The C API record, after the owner's turn.
  VQConnectionProxy* handle();
  void requireConnected() const;
  void requireConnected(const std::string& path) const;
  void requireSettable(const std::string& path) const;
  void check(VQResult_enum result, const std::string& path) const;
  // One vqAPIPollDataEx, noting when a poll last found nothing left: all the
  // server sent before then lies in the client's hands.
  VQResult_enum pollServer(VQEvent* event, std::uint32_t timeout);
  // The listing text of `path`, growing the buffer until it fits.
  std::string listing(const std::string& path, int flags);
  void handleGetEvent(std::set<std::string>& pending, DAQNodeTree& tree);
  // `before`: the node's latest timestamp before the event was appended.
  void stamp(vqNode& node, std::uint32_t valueType, const std::string& path, tickType before);
  void releaseMembers() noexcept;
  // disconnect without forgetting the subscriptions.
  void releaseRecord();
  using AsyncCall = VQResult_enum (*)(VQConnectionProxy*, const char*, std::uint32_t);
  bool asyncRequest(AsyncCall call, std::uint16_t command, std::uint32_t logCode, const std::string& path);
  // After `path` was subscribed: the settings that switch its stream off, when
  // the connection watches for stops.
  void watchStopsOf(const std::string& path);

  VQConnectionProxy* apiHandle_i = nullptr;
  // The current connection's waker, once asked for.
  mutable std::function<void()> waker_i;
  std::string host_i;
  unsigned int port_i;
  VQAPIVersion_enum apiLevel_i;
  bool initialized_i = false;
  bool connected_i = false;
  SetLimit settable_i;
  std::unique_ptr<TimeBases> timeBases_i;  // never null
  std::uint64_t lastTimeStamp_i = 1;
  std::chrono::steady_clock::time_point lastDrained_i = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> byteBuffer_i;
  std::string collectPath_i;
  std::unique_ptr<ConnectionLog> log_i;  // never null
  std::shared_ptr<VQEvent> event_i;
  std::unique_ptr<TaggedRequests> tagged_i;  // never null
  std::function<void()> beforeUse_i;
  bool watchStops_i = false;
  std::unique_ptr<KeptSubscriptions> subscribed_i;  // never null
  std::unique_ptr<StreamRestarts> restarts_i;       // never null
};

// The tagged requests a scope makes on `connection` go out together when it
// ends (see DAQConnection::beginBatch).
class ConnectionBatch {
public:
  explicit ConnectionBatch(DAQConnection& connection) noexcept : connection_i(connection) { connection_i.beginBatch(); }
  ~ConnectionBatch() { connection_i.endBatch(); }
  ConnectionBatch(const ConnectionBatch&) = delete;
  ConnectionBatch& operator=(const ConnectionBatch&) = delete;

private:
  DAQConnection& connection_i;
};

}  // namespace norvex
