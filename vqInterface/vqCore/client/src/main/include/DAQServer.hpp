#pragma once
// The client object a host program (the MATLAB extension) holds for one data
// server: values, subscriptions and listings on its own connection, polls
// into node trees, real-time programs, and measurement modules made and
// driven by numeric handle. A failure of a module thread surfaces as an
// exception at the next call by handle. Used by one thread at a time.

#include "DAQServerImpl.hpp"
#include "VQException.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norvex {

// A number node's value as an integer: a double node's only when it holds
// a whole number that fits, else the type mismatch error naming the value.
std::int64_t wholeValue(const std::string& path, const DAQConnection::Number& number);

class vqDAQServer {
public:
  // Connects and checks the server revision; a failure is thrown.
  vqDAQServer(const std::string& host, std::uint32_t port, VQAPIVersion_enum level);
  // 127.0.0.1:8005 at level 1 with a session name from the local time.
  vqDAQServer();
  virtual ~vqDAQServer();
  vqDAQServer(const vqDAQServer&) = delete;
  vqDAQServer& operator=(const vqDAQServer&) = delete;

  static std::string version() { return "15.01"; }
  static std::uint32_t revision() { return 28929; }
  VQAPIVersion_enum getConnectionAPILevel() { return conn().getConnectionAPILevel(); }

  // ---- The object's own connection
  void connect() { conn().connect(); }
  // After the server dropped the connection: a new one to the same server.
  void reconnect() { conn().reconnect(); }
  // Subscribes again what the connection had subscribed, once the server
  // has every node it names (a subscription made before its device is there
  // would bring nothing); false while one is missing.
  bool resubscribeWhenThere();
  // Whether the data server greets a new connection within `bound`: false
  // at once where nothing listens, after `bound` where a stopped server's
  // kernel takes the connection but no session answers. The older server
  // (level 1) greets no one: its connection answers for it.
  bool greets(std::chrono::milliseconds bound);
  // Whether the server greets within `bound` and answers a listing on the
  // object's own connection; false on any failure.
  bool answers(std::chrono::milliseconds bound);
  // Whether the server has ended the current connection, from the socket's
  // state (no call needs to have met the end); see DAQConnection::endedCheck.
  std::function<bool()> endedCheck() { return conn().endedCheck(); }
  // The same on the object's own thread, also behind data its polls left
  // unread (see DAQConnection::endedReadingAhead).
  bool endedReadingAhead() { return conn().endedReadingAhead(); }
  void disconnect() { impl_i->disconnect(); }
  void get(const std::string& path, DAQNodeTree& tree, std::int32_t flags) { conn().get(path, tree, flags); }
  void listNodes(const std::string& path, std::uint64_t flags, std::vector<std::string>& paths) {
    conn().listNodes(path, flags, paths);
  }
  double getTimeBase(const std::string& path) { return conn().getTimeBase(path); }
  vqNodePtr pollEvent(std::int64_t timeout, const PollPause& pause = PollPause()) {
    return conn().pollEvent(timeout, pause);
  }
  void subscribe(const std::string& path) { conn().subscribe(path); }
  // Whether `path` names a node or a branch of the server's tree (with
  // wildcards: matches one): the server takes a subscription of nothing
  // without a word, and a poll then waits its full time for nothing.
  bool namesANode(const std::string& path);
  // Throws VQNoNodeToSubscribe unless `path` names a node: with the code the
  // server gives a subscription of a device it has not connected (the
  // command error), "not found" for nothing on a device it has.
  void checkSubscription(const std::string& path);
  void unsubscribe(const std::string& path) { conn().unsubscribe(path); }
  void getAsEvent(const std::string& path) { conn().getAsEvent(path); }
  void setDouble(const std::string& path, double value) { conn().setDouble(path, nodeValue(value)); }
  void setInt(const std::string& path, std::int64_t value) { conn().setInt(path, value); }
  double syncSetDouble(const std::string& path, double value) { return conn().syncSetDouble(path, nodeValue(value)); }
  std::int64_t syncSetInt(const std::string& path, std::int64_t value) { return conn().syncSetInt(path, value); }
  void setByte(const std::string& path, const std::uint8_t* data, std::size_t length) {
    conn().setByte(path, data, length);
  }
  double getDouble(const std::string& path) { return conn().getDouble(path); }
  std::int64_t getInt(const std::string& path) { return conn().getInt(path); }
  // A number node in its own type, logged as the get of `logCode`.
  DAQConnection::Number getNumber(const std::string& path, std::uint32_t logCode) {
    return conn().getNumber(path, logCode);
  }
  void getByte(const std::string& path, std::vector<std::uint8_t>& bytes) { conn().getByte(path, bytes); }
  vqDemodSample getSample(const std::string& path) { return conn().getSample(path); }
  vqAuxInSample getAuxInSample(const std::string& path) { return conn().getAuxInSample(path); }
  vqDioSample getDioSample(const std::string& path) { return conn().getDioSample(path); }
  // A sync, a flush and an echo drop what the connection received before
  // them; the keeper of where the streams stood (set by whenReceivedDropped)
  // then forgets it, so that the next poll starts them anew. Nothing else
  // drops it: an unsubscribe's stream begins anew by the pause its
  // subscription again leaves, and the other streams go on; so do a
  // disconnected device's streams when it is connected again.
  void sync() {
    conn().sync();
    receivedDropped();
  }
  void flush() {
    impl_i->flush();
    receivedDropped();
  }
  void echoDevice(const std::string& serial) {
    conn().echoDevice(serial);
    receivedDropped();
  }
  // Called after each of those: a client's polls keep where its streams
  // stood, and forget it here.
  void whenReceivedDropped(std::function<void()> dropped) { receivedDropped_i = std::move(dropped); }
  void update() { conn().update(); }
  void connectDevice(const std::string& serial, const std::string& deviceInterface, const std::string& parameters) {
    conn().connectDevice(serial, deviceInterface, parameters);
  }
  void disconnectDevice(const std::string& serial) { conn().disconnectDevice(serial); }
  void logOn(std::uint32_t mask, const std::string& file, std::uint32_t syntax) { conn().logOn(mask, file, syntax); }
  void logOff() { conn().logOff(); }
  void getLastLogEntry(std::string& entry) { conn().getLastLogEntry(entry); }
  // The command log, for a client that leaves its own look-ups out of it.
  LogCommand& commandLog() { return conn().commandLog(); }

