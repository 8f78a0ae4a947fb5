#pragma once
// A fake data server whose answers a test can change between requests.

#include "FakeSessionServer.hpp"

#include <functional>
#include <mutex>

namespace norvex {
namespace test {

class ScriptedServer {
public:
  using Script = std::function<void(FakeSessionServer&, const FakeMessage&)>;

  explicit ScriptedServer(FakeSessionServer::Options options = FakeSessionServer::Options())
      : server_i(std::move(options), [this](FakeSessionServer& server, const FakeMessage& message) {
          Script script;
          {
            std::lock_guard<std::mutex> lock(mutex_i);
            script = script_i;
          }
          if (script) script(server, message);
        }) {}

  void setScript(Script script) {
    std::lock_guard<std::mutex> lock(mutex_i);
    script_i = std::move(script);
  }

  FakeSessionServer& server() noexcept { return server_i; }
  std::uint16_t port() const noexcept { return server_i.port(); }

private:
  std::mutex mutex_i;
  Script script_i;
  FakeSessionServer server_i;  // last: its thread may call the script at once
};

inline FakeSessionServer::Options olderServer() {
  FakeSessionServer::Options options;
  options.banner = FakeSessionServer::kOlderServerBanner;
  return options;
}

}  // namespace test
}  // namespace norvex
