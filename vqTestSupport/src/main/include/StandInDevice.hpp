#pragma once
// A device worker stand-in for tests of the router, the session objects and
// the per-session data: a small node tree below /<serial>, sets that echo
// into the device's own node and into every session that subscribed it,
// values streamed on request, and a start-up that connects, fails or hangs.

#include "DeviceID.hpp"
#include "GlobalState.hpp"
#include "VQAsyncDeviceImplBase.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norvex {
namespace test {

struct StandInBehaviour {
  enum Start_enum { START_CONNECTED, START_FAILING, START_HANGING };
  Start_enum start = START_CONNECTED;
  std::chrono::milliseconds connectDelay{0};
  // Seconds of one session hand-over wait (the real devices use 5).
  std::int32_t sessionTimeout = 5;
  // The first createSession call (counted from 1) that yields no record, as
  // a device's does whose new record cannot be subscribed; 0: none. So many
  // calls in a row from it are refused.
  std::uint32_t refusedSession = 0;
  std::uint32_t refusedSessions = 1;
};

// One node of the stand-in tree; its path is "/" + serial + element.
struct StandInNode {
  enum Kind_enum { KIND_DOUBLE, KIND_INT32, KIND_TEXT };
  const char* element;
  std::uint32_t address;
  Kind_enum kind;
  std::uint32_t flags;
};

class StandInDeviceImpl : public impl::VQAsyncDeviceImplBase {
public:
  // serial: "VQ" or "DEV" followed by digits; the tree's first element.
  StandInDeviceImpl(exception::ExceptionCarrier& carrier, const std::string& serial,
                    StandInBehaviour behaviour = StandInBehaviour());
  ~StandInDeviceImpl() override;

  static const std::vector<StandInNode>& table();
  // Address of the element (as in table()), e.g. "/DEMODS/1/RATE".
  static std::uint32_t addressOf(const std::string& element);

  void pre() override;
  void run() override;

  std::string getSerialStr() override { return serial_i; }
  bool isConnected() override { return connected_i; }
  std::shared_ptr<impl::SessionDataImpl> createSession() override;
  void subscribe(const std::string& path, impl::SessionDataImpl& session) override;
  void unsubscribe(const std::string& path, impl::SessionDataImpl& session) override;
  std::string listNodes(const std::string& path, std::uint32_t flags) override;
  void write(const std::string&, const std::vector<std::uint32_t>&) override {}
  void requestRaw(const std::string&, std::uint32_t) override {}
  void request(const std::string& path, impl::SessionDataImpl& session, VQAsyncTag tag) override;
  void flush() override {}
  double set(const std::string& path, double value, bool sync, impl::SessionDataImpl& session) override;
  std::string set(const std::string& path, const std::string& value, bool sync,
                  impl::SessionDataImpl& session) override;
  void sync(impl::SessionDataImpl& session) override;
  std::shared_ptr<NodeBase> get(const std::string& path, impl::SessionDataImpl& session) override;
  std::shared_ptr<NodeBase> getVirtualNode(const std::string& path) override;
  void createInternalSession() override;

  // --- Test controls, callable from any thread ---------------------------

  // Streams one value of a double node: the device thread appends it to the
  // device's node and to the buffer of every session that subscribed it.
  void emit(std::uint32_t address, double value);
  // Shifts the clock handed to the session data, to test retention time-outs
  // without sleeping.
  void advanceClock(std::chrono::nanoseconds offset) { clockOffsetNs_i += offset.count(); }
  // While paused the device thread takes no steps (a busy device).
  void pause(bool paused) { paused_i = paused; }
  // The device thread has seen the pause: it takes no step until resumed.
  bool pauseSeen() const { return pauseSeen_i; }
  // createSession calls so far, refused ones included, and when each came.
  std::uint32_t sessionsAsked() const { return sessionsAsked_i; }
  std::vector<std::chrono::steady_clock::time_point> sessionAskTimes() const {
    std::lock_guard<std::mutex> lock(askMutex_i);
    return askTimes_i;
  }
  std::size_t sessionCount() const { return sessionSnapshot().size(); }
  std::uint64_t steps() const { return steps_i; }
  std::uint64_t syncs() const { return syncs_i; }

private:
  struct Emission {
    std::uint32_t address;
    double value;
  };
  void buildTree(NodeMap& nodes) const;
  template <class Fn>
  void forEachMatch(const std::string& path, Fn fn) const;
  std::shared_ptr<NodeBase> setNode(const std::string& path, double value, const std::string* text);
  void applyEmissions();
  void applyChanges();

  std::string serial_i;
  StandInBehaviour behaviour_i;
  std::atomic<bool> connected_i{false};
  std::atomic<bool> paused_i{false};
  std::atomic<bool> pauseSeen_i{false};
  std::atomic<std::int64_t> clockOffsetNs_i{0};
  std::atomic<std::uint64_t> steps_i{0};
  std::atomic<std::uint64_t> syncs_i{0};
  std::atomic<std::uint32_t> sessionsAsked_i{0};
  mutable std::mutex askMutex_i;
  std::vector<std::chrono::steady_clock::time_point> askTimes_i;
  std::uint64_t deviceTime_i = 0;
  GlobalState global_i;
  TimeStampGatingState gates_i;

  mutable std::mutex nodeMutex_i;  // the device's own nodes (nodes_i)
  std::mutex emissionMutex_i;
  std::vector<Emission> emissions_i;
};

// The identifier of a stand-in device; the router's device factory reads its
// behaviour. Opening its transport is not supported.
class StandInDeviceID : public DeviceID {
public:
  explicit StandInDeviceID(std::uint32_t serial, StandInBehaviour behaviour = StandInBehaviour())
      : serial_i(serial), behaviour_i(behaviour) {}
  std::shared_ptr<IODeviceBase> createIO() override;
  std::uint32_t getSerial() const override { return serial_i; }
  const StandInBehaviour& behaviour() const { return behaviour_i; }

private:
  std::uint32_t serial_i;
  StandInBehaviour behaviour_i;
};

// Router factories that build stand-ins: the pseudo-device as a stand-in with
// serial "VQ", and a device from a StandInDeviceID.
std::shared_ptr<impl::VQAsyncDeviceImplBase> makeStandInPseudoDevice(exception::ExceptionCarrier& carrier,
                                                                     StandInBehaviour behaviour = StandInBehaviour());
std::shared_ptr<impl::VQAsyncDeviceImplBase> makeStandInDevice(exception::ExceptionCarrier& carrier,
                                                               const std::shared_ptr<DeviceID>& device);

}  // namespace test
}  // namespace norvex