  // ---- Modules: each returns the new module's handle
  std::uint64_t sweep(std::int64_t timeout);
  std::uint64_t zoomFFT(std::int64_t timeout);
  std::uint64_t pidAdvisor(std::int64_t timeout);
  std::uint64_t pllAdvisor(std::int64_t timeout);
  std::uint64_t record(double bufferSize, std::int64_t timeout, std::uint64_t flags);
  std::uint64_t deviceSettings(std::int64_t number);

  // ---- Modules by handle
  // The calls by handle go to the command log as calls of the module.
  void execute(std::uint64_t handle) {
    moduleLog(modulelog::execute, handle);
    impl_i->execute(handle);
  }
  void trigger(std::uint64_t handle) {
    moduleLog(modulelog::trigger, handle);
    impl_i->module(handle).trigger();
  }
  void finish(std::uint64_t handle) {
    moduleLog(modulelog::finish, handle);
    impl_i->module(handle).finish();
  }
  // The module's thread itself, for the scripting clients' start/stop.
  void start(std::uint64_t handle) {
    moduleLog(modulelog::start, handle);
    impl_i->module(handle).start();
  }
  void stop(std::uint64_t handle) {
    moduleLog(modulelog::stop, handle);
    impl_i->module(handle).stop();
  }
  bool stopped(std::uint64_t handle) {
    moduleLog(modulelog::stopped, handle);
    return impl_i->module(handle).stopped();
  }
  // Logged only when true, as the wait a replay makes for the module's end:
  // the calls that found it running change nothing.
  bool finished(std::uint64_t handle) {
    const bool done = impl_i->finished(handle);
    if (done) conn().commandLog().logModuleEnd(handle);
    return done;
  }
  double progress(std::uint64_t handle) {
    moduleLog(modulelog::progress, handle);
    return impl_i->module(handle).progress();
  }
  void subscribe(std::uint64_t handle, const std::string& path) {
    conn().commandLog().logModule(modulelog::subscribe, handle, path);
    DAQBase& module = impl_i->module(handle);
    // The module would wait for data of nothing.
    checkSubscription(path);
    module.subscribe(path);
  }
  void unsubscribe(std::uint64_t handle, const std::string& path) {
    conn().commandLog().logModule(modulelog::unsubscribe, handle, path);
    impl_i->module(handle).unsubscribe(path);
  }
  void get(std::uint64_t handle, const std::string& path, DAQNodeTree& tree) {
    conn().commandLog().logModule(modulelog::get, handle, path);
    impl_i->module(handle).get(path, tree);
  }
  void read(std::uint64_t handle, DAQNodeTree& tree) {
    moduleLog(modulelog::read, handle);
    impl_i->module(handle).read(tree, false);
  }
  void save(std::uint64_t handle, const std::string& fileName) {
    conn().commandLog().logModule(modulelog::save, handle, fileName);
    impl_i->module(handle).save(fileName, FileFormatProperties{0, ";"});
  }
  void listNodes(std::uint64_t handle, const std::string& path, std::uint64_t flags, std::vector<std::string>& paths) {
    impl_i->module(handle).listNodes(path, flags, paths);
  }
  void set(std::uint64_t handle, const std::string& path, double value) { setModule(handle, path, value); }
  void set(std::uint64_t handle, const std::string& path, std::int64_t value) { setModule(handle, path, value); }
  void set(std::uint64_t handle, const std::string& path, const std::string& value) { setModule(handle, path, value); }
  void clear(std::uint64_t handle) {
    moduleLog(modulelog::clear, handle);
    impl_i->clear(handle);
  }

