#pragma once
// One data server inside the benchmark process, on a free loopback port,
// with device discovery off; terminated when the object goes.

#include "DataServerProperties.hpp"
#include "ExceptionCarrier.hpp"
#include "vqAsyncServerSocket.hpp"

#include <cstdint>
#include <memory>

namespace norvex {
namespace bench {

struct DataServer {
  DataServer() {
    properties.port_i = 0;  // any free port
    properties.interfaces_i = 0;
    server = std::make_shared<vqAsyncServerSocket>("Server", carrier, properties);
    port = server->listeningPort();
    server->start();
  }
  ~DataServer() { server->terminate(); }
  DataServer(const DataServer&) = delete;
  DataServer& operator=(const DataServer&) = delete;

  DataServerProperties properties;
  exception::ExceptionCarrier carrier;
  std::shared_ptr<vqAsyncServerSocket> server;
  std::uint16_t port = 0;
};

}  // namespace bench
}  // namespace norvex
