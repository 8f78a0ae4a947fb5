#pragma once
// The web server with its real browser sessions, connected to a data server
// of the benchmark process, serving a resource folder made with
// writeLiveResources. One I/O thread.

#include "BenchDataServer.hpp"
#include "BenchWebServers.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"
#include "server.hpp"

#include <fstream>
#include <string>
#include <thread>

namespace norvex {
namespace bench {

// The configuration files with `rules` and the page `index`, which names
// the session's token in a data-token attribute.
inline void writeLiveResources(const std::string& folder, const std::string& index, const std::string& rules) {
  std::ofstream(folder + "/vqHttpConfig.xml") << "<config><themes/>" << rules << "</config>";
  std::ofstream(folder + "/vqSignalProps.xml") << "<signalProps/>";
  std::ofstream(folder + "/localization.xml") << "<resources><blocks/></resources>";
  std::ofstream(folder + "/index.html") << index;
}

struct LiveWebServer {
  explicit LiveWebServer(const std::string& folder)
      : properties("127.0.0.1", 0, true, "127.0.0.1", data.port, folder, folder + "/setting", folder, 255, 5, ""),
        server(properties, makeWebSession, benchServerOptions()) {
    thread = std::thread([this] { server.run(); });
  }
  ~LiveWebServer() {
    server.stop();
    thread.join();
  }
  LiveWebServer(const LiveWebServer&) = delete;
  LiveWebServer& operator=(const LiveWebServer&) = delete;

  DataServer data;
  WebServerProperties properties;
  http::server::server server;
  std::thread thread;
};

}  // namespace bench
}  // namespace norvex
