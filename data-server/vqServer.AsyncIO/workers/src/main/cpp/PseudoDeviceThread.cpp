// The pseudo-device thread: start-up (device preselection, device lists,
// listener), the refresh step and the session hand-over.

#include "PseudoDevice.hpp"

#include "DataServerProperties.hpp"
#include "DeviceListBase.hpp"
#include "LogText.hpp"
#include "MonotonicClock.hpp"
#include "NodeBase.hpp"
#include "SessionDataImpl.hpp"
#include "VQException.hpp"
#include "VQFolder.hpp"
#include "VQLogger.hpp"

#include <fstream>

namespace norvex {
namespace impl {

namespace {

const char* const preselectionFileName = "APIconfig.cfg";

// The path in double quotes, with each double quote or ampersand inside it
// preceded by an ampersand.
std::string quoted(const std::string& path) {
  std::string out = "\"";
  for (const char ch : path) {
    if (ch == '"' || ch == '&') out += '&';
    out += ch;
  }
  return out + "\"";
}

}  // namespace

VQAsyncDeviceImplSrv::VQAsyncDeviceImplSrv(const std::string& name, exception::ExceptionCarrier& carrier,
                                           const DataServerProperties* properties, DeviceRequestQueues* queues,
                                           Factories factories)
    : VQAsyncDeviceImplBase(name, carrier),
      ownerCarrier_i(carrier),
      properties_i(properties),
      queues_i(queues),
      factories_i(std::move(factories)),
      startTime_i(monotonicNs()) {
  subscribeNodes(nodes_i);
  createTree(paths_i);
}

VQAsyncDeviceImplSrv::~VQAsyncDeviceImplSrv() {
  std::lock_guard<std::mutex> lock(listenerMutex_i);
  listener_i.reset();
}

// --- Start-up -------------------------------------------------------------------

// Fills in from the preselection file what the command line left empty: the
// serial always (the caller asks only without one), the address only when
// the command line gave none. The user's file, or else the system's.
void VQAsyncDeviceImplSrv::selectDevice(std::string& serial, std::string& address) const {
  try {
    // The user's file, or else the system's; both are named when neither is
    // there, and the one read is named, so an administrator knows which.
    const std::string file = VQFolder::webServerFolder() + "/" + preselectionFileName;
    std::string read = file;
    std::ifstream in(file);
    const bool system = !properties_i->systemFolder_i.empty();
    const std::string systemFile = system ? properties_i->systemFolder_i + "/" + preselectionFileName : "";
    if (!in && system) {
      in.clear();
      in.open(systemFile);
      read = systemFile;
    }
    if (!in) {
      std::string line = "No file " + quoted(file) + (system ? " or " + quoted(systemFile) : "") +
                         " found. Will try to detect the device";
      if (address == "usb") {
        line += " on USB.";
      } else if (!address.empty()) {
        line += " on static IP '" + escapeForLog(address) + "'.";
      }
      VQLOG(status) << line;
      return;
    }
    std::string first;
    std::string second;
    in >> first >> second;
    serial = first;
    if (address.empty()) address = second;

    std::string line = "Found 'APIconfig.cfg'. Will use device '" + escapeForLog(serial);
    if (address.empty()) {
      line += "' with multicast identification.";
    } else if (address == "usb") {
      line += "' on USB.";
    } else {
      line += "' with static IP '" + escapeForLog(address) + "'.";
    }
    VQLOG(status) << line << " Read from " << quoted(read) << ".";
  } catch (const VQException& e) {
    VQLOG(warning) << e.what() << " Will try to detect the device automatically.";
  }
}

std::vector<std::shared_ptr<DeviceListBase>> VQAsyncDeviceImplSrv::createDeviceLists(
    const std::vector<std::string>& staticAddresses) {
  const std::uint64_t interfaces = properties_i->interfaces_i;
  const std::uint64_t families = properties_i->families_i;
  struct Kind {
    const char* name;
    bool wanted;
    std::function<std::shared_ptr<DeviceListBase>()> create;
  };
  const auto tcp = factories_i.tcp;
  const Kind kinds[] = {
      {"KT7 USB", (families & 0x1) && (interfaces & 0x1), factories_i.kt7Usb},
      {"QMB USB", (families & 0x2) && (interfaces & 0x1), factories_i.qmbUsb},
      {"TCP/IP", (interfaces & 0x2) != 0,
       tcp ? std::function<std::shared_ptr<DeviceListBase>()>([&] { return tcp(staticAddresses, deviceTcpPort); })
           : nullptr},
      {"PCIe", (interfaces & 0x8) != 0, factories_i.pcie},
  };

  std::vector<std::shared_ptr<DeviceListBase>> lists;
  for (const auto& kind : kinds) {
    if (!kind.wanted) continue;
    if (!kind.create) {
      VQLOG(debug) << "No " << kind.name << " device list in this build, the interface is not searched.";
      continue;
    }
    try {
      auto list = kind.create();
      if (list) lists.push_back(std::move(list));
    } catch (const VQException& e) {
      VQLOG(warning) << e.what() << " Failed to initialize " << kind.name << " interface, will be disabled.";
    }
  }
  return lists;
}

void VQAsyncDeviceImplSrv::pre() {
  std::string address = properties_i->deviceIp_i;
  std::string serial = properties_i->deviceSerial_i;
  if (serial.empty()) selectDevice(serial, address);

  std::vector<std::string> staticAddresses;
  if (!address.empty()) staticAddresses.push_back(address);
  const auto lists = createDeviceLists(staticAddresses);

  if (!factories_i.listener) {
    VQLOG(debug) << "No device listener in this build, devices are not searched.";
    return;
  }
  auto deviceListener = factories_i.listener(ownerCarrier_i, properties_i, queues_i, serial, lists);
  if (!deviceListener) return;
  {
    std::lock_guard<std::mutex> lock(listenerMutex_i);
    listener_i = deviceListener;
  }
  addStartChild(deviceListener);
}

// --- Refresh step -----------------------------------------------------------------

void VQAsyncDeviceImplSrv::run() {
  if (const auto deviceListener = listener()) {
    const DeviceListChanges changes = deviceListener->getDeviceListChanges();
    setVirtualString("/VQ/DEVICES/CONNECTED", {changes.connectedChanged, changes.connected});
    setVirtualString("/VQ/DEVICES/VISIBLE", {changes.visibleChanged, changes.visible});
  }
  // Changes of the lists above; sets of sessions hand theirs themselves.
  handChangesToSessions();
  processSessions(monotonicNs());
  // Session requests wake the thread; the listener's lists are looked at
  // again after the wait at the latest.
  waitForWork(std::chrono::milliseconds(10));
}

void VQAsyncDeviceImplSrv::handChangesToSessions() {
  // One hand-over at a time, so that changes reach the sessions in the order
  // they were made, whichever thread hands them.
  std::lock_guard<std::mutex> handLock(handChangesMutex_i);
  const std::vector<SessionEvent> changes = takePendingChanges();
  if (changes.empty()) return;
  const SessionList sessions = sessionSnapshot();
  for (const auto& session : sessions) {
    bool subscribed = false;
    {
      std::lock_guard<std::mutex> lock(session->dataMutex_i);
      for (const auto& change : changes) {
        const auto copy = session->copies_i->find(change.address);
        if (copy != session->copies_i->end() && copy->second) change.node->swapData(*copy->second);
        SessionEvent event;
        event.address = change.address;
        event.kind = SESSION_EVENT_VALUE_CHANGED;
        session->requests_i.push_back(std::move(event));
        if (session->buffers_i.count(change.address) != 0) subscribed = true;
      }
    }
    // Only a session that subscribed a changed node has something to read.
    if (subscribed) session->notifyReader();
  }
}

// --- Sessions ---------------------------------------------------------------------

std::shared_ptr<SessionDataImpl> VQAsyncDeviceImplSrv::createSession() { return waitForSession(); }

void VQAsyncDeviceImplSrv::createInternalSession() {
  NodeMap copies;
  subscribeNodes(copies);
  auto session = std::make_shared<SessionDataImpl>(copies);
  setHandOver(session);
  appendSession(session);
}

}  // namespace impl
}  // namespace norvex
