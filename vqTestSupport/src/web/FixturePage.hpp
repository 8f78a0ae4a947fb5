#pragma once
// The page of a fixture session that has a device: the session's members as
// the page layer sees them, one view of a device node through the real path
// registry, and every fragment type the browser's reply applier knows, made
// from a text the test chooses. Test-only, like the fixture sessions.

#include "DAQNode.hpp"
#include "Device.hpp"
#include "HTMLIdMap.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "ResponseChunk.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "WebUIConfig.hpp"

#include <memory>
#include <ostream>
#include <string>

namespace norvex {

class DAQConnection;
class HTMLObjectBase;

namespace test {

class FixturePage {
public:
  // `folder` takes the minimal configuration files the session reads.
  FixturePage(DAQConnection& connection, exception::ExceptionCarrier& carrier, const std::string& folder,
              const std::string& nodePath);
  ~FixturePage();
  FixturePage(const FixturePage&) = delete;
  FixturePage& operator=(const FixturePage&) = delete;

  // Polls the data server into the tree, lets the registry notify and
  // writes what changed: data elements to `reply`, binary blocks to `blocks`
  // (when the poll came over a WebSocket). With `text`, one fragment of every
  // type made from it follows.
  void poll(std::ostream& reply, BinaryResponse_t& blocks, const std::string* text);
  // A value typed on the page for a subscribed path; false when nothing on
  // the page subscribes to it.
  bool set(const std::string& path, const std::string& value);
  // One more view: element `id` shows the value of the device node `path`.
  void addView(const std::string& id, const std::string& valueFormat, const std::string& path);

private:
  static std::string prepareFolder(const std::string& folder);

  std::string folder_i;
  DAQConnection& connection_i;
  Device device_i;
  WebUIConfig config_i;
  SignalProperties signalProps_i;
  HTMLIdMap ids_i;
  ModuleContainer modules_i;
  HTMLPathSubscription paths_i;
  DAQNodeTree pollTree_i;
  UIStyle display_i;
  StreamingSettings streaming_i;
  LocalizationMap_t localization_i;
  DelayedCommands delayed_i;
  SessionContext context_i;
  std::shared_ptr<HTMLObjectBase> root_i;
};

}  // namespace test
}  // namespace norvex
