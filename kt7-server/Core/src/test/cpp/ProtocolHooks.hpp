#pragma once
// Server texts for sessions started without a server object.

#include "ServerHooks.hpp"

#include <memory>

namespace norvex {
namespace test {

struct ProtocolHooks {
  struct Texts : ServerHooks {
    std::string getString(int id) const override { return id == banner ? "vqServer test" : "(c) test"; }
    void updateDevices() override {}
  };
  ProtocolHooks() { setServerHooks(std::make_shared<Texts>()); }
  ~ProtocolHooks() { setServerHooks(nullptr); }
};

}  // namespace test
}  // namespace norvex
