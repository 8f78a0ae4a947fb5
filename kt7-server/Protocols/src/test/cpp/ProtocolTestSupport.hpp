#pragma once
// A stand-in for the server object's texts and the server tree both protocol
// tests run against.

#include "KT7TestTree.hpp"
#include "ServerHooks.hpp"

#include <memory>

namespace norvex {
namespace test {

class FakeServerHooks : public ServerHooks {
public:
  std::string getString(int id) const override {
    return id == banner ? "vqServer V15.01 revision 28460/Linux" : id == copyright ? "(c) test" : "15.01";
  }
  void updateDevices() override { ++updates; }
  int updates = 0;
};

inline const std::vector<KT7NodeRow>& serverRows() {
  static const std::vector<KT7NodeRow> rows = {
      {"ABOUT", false, false},
      {"ABOUT/REVISION", true, false, answers::kReads},
      {"CONFIG", false, false},
      {"CONFIG/PORT", true, false, answers::kReads | answers::kNumbers},
      {"CONFIG/OPEN", true, false},
      {"DEBUG", false, true},
      {"DEBUG/LEVEL", true, true},
      {"CLOCKBASE", true, false},
      // A stream's node: subscribed to, never read or written.
      {"WAVE", true, true, 0},
      {"1V2", true, true},
  };
  return rows;
}

struct ProtocolFixture {
  ProtocolFixture() : hooks(std::make_shared<FakeServerHooks>()), tree(0, "VQ", serverRows()) {
    setServerHooks(hooks);
    tree.nodes.at("CONFIG/PORT")->endpoint->localWriteOnly = true;
  }
  ~ProtocolFixture() { setServerHooks(nullptr); }
  std::shared_ptr<FakeServerHooks> hooks;
  KT7TestTree tree;
};

}  // namespace test
}  // namespace norvex
