#pragma once
// What the tests of the module tabs (sweeper, zoom FFT) share: the simulated
// device behind a real data server with the built-in modules, started once
// per suite, a page session on it with the device detected as dev0, and the
// tab under test leaving the page as a closed tab does.

#include "BuiltinModules.hpp"
#include "ConnectionDevice.hpp"
#include "DAQBase.hpp"
#include "DataServerProcess.hpp"
#include "DeviceServerSuite.hpp"
#include "FigureMakers.hpp"
#include "HTMLHistoryList.hpp"
#include "HTMLObjectDiv.hpp"
#include "LogRecorder.hpp"
#include "ModuleSeams.hpp"
#include "PageBuilder.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "VQException.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace norvex {
namespace test {

template <typename Tab>
class ModuleTabTest : public DeviceServerSuite<ModuleTabTest<Tab>> {
protected:
  using Suite = DeviceServerSuite<ModuleTabTest<Tab>>;
  using Suite::device_s;
  using Suite::failure_s;
  using Suite::server_s;

  // The device takes `deviceArgs` after its rate of 2000 samples/s.
  static void startDeviceAndServerWith(const std::vector<std::string>& deviceArgs) {
    Suite::startSuite(VQ_SIMDEVICE_PATH, VQ_DATASERVER_PATH, "2000", deviceArgs);
    installDefaultModuleMakers(impl::builtinModuleMakers());
  }
  void SetUp() override {
    Suite::SetUp();
    if (this->HasFatalFailure()) return;
    s_i = std::make_unique<PageSession>(server_s->port());
    s_i->connection.connect();
    s_i->device.detectFeatures(s_i->connection, "dev0");
  }

  // The tab as the page builder makes it; with `historyList`, the page
  // description's history list of that id is its child before the
  // children's hook.
  std::shared_ptr<Tab> makeTab(const std::string& id, const std::string& historyList = std::string()) {
    auto tab = std::make_shared<Tab>(id, "", "page", &s_i->context);
    tab->activateSubscriptions();
    tab->registerId();
    tab->init();
    if (!historyList.empty()) {
      tab->addChild(std::make_shared<detail::HTMLHistoryList>(historyList, "double", id, &s_i->context));
    }
    tab->onChildrenConstructed();
    tab->setSize(1000, 800);
    tab->onResize(1, 10);
    s_i->update();
    return tab;
  }
  // Polls the device's values and updates (which also reads the module)
  // until `done` or `limit`.
  virtual bool pollUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      s_i->connection.poll(0.02, 20, s_i->pollTree, 0, 1);
      s_i->update();
    }
    return true;
  }
  // A parameter as the tab's module itself holds it.
  double moduleValue(const std::string& name) {
    const std::string& path = figure_i->modulePath();
    DAQNodeTree tree;
    figure_i->moduleAccessor()->daqModule()->get(path.substr(path.rfind('/') + 1) + "/" + name, tree);
    for (const auto& entry : tree) {
      const std::string& key = entry.first;
      if (entry.second && key.size() > name.size() && key.compare(key.size() - name.size(), name.size(), name) == 0) {
        return entry.second->toDouble();
      }
    }
    return std::nan("");
  }
  // The tab's full write, as a poll reply carries it.
  std::string reply() {
    s_i->paths.addHandler("/local/webserver/revision", "string");
    ResponseBuilder builder(false);
    figure_i->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }

  // The tab leaves the page as a closed tab does; its module stops and
  // leaves the container at the next update.
  void dropTab() {
    const std::string module = figure_i->modulePath();
    figure_i->deactivateSubscriptions();
    figure_i->unregisterIds();
    std::weak_ptr<Tab> gone = figure_i;
    figure_i.reset();
    EXPECT_TRUE(gone.expired()) << "nothing else holds the tab";
    EXPECT_TRUE(pollUntil([&] { return s_i->modules.modules().count(module) == 0; }, std::chrono::seconds(10)));
  }
  template <typename T>
  void set(const std::string& path, T value) {
    s_i->paths.set(path, value);
    s_i->update();
  }
  // A second tab of the id of the one made is refused by the module
  // container, with `modulePath` in the message.
  void expectSecondTabRefused(const std::string& modulePath) {
    try {
      Tab again(figure_i->id(), "", "page", &s_i->context);
      ADD_FAILURE() << "no error";
    } catch (const VQException& e) {
      EXPECT_NE(std::string(e.what()).find("Module with module path " + modulePath + " is already registered."),
                std::string::npos)
          << e.what();
    }
  }

  // The shipped page description `page` walked, as the page does, with the
  // shipped configuration and table of backing classes for the tab `tabId`
  // on dev0: no field may bind before the module, no macro may be left.
  // The page's owner holds what the page made.
  std::shared_ptr<impl::HTMLObjectDiv> loadShippedPage(const std::string& page, const std::string& tabId) {
    namespace fs = boost::filesystem;
    copyShippedPage(VQ_RESOURCE_SOURCE, page, s_i->folder);
    fs::copy_file(fs::path(VQ_RESOURCE_SOURCE) / "vqHttpConfig.xml", fs::path(s_i->folder) / "vqHttpConfig.xml",
                  fs::copy_option::overwrite_if_exists);
    std::ifstream rules((fs::path(s_i->folder) / "vqHttpConfig.xml").string());
    s_i->readRules(std::string(std::istreambuf_iterator<char>(rules), std::istreambuf_iterator<char>()));
    installPageObjectMakers(figureObjectMakers());
    LogRecorder log;
    auto owner = std::make_shared<impl::HTMLObjectDiv>("page1", "root", "", &s_i->context);
    owner->registerId();
    const std::string markup = loadPageDescription(*owner, page, {{"tab", tabId}, {"device", "dev0"}}, "page1");
    s_i->update();
    for (const std::string& text : log.texts()) {
      EXPECT_EQ(text.find("not yet registered"), std::string::npos) << "a field bound before the module: " << text;
    }
    EXPECT_EQ(markup.find('$'), std::string::npos) << "a macro is left";
    return owner;
  }

  std::unique_ptr<PageSession> s_i;
  std::shared_ptr<Tab> figure_i;
};

// How many elements of `text` carry exactly the class `kind`.
inline std::size_t countOfClass(const std::string& text, const std::string& kind) {
  std::size_t n = 0;
  const std::string tag = "class=\"" + kind + "\"";
  for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) ++n;
  return n;
}

}  // namespace test
}  // namespace norvex
