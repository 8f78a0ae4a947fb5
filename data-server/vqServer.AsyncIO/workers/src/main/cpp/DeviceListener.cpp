// The device listener facade and its thread: the update pass that merges
// the lists' reports, connects new devices where configured and logs them.

#include "DeviceListener.hpp"

#include "DataServerProperties.hpp"
#include "DeviceListBase.hpp"
#include "DeviceListenerImpl.hpp"
#include "DeviceRequestQueues.hpp"
#include "LogText.hpp"
#include "NodePaths.hpp"
#include "PseudoDevice.hpp"
#include "SleepMs.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>
#include <boost/thread/exceptions.hpp>

#include <algorithm>
#include <set>

namespace norvex {

// --- Facade -----------------------------------------------------------------------

namespace {

// Checks the pointers before they are dereferenced. It is a function of its own because the
// constructor below needs the finished listener for its base class, before any check in its body
// could run.
std::shared_ptr<impl::DeviceListenerImpl> makeListener(exception::ExceptionCarrier& carrier,
                                                       const DataServerProperties* properties,
                                                       DeviceRequestQueues* queues, const std::string& deviceSerial,
                                                       const std::vector<std::shared_ptr<DeviceListBase>>& lists,
                                                       std::chrono::milliseconds updatePeriod) {
  if (!properties || !queues) {
    VQ_THROW(VQInternalException("The device listener needs the server options and the request queues."));
  }
  return std::make_shared<impl::DeviceListenerImpl>(carrier, *properties, *queues, deviceSerial, lists, updatePeriod);
}

}  // namespace

// The base class is initialised first and holds what makeListener() built, so impl() is already
// set when `listener_i` is taken from it, and the static cast to the listener type is valid.
DeviceListener::DeviceListener(exception::ExceptionCarrier& carrier, const DataServerProperties* properties,
                               DeviceRequestQueues* queues, const std::string& deviceSerial,
                               const std::vector<std::shared_ptr<DeviceListBase>>& lists,
                               std::chrono::milliseconds updatePeriod)
    : DeviceListenerBase(makeListener(carrier, properties, queues, deviceSerial, lists, updatePeriod)),
      listener_i(std::static_pointer_cast<impl::DeviceListenerImpl>(impl())) {}

DeviceListener::~DeviceListener() = default;

// Passes no update period, so the constructor's default applies.
std::shared_ptr<DeviceListenerBase> DeviceListener::create(exception::ExceptionCarrier& carrier,
                                                           const DataServerProperties* properties,
                                                           DeviceRequestQueues* queues, const std::string& deviceSerial,
                                                           const std::vector<std::shared_ptr<DeviceListBase>>& lists) {
  return std::make_shared<DeviceListener>(carrier, properties, queues, deviceSerial, lists);
}

void DeviceListener::pre() { listener_i->pre(); }
void DeviceListener::run() { listener_i->run(); }

DeviceListChanges DeviceListener::getDeviceListChanges() { return listener_i->getDeviceListChanges(); }
std::string DeviceListener::getDeviceListJson() { return listener_i->getDeviceListJson(); }

std::string DeviceListener::getDeviceInfoString(const std::string& device, const std::string& key) {
  return listener_i->getDeviceInfoString(device, key);
}

std::int32_t DeviceListener::getDeviceInfoInt(const std::string& device, const std::string& key) {
  return listener_i->getDeviceInfoInt(device, key);
}

void DeviceListener::setDeviceInfoString(const std::string& device, const std::string& key, const std::string& value) {
  listener_i->setDeviceInfoString(device, key, value);
}

void DeviceListener::setDeviceInfoInt(const std::string& device, const std::string& key, std::int64_t value) {
  listener_i->setDeviceInfoInt(device, key, value);
}

// --- Thread -------------------------------------------------------------------------

namespace impl {

namespace {

// The lowest of the interface bits 0 to 15; 0 when none is set.
std::uint64_t lowestInterface(std::uint64_t interfaces) {
  // Searches upwards from bit 0. For 0xC, bits 2 and 3, it returns 4.
  for (unsigned bit = 0; bit < 16; ++bit) {
    const std::uint64_t code = std::uint64_t{1} << bit;
    if ((interfaces & code) != 0) return code;
  }
  return 0;
}

// USB, 10GbE and PCIe devices are connected automatically; a 1GbE device
// may well belong to somebody else on the network.
constexpr std::uint64_t kAutoConnectInterfaces = 0xD;

// The map is ordered by name, so the same set of devices gives the same text. updatePass() relies
// on this to notice changes by comparing two strings.
std::string joinedNames(const std::map<std::string, DeviceConnectivityState>& states) {
  std::string text;
  for (const auto& entry : states) {
    if (!text.empty()) text += ",";
    text += entry.first;
  }
  return text;
}

}  // namespace

// The next update is due from the moment of construction, so the first run() makes a pass without
// waiting for the update period.
DeviceListenerImpl::DeviceListenerImpl(exception::ExceptionCarrier& carrier, const DataServerProperties& options,
                                       DeviceRequestQueues& requests, const std::string& deviceSerial,
                                       const std::vector<std::shared_ptr<DeviceListBase>>& lists,
                                       std::chrono::steady_clock::duration updatePeriod)
    : VQBaseImpl("DeviceListener", carrier),
      options_i(options),
      requests_i(requests),
      deviceSerial_i(deviceSerial),
      updatePeriod_i(updatePeriod),
      nextUpdate_i(std::chrono::steady_clock::now()) {
  deviceList_i.addDeviceLists(lists);
}

void DeviceListenerImpl::run() {
  // A short pause in each call keeps the thread from spinning between passes and returns control
  // to its caller often, however long the update period is.
  sleepMs(10);
  const auto now = std::chrono::steady_clock::now();
  if (now < nextUpdate_i) return;
  // Counted from now and not from the time that was due: after a slow pass the missed ones are not
  // made up for in a burst.
  nextUpdate_i = now + updatePeriod_i;
  updatePass();
}

void DeviceListenerImpl::updatePass() {
  // Done before the state lock is taken, so a slow device search does not hold up threads that
  // need the states.
  updateLists();
  bool newDevice = false;
  {
    // requestConnect() takes `updateMutex_i` while this lock is held; updateLists() has released
    // it by now. Code that needs both must lock in this order, state before update, or two threads
    // can block each other.
    std::lock_guard<std::mutex> stateLock(stateMutex_i);
    // Read under the state lock, so that no older text read by another
    // thread can be taken for a drop just before the states are merged.
    noteConnected(requests_i.connectedDevices());
    StateMap next;
    // The order of the next steps counts: the merge sets the marks of new devices, and
    // connectNewDevices() acts on them and clears them, so they never reach `devices_i`.
    newDevice = mergeStates(next);
    connectNewDevices(next);
    warnOfMissingNamedDevice(next);
    const std::string visible = joinedNames(next);
    // `devices_i` still holds the previous pass here, so the comparison has to come before the
    // swap.
    if (visible != joinedNames(devices_i)) {
      visibleChanged_i = true;
      visible_i = visible;
    }
    // Devices no list reports any more are gone.
    devices_i.swap(next);
  }
  // Logged after the state lock is released, from the lists and not from the states.
  if (newDevice) logDetectedDevices();
}

// A list that fails leaves the others' entries as they are; the pass goes
// on with whatever the lists hold.
void DeviceListenerImpl::updateLists() {
  try {
    deviceList_i.discover(options_i.interfaces_i, options_i.families_i);
    // Only the update of the entries is guarded. The discovery before it runs without this lock,
    // so a lookup in the lists need not wait for it.
    std::lock_guard<std::mutex> updateLock(updateMutex_i);
    deviceList_i.update(options_i.interfaces_i, options_i.families_i);
  } catch (const VQException& e) {
    VQLOG(error) << "DeviceList " << e.what();
  } catch (const boost::thread_interrupted&) {
    // Boost requests the end of a thread through this exception. Without the handler the catch-all
    // below would log it and the thread would carry on.
    throw;
  } catch (...) {
    VQLOG(error) << "DeviceList caught non-VQ exception:\n" << boost::current_exception_diagnostic_information();
  }
}

// Builds the states of this pass from the lists alone and takes from `devices_i` only what must
// survive. A device can have several UIDs, for example one per interface, but gets one state,
// keyed by its serial name. The result tells whether a device is to be logged as detected.
bool DeviceListenerImpl::mergeStates(StateMap& next) const {
  bool newDevice = false;
  for (const DeviceUID& uid : deviceList_i.getDeviceUIDs()) {
    const std::string name = deviceList_i.getSerialString(uid);
    const DeviceConnectivityState sighting = DeviceConnectivityState::fromInfo(name, deviceList_i.getDeviceInfo(uid));
    const auto seen = next.find(name);
    if (seen != next.end()) {
      seen->second.update(sighting);
      continue;
    }
    const auto previous = devices_i.find(name);
    if (previous != devices_i.end()) {
      // Keeps what clients chose: connect request, interface, parameters.
      DeviceConnectivityState carried = previous->second;
      // update() keeps old texts when the new ones are empty, and only adds interface bits.
      // Without clearing them first, an "In Use by" owner or an interface from the last pass would
      // stay after it had gone.
      carried.owner_i.clear();
      carried.status_i.clear();
      carried.interfaces_i = 0;
      carried.update(sighting);
      // A device that hung and was given up stays visible, so it would
      // never appear again: it is detected anew once it can be connected.
      if (carried.dropped_i && carried.available_i) {
        carried.dropped_i = false;
        // Makes connectNewDevices() treat the device as one that has just appeared, including the
        // choice of its interface.
        carried.isNew_i = true;
        newDevice = true;
      }
      next.emplace(name, std::move(carried));
      continue;
    }
    DeviceConnectivityState fresh = sighting;
    fresh.isNew_i = true;
    next.emplace(name, std::move(fresh));
    newDevice = true;
  }
  return newDevice;
}

// A device is connected automatically only in the pass in which it appears.
void DeviceListenerImpl::connectNewDevices(StateMap& next) {
  const std::string wanted = upperCase(deviceSerial_i);
  for (auto& entry : next) {
    DeviceConnectivityState& state = entry.second;
    if (state.isNew_i) {
      // Seen over USB and 1GbE, mask 3, a device gets code 1, which is within 0xD and may be
      // connected automatically. Seen over 1GbE alone it gets 2, and 2 & 0xD is 0, so it waits for
      // a client. A known device keeps its selected interface.
      if (const std::uint64_t code = lowestInterface(state.interfaces_i)) state.interface_i = code;
    }
    bool connect = false;
    if (!deviceSerial_i.empty()) {
      // A named device is connected over whichever interface it was found on, 1GbE included, and
      // whatever the automatic connection option says. Other devices are then left to the clients.
      connect = state.available_i && state.isNew_i && upperCase(entry.first) == wanted;
    } else {
      connect = options_i.autoConnect_i && state.available_i && state.isNew_i &&
                (state.interface_i & kAutoConnectInterfaces) != 0;
    }
    if (connect) {
      state.connect_i = true;
      requestConnect(entry.first, state.interface_i);
    }
  }
  // Cleared for devices that were not connected too. One that was in use when it appeared is
  // therefore not connected automatically when it becomes free later.
  for (auto& entry : next) entry.second.isNew_i = false;
}

// A client that connects the named device waits for it: the log says why,
// once the search has had a few passes to find it.
void DeviceListenerImpl::warnOfMissingNamedDevice(const StateMap& next) {
  constexpr unsigned kPassesToFind = 3;
  // A counter above the limit means the matter is settled, by finding the device or by having
  // warned; it is not reopened.
  if (deviceSerial_i.empty() || passesWithoutNamed_i > kPassesToFind) return;
  const std::string wanted = upperCase(deviceSerial_i);
  for (const auto& entry : next) {
    if (upperCase(entry.first) == wanted) {
      passesWithoutNamed_i = kPassesToFind + 1;
      return;
    }
  }
  // The first two passes without the device count 1 and 2 and return. The third reaches 3 and goes
  // on to the warning, and the counter then moves to 4 so that it is written once.
  if (++passesWithoutNamed_i < kPassesToFind) return;
  passesWithoutNamed_i = kPassesToFind + 1;
  const std::string& address = options_i.deviceIp_i;
  std::string where;
  // The cases go from no address, through USB, to a network address, and the first that applies
  // explains the failure. Probing an address needs the 1GbE bit, 2, among the interfaces.
  if (address.empty()) {
    where = "no device search (network, USB, PCIe) found it";
  } else if (address == "usb") {
    where = "no USB device is it (--device-ip usb)";
  } else if ((options_i.interfaces_i & 2) == 0) {
    where = "--device-ip " + address + " is not probed with --interface-ip 0";
  } else {
    where = "nothing answered at --device-ip " + address + " port " +
            std::to_string(VQAsyncDeviceImplSrv::deviceTcpPort);
  }
  VQLOG(warning) << "The device " << deviceSerial_i << " named by --device-serial is not found after " << kPassesToFind
                 << " searches: " << where << ". Clients that connect it wait until it answers.";
}

// Compares the comma-separated names of connected devices with those of the last call to find the
// ones that went away. It works on `devices_i` and so must run before the states are merged, which
// is where the drop marks are read.
void DeviceListenerImpl::noteConnected(const std::string& connected) {
  if (connected == seenConnected_i) return;
  const auto names = [](const std::string& text) {
    std::set<std::string> found;
    std::size_t begin = 0;
    while (begin < text.size()) {
      // The last name has no comma behind it, so the end is cut to the text's length. In
      // "DEV1,DEV2" the ends are 4 and 9, and a begin of 10 then finishes the loop.
      const std::size_t end = std::min(text.find(',', begin), text.size());
      found.insert(text.substr(begin, end - begin));
      begin = end + 1;
    }
    return found;
  };
  const std::set<std::string> now = names(connected);
  for (const std::string& name : names(seenConnected_i)) {
    const auto state = devices_i.find(name);
    // Three things make a drop: the device was visible in the last pass, it is no longer
    // connected, and no client released it. A device not in `devices_i` has no state to mark and
    // appears as new when it returns.
    if (state != devices_i.end() && now.count(name) == 0 && !state->second.released_i) state->second.dropped_i = true;
  }
  for (const std::string& name : now) {
    const auto state = devices_i.find(name);
    // Connected again, by whatever route, so the next pass must not detect it anew.
    if (state != devices_i.end()) state->second.dropped_i = false;
  }
  seenConnected_i = connected;
}

// Writes one line per UID, so a device that has several is listed once for each. With no device at
// all the heading is left out too.
void DeviceListenerImpl::logDetectedDevices() const {
  const std::vector<DeviceUID> uids = deviceList_i.getDeviceUIDs();
  if (uids.empty()) return;
  VQLOG(status) << "Detected devices:";
  for (const DeviceUID& uid : uids) {
    VQLOG(status) << "  - dev" << deviceList_i.getSerial(uid) << ": interface=" << uid.interfaceType
                  << ", type=" << uid.family << ", available=" << (deviceList_i.isAvailable(uid) ? 1 : 0)
                  << ", owner=" << escapeForLog(deviceList_i.getOwner(uid));
  }
}

// Finds the list entry that matches both name and interface, since the queue takes a device id and
// the same device may have an entry per interface. The first match is queued and ends the search,
// so one call queues one request at most; without a match nothing is queued.
void DeviceListenerImpl::requestConnect(const std::string& name, std::uint64_t interfaceCode) {
  std::lock_guard<std::mutex> updateLock(updateMutex_i);
  for (const DeviceUID& uid : deviceList_i.getDeviceUIDs()) {
    if (uid.interfaceType != interfaceCode || deviceList_i.getSerialString(uid) != name) continue;
    requests_i.pushConnect(deviceList_i.getDeviceId(uid));
    return;
  }
}

}  // namespace impl
}  // namespace norvex
