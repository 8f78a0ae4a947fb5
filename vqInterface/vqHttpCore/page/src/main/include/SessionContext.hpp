#pragma once
// What every page object, local parameter and module accessor of one browser
// session reaches: references to the session's members, which outlive them,
// the session-unique ids and who listens to the session thread's reads. The
// context owns no page object and has no lock: it is used under the
// session's mutex.

#include "DataArrivals.hpp"
#include "Localization.hpp"
#include "Role.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace norvex {

class CmdParser;
class DAQConnection;
class DAQNodeTree;
class Device;
class HTMLIdMap;
class HTMLPathSubscription;
class ModuleContainer;
class SignalProperties;
struct WebServerProperties;
class WebUIConfig;
namespace exception {
class ExceptionCarrier;
}

// The id of a session's root object, the page's main frame: as wide as the
// window the page reported.
inline constexpr const char* kRootObjectId = "mainframe";

// Display preferences shared with the plots.
struct UIStyle {
  bool gridShown = true;
  std::int32_t theme = 0;
  std::int32_t printTheme = 0;
  bool showShortcuts = false;
  bool cursorFlags[2] = {false, true};
};

// Streaming and buffering settings of the session.
struct StreamingSettings {
  StreamingSettings();
  std::int64_t requestBufferSize_i = 10;  // seconds
  std::int64_t clientDeadline_i;          // steady clock, ns
  std::int32_t fileFormat_i = 0;
  std::string csvSeparator_i;
};

using DelayedCommands = std::deque<std::shared_ptr<CmdParser>>;

class SessionContext {
public:
  // `props` may be null where no server properties exist (tests).
  SessionContext(DAQConnection& connection, exception::ExceptionCarrier& carrier, Device& device, WebUIConfig& config,
                 SignalProperties& signalProps, HTMLIdMap& ids, HTMLPathSubscription& paths, DAQNodeTree& pollTree,
                 UIStyle& display, StreamingSettings& streaming, ModuleContainer& modules, WebServerProperties* props,
                 LocalizationMap_t& localization, DelayedCommands& delayedCommands)
      : connection_i(connection),
        carrier_i(carrier),
        device_i(device),
        config_i(config),
        signalProps_i(signalProps),
        ids_i(ids),
        paths_i(paths),
        pollTree_i(pollTree),
        display_i(display),
        streaming_i(streaming),
        modules_i(modules),
        props_i(props),
        localization_i(localization),
        delayedCommands_i(delayedCommands) {}
  SessionContext(const SessionContext&) = delete;
  SessionContext& operator=(const SessionContext&) = delete;

  // The next id, never reused; VQAPIException "Running out of session IDs."
  // once the counter is exhausted.
  std::uint64_t generateSUID();

  DAQConnection& connection_i;
  exception::ExceptionCarrier& carrier_i;
  Device& device_i;
  WebUIConfig& config_i;
  SignalProperties& signalProps_i;
  HTMLIdMap& ids_i;
  HTMLPathSubscription& paths_i;
  std::uint64_t suidCounter_i = 0;
  DAQNodeTree& pollTree_i;
  UIStyle& display_i;
  StreamingSettings& streaming_i;
  ModuleContainer& modules_i;
  WebServerProperties* props_i;
  LocalizationMap_t& localization_i;
  DelayedCommands& delayedCommands_i;
  // What the session's check of its device shares with the page: the
  // seconds of the device-list clock before it asks the data server again
  // (the device handler puts it off while the device's clock moves, a
  // returned data server gives it a grace, a refused read brings it on), and
  // since when (steady clock, ns) the data server no longer lists the
  // session's device, 0 while it does (a refused entry says so).
  std::int32_t deviceCheckCountdown_i = 10;
  std::int64_t deviceAwaySince_i = 0;
  // The session's check of its device, turned by the page's device-list
  // clock (every 2 s); unset on a page without a session.
  std::function<void()> deviceCheck_i;
  // What the page sends back with every request, as the web server gave it
  // at set-up; the session number stays in "/local/sessionid".
  std::string accessToken_i;
  // The role of the login that opened the session: it sets no device node
  // its role may not (RoleRules::maySet) and, unless its role writes files
  // (RoleRules::writesFiles), writes, deletes and prunes none, whoever asks.
  Role role_i = Role::full;
  // Told by the session thread each time it has read data into pollTree_i.
  DataArrivals dataArrivals_i;
  // Told by the session thread when the session's device is back on the
  // data server, before its paths are asked again: what a running view had
  // switched on, a device started anew has off.
  DataArrivals deviceReturns_i;
};

}  // namespace norvex
