#pragma once
// What the figure tests share: the simulated device behind a real data
// server (started once per suite), a page session on it with the device
// detected as dev0, a preset group read into the session's configuration,
// and a select control registered under an id and bound to a path.

#include "ConnectionDevice.hpp"
#include "ControlsFixture.hpp"
#include "DataServerProcess.hpp"
#include "DeviceServerSuite.hpp"
#include "FigureMakers.hpp"
#include "HTMLObjectSelect.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvex {
namespace test {

class DeviceFigures : public DeviceServerSuite<DeviceFigures> {
protected:
  static void SetUpTestSuite() { startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH); }

  // A session on the server with dev0 detected.
  std::unique_ptr<PageSession> session() {
    auto s = std::make_unique<PageSession>(server_s->port(), VQ_API_VERSION_5, kTreeSignalProps);
    s->connection.connect();
    s->device.detectFeatures(s->connection, "dev0");
    return s;
  }
};

// The entries of a <device> element given as text, applied for the device.
inline void applyDeviceEntry(PageSession& s, const std::string& deviceXml) {
  std::istringstream text(deviceXml);
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(text, tree, boost::property_tree::xml_parser::trim_whitespace);
  s.config.applyDeviceEntry(tree.get_child("device"), s.device);
}

// A select control of string values bound to `path`, registered as `id`.
inline std::shared_ptr<HTMLObjectSelect> registeredSelect(PageSession& s, const std::string& id,
                                                          const std::string& path) {
  auto select = std::make_shared<HTMLObjectSelect>(id, "string", "root", &s.context, ConfigRule(),
                                                   std::vector<std::string>{path});
  select->addPath(path);
  select->activateSubscriptions();
  s.paths.init(path, std::string());
  select->registerId();
  return select;
}

// A shipped tab page in a session: the rules and the device block of the
// shipped configuration, the page file beside the session's own, built by
// the page walk below an owner "page1" with the tab id "tab1".
inline std::shared_ptr<HTMLObjectBase> loadShippedPage(PageSession& s, const std::string& resources,
                                                       const std::string& page, std::string* markup = nullptr) {
  copyShippedPage(resources, page, s.folder);
  std::ifstream in(resources + "/vqHttpConfig.xml");
  std::stringstream config;
  config << in.rdbuf();
  s.readRules(config.str());
  boost::property_tree::ptree tree;
  boost::property_tree::read_xml(config, tree, boost::property_tree::xml_parser::trim_whitespace);
  s.config.applyDeviceEntry(tree.get_child("config.device"), s.device);
  s.paths.addHandler("/local/webserver/revision", "string");
  installPageObjectMakers(figureObjectMakers());
  auto owner = std::make_shared<HTMLObjectBase>("page1", "div", "", &s.context);
  owner->registerId();
  const std::string written = loadPageDescription(*owner, page, {{"tab", "tab1"}, {"device", "dev0"}}, "page1");
  if (markup != nullptr) *markup = written;
  return owner;
}

// Polls the server's data into the session's tree and runs an update pass
// until `done` holds or about 10 s went by.
inline bool updateUntil(PageSession& s, const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    s.connection.poll(0.05, 20, s.pollTree, 0, 1);
    s.update();
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace test
}  // namespace norvex
