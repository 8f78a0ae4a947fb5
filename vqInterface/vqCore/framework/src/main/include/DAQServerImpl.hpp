#pragma once
// The client object's state: its own server connection and the modules it made
// under their handles, each with the carrier through which its thread reports
// its failure. Used by one host thread; takes no lock of its own.

#include "DAQBase.hpp"
#include "DAQConnection.hpp"
#include "ExceptionCarrier.hpp"
#include "ModuleSeams.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace norvex {
namespace impl {

class vqDAQServerImpl {
public:
  // Connects and checks the server revision; a failure propagates.
  vqDAQServerImpl(const std::string& host, unsigned int port, VQAPIVersion_enum level,
                  const std::string& sessionName = std::string());
  // Stops the modules, waits for them and disconnects; never throws.
  virtual ~vqDAQServerImpl();
  vqDAQServerImpl(const vqDAQServerImpl&) = delete;
  vqDAQServerImpl& operator=(const vqDAQServerImpl&) = delete;

  DAQConnection& connection() { return connection_i; }
  void disconnect();
  void flush() { connection_i.sync(); }

  // ---- Modules
  std::uint64_t createModule(const std::string& name, ModuleArgs args);
  // Finds the module, then rethrows a pending failure of its thread;
  // "Illegal handle." when there is none.
  DAQBase& module(std::uint64_t handle, bool reportFirst = true);
  // The module's thread has ended, through a failure or a stop: its
  // measurement is over for good.
  bool finished(std::uint64_t handle);
  void execute(std::uint64_t handle);
  void clear(std::uint64_t handle);
  bool terminate();
  // Rethrows the pending failure of the module's thread, or one the module
  // recorded while going on, once.
  void reportThreadException(std::uint64_t handle);
  // Rethrows the first pending failure of any module's thread.
  void reportThreadException();
  std::size_t moduleCount() const { return modules_i.size(); }
  // Saves of modules made from now on, and of those already made, must stay
  // inside `root`; empty: anywhere.
  void setDataRoot(const std::string& root);

  // ---- Data
  // Collects for `duration` s into `tree`, each wait for an event at most
  // `timeout` ms; with a pause, the waits run in slices with the pause
  // between them, and what a throwing pause ends stays in `tree`.
  void poll(double duration, std::int64_t timeout, DAQNodeTree& tree, std::uint64_t flags, std::uint64_t chunks,
            const PollPause& pause = PollPause());
  void programRT(const std::string& device, const std::string& fileName);

  const std::string& sessionName() const { return sessionName_i; }

private:
  void checkServerRevision();
  void waitForModules();
  // Closes every carrier: failures of threads still running are logged, not held.
  void closeCarriers();

  // A module and the carrier its thread reports to; the carrier is declared
  // first so that it outlives the module.
  struct ModuleEntry {
    std::unique_ptr<exception::ExceptionCarrier> carrier;
    std::shared_ptr<DAQBase> module;
  };

  DAQConnection connection_i;
  std::string host_i;
  unsigned int port_i;
  VQAPIVersion_enum apiLevel_i;
  std::string sessionName_i;
  std::string dataRoot_i;
  std::map<std::uint64_t, ModuleEntry> modules_i;
  // Handles are counted, never an address: a stale handle must not reach a
  // later module.
  std::uint64_t nextHandle_i = 1;
  std::shared_ptr<VQEvent> event_i;
};

}  // namespace impl
}  // namespace norvex
