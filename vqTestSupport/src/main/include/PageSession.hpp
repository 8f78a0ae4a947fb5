#pragma once
// One browser session's members as the page layer sees them: minimal
// configuration files in a folder of its own, a connection (to a scripted
// data server when the caller gives one), and the context over all.
// Header only: it needs the web UI's layers, which the test-support library
// does not link. Tests take it through PageFixture.hpp; benchmarks use it
// as it is.

#include "DAQConnection.hpp"
#include "Device.hpp"
#include "ExceptionCarrier.hpp"
#include "HTMLIdMap.hpp"
#include "ModuleAccessor.hpp"
#include "PathSubscription.hpp"
#include "SessionContext.hpp"
#include "SignalProperties.hpp"
#include "WebUIConfig.hpp"

#include <boost/filesystem.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvex {
namespace test {

inline std::string writeResourceFolder(const std::string& signalProps = "<signalProps/>") {
  static int counter = 0;
  const boost::filesystem::path folder = boost::filesystem::temp_directory_path() /
                                         ("page_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  boost::filesystem::create_directories(folder);
  std::ofstream((folder / "vqHttpConfig.xml").string()) << "<config><themes/></config>";
  std::ofstream((folder / "vqSignalProps.xml").string()) << signalProps;
  return folder.string();
}

struct PageSession {
  // `signalRules`: the text of the session's signal property rules.
  explicit PageSession(std::uint16_t port = 1, VQAPIVersion_enum level = VQ_API_VERSION_5,
                       const std::string& signalRules = "<signalProps/>")
      : folder(writeResourceFolder(signalRules)),
        connection("127.0.0.1", port, level),
        config(folder),
        signalProps(folder + "/vqSignalProps.xml"),
        modules(carrier, &connection, nullptr, "session0"),
        paths(connection, nullptr, modules),
        context(connection, carrier, device, config, signalProps, ids, paths, pollTree, display, streaming, modules,
                nullptr, localization, delayed) {}
  ~PageSession() { boost::filesystem::remove_all(folder); }

  std::string folder;
  DAQConnection connection;
  exception::ExceptionCarrier carrier;
  Device device;
  WebUIConfig config;
  SignalProperties signalProps;
  HTMLIdMap ids;
  ModuleContainer modules;
  HTMLPathSubscription paths;
  DAQNodeTree pollTree;
  UIStyle display;
  StreamingSettings streaming;
  LocalizationMap_t localization;
  DelayedCommands delayed;
  SessionContext context;

  void update() { paths.update(pollTree); }

  // Polls the data server into the tree, as the session's thread does,
  // until the answers to the page objects' own sets are in, which the
  // device paths hold their set values until. The paths whose answers have
  // not come within `bound`: none when all came.
  // Polls until the tagged requests (the subscriptions' first gets among
  // them) have had their replies, or no more came for `quiet`: a data
  // server leaves some unanswered (a stream's node). The values the
  // session starts with are in the tree then.
  void takeFirstValues(std::chrono::milliseconds quiet = std::chrono::seconds(1)) {
    if (!connection.isConnected()) return;
    std::size_t left = connection.asyncRequests().size();
    auto lastReply = std::chrono::steady_clock::now();
    while (left != 0 && std::chrono::steady_clock::now() - lastReply < quiet) {
      connection.poll(0.01, 10, pollTree, 0, 1);
      if (connection.asyncRequests().size() < left) lastReply = std::chrono::steady_clock::now();
      left = connection.asyncRequests().size();
    }
  }

  std::vector<std::string> takeAnswers(std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    if (!connection.isConnected()) return {};
    const auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      std::vector<std::string> awaited = connection.awaitedAnswers();
      if (awaited.empty() || std::chrono::steady_clock::now() >= until) return awaited;
      connection.poll(0.01, 10, pollTree, 0, 1);
    }
  }

  // Adds the rules of a config element given as text.
  void readRules(const std::string& configXml) {
    std::istringstream text(configXml);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(text, tree, boost::property_tree::xml_parser::trim_whitespace);
    config.readRules(tree.get_child("config"));
  }
};

}  // namespace test
}  // namespace norvex
