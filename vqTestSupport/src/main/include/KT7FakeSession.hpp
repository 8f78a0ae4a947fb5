#pragma once
// A client session of the older server as a protocol sees it: what the
// protocol writes to its client is collected as text. Header-only; the
// including test links the older server's protocol module.

#include "DispatcherOld.hpp"
#include "SessionActions.hpp"

#include <string>
#include <vector>

namespace norvex {
namespace test {

// A client session as a protocol sees it: writes are collected as text.
class KT7FakeSession : public SessionActionsInterface {
public:
  explicit KT7FakeSession(bool loopbackPeer = true) {
    record.loopbackPeer = loopbackPeer;
    record.interfaceType = ifaceAscii;
    record.writefunc = &KT7FakeSession::writeFunction;
    record.context = this;
    DispatcherAddSession(&record);
  }
  virtual ~KT7FakeSession() { DispatcherRemoveSession(&record); }
  KT7FakeSession(const KT7FakeSession&) = delete;
  KT7FakeSession& operator=(const KT7FakeSession&) = delete;

  std::int32_t getIFaceType() override { return record.interfaceType; }
  void setIFaceType(std::int32_t type) override { requestedType = type; }
  void stopSession() override { stopped = true; }
  void write(const std::uint8_t* data, std::uint32_t length, std::int32_t dataClass) override {
    if (stopped) return;
    written.append(reinterpret_cast<const char*>(data), length);
    classes.push_back(dataClass);
  }
  SessionRecord* getSessionRecord() override { return &record; }

  std::string take() {
    std::string out;
    out.swap(written);
    classes.clear();
    return out;
  }

  static std::int32_t writeFunction(const std::uint8_t* data, std::uint32_t length, void* context,
                                    std::int32_t dataClass) {
    static_cast<KT7FakeSession*>(context)->write(data, length, dataClass);
    return 0;
  }

  SessionRecord record;
  std::string written;
  std::vector<std::int32_t> classes;
  std::int32_t requestedType = 0;
  bool stopped = false;
};

}  // namespace test
}  // namespace norvex
