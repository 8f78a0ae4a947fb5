#pragma once
// The router's connection of one device at a time: takes the next device to
// connect from the request queues, starts its worker, and supervises it
// until it reports connected, fails or runs out of time. A failed attempt is
// abandoned, and kept until its thread has ended (it still reports to the
// device carrier until then); the device is tried again up to a bound of
// retries and then dropped until someone asks for it again.
//
// Threads. The server thread steps it; the device in connection and the
// abandoned ones are under the router's device-list lock, so that stopping
// and the stopped check see them together with the listed devices.

#include "DeviceRequestQueues.hpp"
#include "ExceptionCarrier.hpp"
#include "MonotonicClock.hpp"
#include "vqAsyncServer.hpp"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace norvex {

class DeviceID;
class vqAsyncDevice;

class DeviceConnector {
public:
  using DeviceList = std::list<std::shared_ptr<vqAsyncDevice>>;
  // Under the device-list lock: the router lists a device of that serial text.
  using Listed = std::function<bool(const std::string& serial)>;

  // `listMutex`: the router's device-list lock.
  DeviceConnector(std::recursive_mutex& listMutex, vqAsyncServer::DeviceFactory factory, DeviceConnectionTiming timing);

  // Starts the worker of the next device to connect, unless one connects already.
  void start(DeviceRequestQueues& queues, exception::ExceptionCarrier& carrier, const Listed& listed);
  // The device in connection once it reports connected, for the router to
  // list; else empty, also when the attempt failed and was abandoned.
  std::shared_ptr<vqAsyncDevice> supervise();
  // Under the device-list lock: the router has listed the connected device.
  void listed();

  // Under the device-list lock: moves the abandoned attempts whose threads
  // have ended to `removed`.
  void takeEnded(DeviceList& removed);
  // Under the device-list lock: asks the device in connection and the
  // abandoned ones to stop; true when all have.
  bool stop();
  // Under the device-list lock.
  bool stopped() const;

private:
  void abandon(const std::shared_ptr<vqAsyncDevice>& device);

  std::recursive_mutex& listMutex_i;
  vqAsyncServer::DeviceFactory deviceFactory_i;
  DeviceConnectionTiming timing_i;
  std::shared_ptr<vqAsyncDevice> connecting_i;  // under listMutex_i
  // Attempts given up on whose threads have not ended yet; they report to
  // the device carrier until they do, so shut-down waits for them too.
  DeviceList abandoned_i;               // under listMutex_i
  std::shared_ptr<DeviceID> pending_i;  // server thread
  std::int64_t connectStart_i = 0;
  StepGaps steps_i;  // of the server thread's supervision of the attempt
  std::uint64_t retries_i = 0;
};

}  // namespace norvex
