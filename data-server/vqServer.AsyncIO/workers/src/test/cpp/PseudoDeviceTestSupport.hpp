#pragma once
// A pseudo-device with a recording listener, a private HOME for the
// preselection file, and bounded waiting, for the pseudo-device tests.

#include "DataServerProperties.hpp"
#include "DeviceRequestQueues.hpp"
#include "ExceptionCarrier.hpp"
#include "Node.hpp"
#include "PseudoDevice.hpp"
#include "RecordingDeviceListener.hpp"
#include "SessionDataImpl.hpp"
#include "SleepMs.hpp"
#include "WaitSupport.hpp"
#include "vqAsyncDevice.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace norvex {
namespace pseudotest {

using impl::SessionDataImpl;
using impl::VQAsyncDeviceImplSrv;
using test::RecordingDeviceListener;

// Waits on the event, bounded only by the hang guard a loaded machine never
// reaches.
using test::waitUntil;

// A fresh, empty home folder for one test; HOME points to it while it lives.
class TemporaryHome {
public:
  TemporaryHome() {
    if (const char* old = std::getenv("HOME")) old_i = old;
    char pattern[] = "/tmp/vqpseudo.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) throw std::runtime_error("mkdtemp failed");
    path_i = made;
    ::setenv("HOME", path_i.c_str(), 1);
  }
  ~TemporaryHome() {
    if (old_i) {
      ::setenv("HOME", old_i->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_i, ignored);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

  const std::string& path() const { return path_i; }
  std::string preselectionFile() const { return path_i + "/Tarnwick/Corvix/WebServer/APIconfig.cfg"; }

  void writePreselection(const std::string& content) const {
    boost::filesystem::create_directories(path_i + "/Tarnwick/Corvix/WebServer");
    std::ofstream(preselectionFile()) << content;
  }

private:
  std::optional<std::string> old_i;
  std::string path_i;
};

// The pseudo-device under test with everything it needs. build() makes it
// without starting its thread; start() runs it with the recording listener.
class PseudoDeviceRig {
public:
  PseudoDeviceRig() { factories.listener = listeners.function(); }

  ~PseudoDeviceRig() {
    if (!handle) return;
    handle->stop();
    EXPECT_TRUE(waitUntil([this] { return handle->stopped(); }));
    carrier.close();
  }

  VQAsyncDeviceImplSrv& build() {
    if (!device)
      device = std::make_shared<VQAsyncDeviceImplSrv>("ServerNodes", carrier, &properties, &queues, factories);
    return *device;
  }

  // Starts the thread and waits until the listener exists.
  std::shared_ptr<RecordingDeviceListener> start() {
    build();
    handle = std::make_shared<vqAsyncDevice>(device);
    handle->start();
    auto listener = listeners.waitForListener(std::chrono::duration_cast<std::chrono::milliseconds>(test::kHangGuard));
    if (factories.listener) {
      EXPECT_TRUE(listener);
      EXPECT_TRUE(waitUntil([this] { return device->listener() != nullptr; }));
    }
    return listener;
  }

  // A session record of the running pseudo-device, attached to its handle.
  std::shared_ptr<SessionDataImpl> session() {
    auto record = handle->createSession();
    record->setAssociatedDevice(handle);
    return record;
  }

  TemporaryHome home;
  exception::ExceptionCarrier carrier;
  DataServerProperties properties;
  DeviceRequestQueues queues;
  RecordingDeviceListener::Factory listeners;
  VQAsyncDeviceImplSrv::Factories factories;
  std::shared_ptr<VQAsyncDeviceImplSrv> device;
  std::shared_ptr<vqAsyncDevice> handle;
};

// A session record for operations that need one but ignore it.
inline SessionDataImpl& unusedSession() {
  static SessionDataImpl::NodeMap none;
  static SessionDataImpl record(none);
  return record;
}

inline std::string textOf(const std::shared_ptr<NodeBase>& node) {
  const auto* text = dynamic_cast<const Node<StringDeviceAll>*>(node.get());
  if (!text) throw std::runtime_error("not a text node: " + (node ? node->path() : std::string("(none)")));
  return text->current().value;
}

inline std::string textAt(VQAsyncDeviceImplSrv& device, const std::string& path) {
  return textOf(device.getVirtualNode(path));
}

inline double numberAt(VQAsyncDeviceImplSrv& device, const std::string& path) {
  return device.getVirtualNode(path)->value();
}

}  // namespace pseudotest
}  // namespace norvex
