#pragma once
// The data server's and the session device's going and coming back, as the
// session thread meets them: a step that finds either gone tells the page,
// and the following steps ask for them again until they are back. Called
// with the session mutex held; a device connect lets it go meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class DAQConnection;
class HTMLObjectRoot;
class SessionContext;
class VQAPIException;
class VQException;
struct WebServerProperties;

namespace impl {

class SessionReturns {
public:
  // `root`: the session's page root, made after this; `quiet`: the
  // session's quiet snapshot, which every return ends; `running`: whether
  // the session thread still runs.
  SessionReturns(DAQConnection& connection, SessionContext& context, const WebServerProperties& properties,
                 const std::shared_ptr<HTMLObjectRoot>& root, std::atomic<bool>& quiet, std::function<bool()> running);
  SessionReturns(const SessionReturns&) = delete;
  SessionReturns& operator=(const SessionReturns&) = delete;

  bool serverUp() const { return serverState_i == ServerState::up; }
  bool deviceAway() const { return deviceAway_i; }
  // A page opened while its data server was away: its connect is tried
  // again at every retry interval.
  void connectUnreached(std::int64_t now);
  // Whether the data server itself answered `failure` (a path it does not
  // have): it is there, and the session is not cut off from it.
  bool serverAnswered(const VQAPIException& failure) const;
  // Such an answer during a step: logged once, and the next poll checks
  // that the session's device is still on the data server.
  void deviceAnswerFailed(const VQAPIException& failure);
  // The data server dropped the connection: the page is told, and the
  // session tries again at every retry interval.
  void dataServerLost(const VQException& failure, std::unique_lock<std::mutex>& lock);
  void retryDataServer(std::int64_t now, std::unique_lock<std::mutex>& lock);
  // The poll found the session's device gone from the data server: the
  // page is told, and the session steps on and asks for the device at every
  // device retry (`retryDevice`) until it is back.
  void deviceLeft();
  void retryDevice(std::int64_t now, std::unique_lock<std::mutex>& lock);
  // The session's stop: a device connect under way is given up at once, a
  // later one as it starts.
  void abandonDeviceConnect();
  // A start of the dialog that the data server did not answer: taken again
  // at every retry interval, counted from the end of the last try (a data
  // server that stalls keeps a try for its whole time-out), until it answers.
  void retryStart(std::int64_t now);

private:
  // Asks the data server to connect the session's device, the mutex let go
  // meanwhile; false when there is none to ask for, it was refused, or the
  // session's stop gave it up.
  bool connectSessionDevice(std::unique_lock<std::mutex>& lock);
  // While it lives, the session's stop closes the connection a device
  // connect waits on (`close`, the connection's closer), at once if the stop
  // came already.
  class DeviceConnectAbandon {
  public:
    DeviceConnectAbandon(SessionReturns& returns, std::function<void()> close);
    ~DeviceConnectAbandon();
    DeviceConnectAbandon(const DeviceConnectAbandon&) = delete;
    DeviceConnectAbandon& operator=(const DeviceConnectAbandon&) = delete;

  private:
    SessionReturns& returns_i;
  };

  DAQConnection& connection_i;
  SessionContext& context_i;
  const WebServerProperties& props_i;
  const std::shared_ptr<HTMLObjectRoot>& root_i;
  std::atomic<bool>& quiet_i;
  std::function<bool()> running_i;
  // From a lost connection to the data server until it is reached again,
  // then until it lists the session's device and has its subscriptions;
  // the next try is due at that steady time (ns).
  enum class ServerState { up, away, returning };
  ServerState serverState_i = ServerState::up;
  std::int64_t nextServerTry_i = 0;
  // The first failed connect of the device after the data server came back
  // is logged, the tries after it are not.
  bool reportDeviceConnect_i = false;
  // The next try of a start that waits for the data server (steady ns).
  std::int64_t nextStartTry_i = 0;
  // From the poll that found the device gone from a data server that
  // answers until the device is listed and subscribed again; the next ask
  // is due at that steady time (ns).
  bool deviceAway_i = false;
  std::int64_t nextDeviceTry_i = 0;
  // When the data server was first seen to see the device again without
  // connecting it (0: not seen so).
  std::int64_t deviceSeenAt_i = 0;
  // The device connect under way, and whether the stop came (see
  // DeviceConnectAbandon).
  std::mutex deviceConnectMutex_i;
  std::function<void()> abandonDeviceConnect_i;
  bool ending_i = false;
  // The last refusal a step logged (see deviceAnswerFailed).
  std::string lastAnswerFailure_i;
};

}  // namespace impl
}  // namespace norvex
