/*
 * Ties a session to its data server: it publishes the address, port, connect and disconnect
 * parameters to the page and turns changes of the last two into a connection attempt or a dialog.
 * An attempt first checks the host against the web server's settings, and only then drops the old
 * connection. The other methods tell the session whether the data server sees its device and
 * report the loss and return of server or device in the log and on the page. They share the
 * connection, device and role held in the session context. bind() has to run before connect(),
 * which writes to the dialog parameters handed over there.
 */
#include "DataServerLink.hpp"

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "DialogRows.hpp"
#include "LogText.hpp"
#include "PageMessages.hpp"
#include "PartBinding.hpp"
#include "SessionContext.hpp"
#include "Subscriber.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"
#include "WebServerProperties.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace norvex {
namespace detail {

namespace {

// No name is looked up: apart from the exact text "localhost", a host that is not a numeric
// address fails to parse and counts as not loopback, even if it would resolve to this machine.
bool isLoopbackAddress(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const boost::asio::ip::address address = boost::asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

std::string serverAddress(const DAQConnection& connection) {
  return escapeForLog(connection.host()) + ":" + std::to_string(connection.port());
}

// Polls without a device time the session waits for its device on a data
// server that came back, before it counts the device as lost.
constexpr std::int32_t kReturnedServerGrace = 30;

}  // namespace

DataServerLink::DataServerLink(SessionContext& context, ShowMessage show)
    : context_i(&context),
      show_i(std::move(show)),
      ipAddress_i(std::make_shared<LocalParameterString>(&context, context.connection_i.host())),
      port_i(std::make_shared<LocalParameterInt>(&context, std::int64_t(context.connection_i.port()))),
      disconnect_i(std::make_shared<LocalParameterBool>(&context, false)),
      connect_i(std::make_shared<LocalParameterBool>(&context, false)) {}

// The two callbacks hold a bare this, so the link has to outlive its subscriptions. Address and
// port have no callback: a change of theirs takes effect at the next connect().
void DataServerLink::bind(SubscriberBase& root, std::shared_ptr<LocalParameterInt> dialogShow,
                          std::shared_ptr<LocalParameterString> dialogMessage, std::function<void()> connectAgain) {
  dialogShow_i = std::move(dialogShow);
  dialogMessage_i = std::move(dialogMessage);
  connectAgain_i = std::move(connectAgain);
  bindPart(ipAddress_i, "/local/dataserver/ipaddress", root);
  bindPart(port_i, "/local/dataserver/port", root);
  bindPart(disconnect_i, "/local/dataserver/disconnect", root,
           [this](const std::string& path) { onChangeServerDisconnect(path); });
  bindPart(connect_i, "/local/dataserver/connect", root,
           [this](const std::string& path) { onChangeServerConnect(path); });
}

bool DataServerLink::connect() {
  DAQConnection& connection = context_i->connection_i;
  const std::string host = ipAddress_i->get();
  const std::int64_t port = port_i->get();
  // Checked before anything is disconnected, so a refused address leaves the present connection
  // and unreached_i as they were.
  if (!hostAllowed(host, port)) {
    const bool listed = context_i->props_i != nullptr && !context_i->props_i->allowedServers.empty();
    const std::string text = "The data server at '" + escapeForLog(host) + ":" + std::to_string(port) +
                             "' is refused: a page may connect only to the configured data server (--server-ip) " +
                             (listed ? "or a listed one (--allow-server)" : "or a loopback address") +
                             " unless the web server runs with --allow-any-server 1.";
    VQLOG(warning) << text;
    dialogMessage_i->set(text);
    dialogShow_i->set(kAsksForServer);
    return false;
  }
  unreached_i = false;
  connection.disconnect();
  try {
    // Only a VQAPIException counts as a server that was not reached; other exceptions go on to the
    // caller.
    connection.connect(host, static_cast<unsigned int>(port));
  } catch (const VQAPIException&) {
    unreached_i = true;
    dialogShow_i->setIfChanged(kAsksForServer);
    return false;
  }
  return true;
}

void DataServerLink::onChangeServerConnect(const std::string&) {
  if (!connect_i->get()) return;
  // The parameter works as a push button. It is set back before the work starts so that the next
  // press is a change again, and a call caused by this reset ends at the check above.
  connect_i->set(false);
  connectAgain_i();
}

void DataServerLink::onChangeServerDisconnect(const std::string&) {
  if (!disconnect_i->get()) return;
  disconnect_i->set(false);
  std::vector<std::string> devices;
  try {
    context_i->connection_i.listNodes("/VQ/DEVICES/", 2, devices);
  } catch (const VQException& e) {
    VQLOG(error) << e.what();
    // Drops whatever was listed before the failure, so that the choice below falls to the server
    // dialog.
    devices.clear();
  }
  // The dialog 1001 needs a server that lists its devices and a session that has one; fewer than
  // two nodes mean an older server, as in sighting().
  const bool change = devices.size() >= 2 && !context_i->device_i.deviceSerial().empty();
  dialogShow_i->set(change ? std::int64_t(1001) : kAsksForServer);
}

// Without a list, any loopback address and the configured host pass on whatever port. With a list,
// loopback alone is no longer enough and the configured server must match in host and port. An
// entry "lab" admits that host on any port, "lab:8004" on that port only. Without properties only
// loopback passes.
bool DataServerLink::hostAllowed(const std::string& host, std::int64_t port) const {
  const WebServerProperties* props = context_i->props_i;
  if (props == nullptr || props->allowedServers.empty()) {
    if (props != nullptr && (props->allowAnyServer || host == props->serverIp)) return true;
    return isLoopbackAddress(host);
  }
  // A list names data servers: the configured one is its host and port.
  if (props->allowAnyServer || (host == props->serverIp && port == props->serverPort)) return true;
  // An IPv6 address is listed in brackets, as a URL writes it.
  const std::string listed = host.find(':') != std::string::npos && host[0] != '[' ? "[" + host + "]" : host;
  const std::string withPort = listed + ":" + std::to_string(port);
  return std::any_of(props->allowedServers.begin(), props->allowedServers.end(),
                     [&](const std::string& allowed) { return allowed == listed || allowed == withPort; });
}

void DataServerLink::serverAway(const std::string& reason, int retrySeconds) {
  const std::string text = "The data server at " + serverAddress(context_i->connection_i) + " is not reachable (" +
                           escapeForLog(reason) + "). The session tries to connect again every " +
                           std::to_string(retrySeconds) + " s and goes on once it answers.";
  VQLOG(warning) << text;
  const PageMessage why = plainFailure(
      "The data server at " + serverAddress(context_i->connection_i) + " is not reachable", escapeForLog(reason));
  const bool coded = why.coded;
  showMessage(true,
              (coded ? why.text.substr(0, why.text.size() - 1)
                     : "The data server at " + serverAddress(context_i->connection_i) + " is not reachable (" +
                           escapeForLog(reason) + ")") +
                  ". The session tries to connect again every " + std::to_string(retrySeconds) +
                  " s and goes on once it answers.",
              why.detail);
}

void DataServerLink::serverReached() { context_i->deviceCheckCountdown_i = kReturnedServerGrace; }

// A target is named only if the device is seen for certain. An older server, which cannot tell,
// gives none here, while seesDevice() counts it as seeing the device. A failed query gives none
// either instead of throwing, unlike seesDevice() and deviceListed().
std::optional<SessionDeviceTarget> DataServerLink::deviceTarget() {
  const std::string serial = context_i->device_i.deviceSerial();
  // A role that may not change the device waits for a full login (or the
  // data server) to connect it again: it would undo a full login's
  // disconnection otherwise.
  if (serial.empty() || deviceInterface_i.empty() || !RoleRules::maySetAll(context_i->role_i)) return std::nullopt;
  try {
    // The older server serves its device unasked. Asked for only once the
    // data server sees it: the connect goes over a connection of its own,
    // not opened five times a second for a device that is away for hours.
    if (sighting(serial) != Sighting::seen) return std::nullopt;
  } catch (const VQException&) {
    // Asked again at the next try.
    return std::nullopt;
  }
  return SessionDeviceTarget{serial, deviceInterface_i};
}

bool DataServerLink::seesDevice(const std::string& serial) { return sighting(serial) != Sighting::unseen; }

DataServerLink::Sighting DataServerLink::sighting(const std::string& serial) {
  DAQConnection& connection = context_i->connection_i;
  std::vector<std::string> listed;
  connection.listNodes("/VQ/DEVICES/", 2, listed);
  // A data server that lists fewer than two nodes here is taken for an older one, and its device
  // list is not read.
  if (listed.size() < 2) return Sighting::olderServer;
  const std::vector<DeviceRow> rows = readDeviceList(connection);
  const bool seen = std::any_of(rows.begin(), rows.end(),
                                [&](const DeviceRow& row) { return boost::algorithm::iequals(row.device, serial); });
  return seen ? Sighting::seen : Sighting::unseen;
}

// Looks for the serial as a top-level node, ignoring case: "dev12" is found as "/DEV12". A session
// without a device has nothing to miss, so it counts as listed.
bool DataServerLink::deviceListed() {
  const std::string serial = context_i->device_i.deviceSerial();
  if (serial.empty()) return true;
  std::vector<std::string> paths;
  context_i->connection_i.listNodes("/", 2, paths);
  return std::any_of(paths.begin(), paths.end(),
                     [&](const std::string& path) { return boost::algorithm::iequals(path, "/" + serial); });
}

void DataServerLink::deviceAway(double waitSeconds) {
  // A stream prints a wait of 30.0 as "30", where std::to_string would give "30.000000".
  std::ostringstream text;
  text << "The device " << escapeForLog(context_i->device_i.deviceSerial())
       << " is not connected to the data server at " << serverAddress(context_i->connection_i)
       << ". The session waits for it and goes on once it is back; it ends "
       << "if the device stays away longer than " << waitSeconds << " s.";
  VQLOG(warning) << text.str();
  showMessage(true, text.str());
}

void DataServerLink::deviceBack() {
  const std::string text = "The device " + escapeForLog(context_i->device_i.deviceSerial()) +
                           " is connected to the data server at " + serverAddress(context_i->connection_i) + " again.";
  VQLOG(status) << text;
  // The first argument is false for a return and true for a loss, in serverAway() and
  // deviceAway().
  showMessage(false, text);
}

void DataServerLink::serverBack() {
  const std::string text = "The data server at " + serverAddress(context_i->connection_i) + " answers again.";
  VQLOG(status) << text;
  showMessage(false, text);
}

}  // namespace detail
}  // namespace norvex
