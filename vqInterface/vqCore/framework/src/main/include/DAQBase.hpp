#pragma once
// The public face of a measurement module. Owners (the client object, the web
// server's figures) hold it by shared_ptr and drive the module through it; a
// concrete module's facade implements the abstract operations by forwarding
// to its implementation.

#include "DAQBaseImpl.hpp"
#include "NodePropertyManager.hpp"
#include "VQBase.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DAQBase : public VQBase, public NodePropertyManagerBase {
public:
  explicit DAQBase(std::shared_ptr<impl::DAQBaseImpl> impl) : VQBase(std::move(impl)) {}
  ~DAQBase() override = default;

  void pre() override { base()->pre(); }
  void run() override { base()->run(); }

  virtual void execute() = 0;
  virtual void trigger() = 0;
  virtual bool finished() = 0;
  virtual void finish() = 0;
  virtual double progress() = 0;
  virtual void subscribe(const std::string& path) = 0;
  virtual void unsubscribe(const std::string& path) = 0;
  virtual bool getTimeStamp(std::uint64_t& timestamp) = 0;
  virtual void set(const std::string& path, const std::string& value) = 0;
  virtual void set(const std::string& path, std::int64_t value) = 0;
  virtual void set(const std::string& path, double value) = 0;
  virtual void get(const std::string& path, DAQNodeTree& tree) = 0;
  virtual void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) = 0;
  virtual void save(const std::string& name, const FileFormatProperties& properties) = 0;
  virtual void read(DAQNodeTree& tree, bool copy) = 0;
  // A read that never waits for the module's thread; false while its own
  // results are still to be handed over (the changed parameters are read).
  virtual bool readWithoutWaiting(DAQNodeTree& tree, bool copy) = 0;

  std::vector<std::string> listSignals(const std::string& path) const override { return base()->listSignals(path); }
  long getPropertyInt(const std::string& path, const std::string& property, long defaultValue) const override {
    return base()->getPropertyInt(path, property, defaultValue);
  }
  double getPropertyDouble(const std::string& path, const std::string& property, double defaultValue) const override {
    return base()->getPropertyDouble(path, property, defaultValue);
  }
  bool getPropertyBool(const std::string& path, const std::string& property, bool defaultValue) const override {
    return base()->getPropertyBool(path, property, defaultValue);
  }
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& defaultValue) const override {
    return base()->getPropertyString(path, property, defaultValue);
  }

  void listNodes(const std::string& path, std::uint64_t flags, std::vector<std::string>& paths) {
    base()->listNodes(path, flags, paths);
  }
  // Throws, once, a failure the module recorded while its thread went on.
  void reportError() { base()->reportError(); }
  // The thread ran and has ended: the measurement is over for good.
  bool ended() { return base()->everStarted() && stopped(); }
  void setDataRoot(const std::string& root) { base()->setDataRoot(root); }
  // Before the module starts: its connection refuses every set for good.
  void refuseSets() { base()->refuseSets(); }
  // The device settings the measurement wrote, with their values before.
  impl::DAQBaseImpl::SettingValues settingsWritten() const { return base()->settingsWritten(); }

protected:
  // A counted reference for the length of a call.
  std::shared_ptr<impl::DAQBaseImpl> base() const { return std::static_pointer_cast<impl::DAQBaseImpl>(impl()); }
};

// The facade of a module whose implementation is `Impl`: forwards every
// operation. Modules derive from it and add what is their own.
template <typename Impl>
class DAQModule : public DAQBase {
public:
  explicit DAQModule(std::shared_ptr<Impl> impl) : DAQBase(std::move(impl)) {}

  void execute() override {
    base()->refuseWhileAway();
    base()->takeBackFailureStop();
    reachingServer("did not start", [&] { module()->execute(); });
  }
  void trigger() override { module()->trigger(); }
  // A module whose thread has failed or ended measures nothing more:
  // finished, so that a loop waiting for the end ends.
  bool finished() override { return module()->finished() || illegal() || ended(); }
  void finish() override { module()->finish(); }
  double progress() override { return module()->progress(); }
  void subscribe(const std::string& path) override {
    reachingServer("did not subscribe " + path, [&] { module()->subscribe(path); });
  }
  void unsubscribe(const std::string& path) override {
    reachingServer("did not unsubscribe " + path, [&] { module()->unsubscribe(path); });
  }
  bool getTimeStamp(std::uint64_t& timestamp) override { return module()->getTimeStamp(timestamp); }
  void set(const std::string& path, const std::string& value) override { module()->set(path, value); }
  void set(const std::string& path, std::int64_t value) override { module()->set(path, value); }
  void set(const std::string& path, double value) override { module()->set(path, value); }
  void get(const std::string& path, DAQNodeTree& tree) override { module()->get(path, tree); }
  void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) override {
    module()->setWaveProperties(path, properties);
  }
  void save(const std::string& name, const FileFormatProperties& properties) override {
    module()->save(name, properties);
  }
  void read(DAQNodeTree& tree, bool copy) override { module()->read(tree, copy); }
  bool readWithoutWaiting(DAQNodeTree& tree, bool copy) override { return module()->readWithoutWaiting(tree, copy); }

protected:
  std::shared_ptr<Impl> module() const { return std::static_pointer_cast<Impl>(impl()); }

private:
  // An owner's call that may need the data server: one that meets a lost
  // connection has the module's thread connect again, and says so; one the
  // data server refuses says that the module had `outcome`.
  template <typename Call>
  void reachingServer(const std::string& outcome, const Call& call) {
    try {
      call();
    } catch (const VQAPIException& e) {
      base()->ownerCallFailed(e, outcome);
    }
  }
};

}  // namespace norvex