  // ---- Others
  void poll(double duration, std::int64_t timeout, DAQNodeTree& tree, std::uint64_t flags, std::uint64_t chunks,
            const PollPause& pause = PollPause()) {
    impl_i->poll(duration, timeout, tree, flags, chunks, pause);
  }
  void programRT(const std::string& device, const std::string& fileName) { impl_i->programRT(device, fileName); }
  bool terminate() { return impl_i->terminate(); }
  void reportThreadException() { impl_i->reportThreadException(); }
  void setDebugLevel(std::int64_t level);
  void writeDebugLog(std::int64_t severity, const std::string& message);
  // Saves must resolve inside `root` (for client objects of remote users);
  // empty: anywhere.
  void setDataRoot(const std::string& root) { impl_i->setDataRoot(root); }

private:
  DAQConnection& conn() { return impl_i->connection(); }
  // A double a node takes: NaN is none, and a device would clamp an
  // infinity to its limit without a word.
  static double nodeValue(double value) {
    if (std::isnan(value)) VQ_THROW(VQOutOfRangeException("NaN is no value a node takes."));
    if (std::isinf(value)) VQ_THROW(VQOutOfRangeException("An infinite value is no value a node takes."));
    return value;
  }
  void moduleLog(std::uint32_t code, std::uint64_t handle) { conn().commandLog().logModule(code, handle); }
  // The new module's creation in the command log.
  std::uint64_t logged(std::uint64_t handle, const std::string& module, const std::vector<std::string>& args) {
    conn().commandLog().logModuleStart(handle, module, args);
    return handle;
  }
  template <typename T>
  void setModule(std::uint64_t handle, const std::string& path, const T& value) {
    conn().commandLog().logModule(modulelog::set, handle, path, value);
    impl_i->module(handle, false).set(path, value);
    impl_i->reportThreadException(handle);
  }

  void receivedDropped() {
    if (receivedDropped_i) receivedDropped_i();
  }

  std::unique_ptr<impl::vqDAQServerImpl> impl_i;
  std::function<void()> receivedDropped_i;
};

}  // namespace norvex
