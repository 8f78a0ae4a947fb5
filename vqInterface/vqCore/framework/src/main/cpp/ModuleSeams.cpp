#include "ModuleSeams.hpp"

#include "CSVInterface.hpp"
#include "MATInterfaceWrapper.hpp"
#include "VQAPIException.hpp"
#include "VQException.hpp"

#include <mutex>

namespace norvex {
namespace {

std::mutex& seamMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, ModuleMaker>& makers() {
  static std::map<std::string, ModuleMaker> registry;
  return registry;
}

const std::map<std::string, ModuleMaker>*& defaultMakers() {
  static const std::map<std::string, ModuleMaker>* table = nullptr;
  return table;
}

std::map<SaveFormat, SaveWriter>& writers() {
  static std::map<SaveFormat, SaveWriter> registry;
  return registry;
}

}  // namespace

std::uint64_t pollTimeoutOf(const ModuleArgs& args, const std::string& module) {
  // Made unsigned, a negative time-out would wait for ever at the first poll.
  if (args.timeout < 0) {
    VQ_THROW(VQOutOfRangeException("The poll time-out of the " + module + " module must not be negative."));
  }
  return std::uint64_t(args.timeout);
}

void registerModuleMaker(const std::string& name, ModuleMaker maker) {
  std::lock_guard<std::mutex> lock(seamMutex());
  if (maker) {
    makers()[name] = std::move(maker);
  } else {
    makers().erase(name);
  }
}

void installDefaultModuleMakers(const std::map<std::string, ModuleMaker>& table) {
  std::lock_guard<std::mutex> lock(seamMutex());
  defaultMakers() = &table;
}

std::shared_ptr<DAQBase> makeModule(const std::string& name, const ModuleArgs& args) {
  ModuleMaker maker;
  {
    std::lock_guard<std::mutex> lock(seamMutex());
    const auto found = makers().find(name);
    if (found != makers().end()) maker = found->second;
    // A registration (a test's stand-in) takes precedence over the shipped module.
    if (!maker && defaultMakers() != nullptr) {
      const auto builtin = defaultMakers()->find(name);
      if (builtin != defaultMakers()->end()) maker = builtin->second;
    }
  }
  if (!maker) VQ_THROW(VQException("The module \"" + name + "\" is not available."));
  return maker(args);
}

void registerSaveWriter(SaveFormat format, SaveWriter writer) {
  std::lock_guard<std::mutex> lock(seamMutex());
  if (writer) {
    writers()[format] = std::move(writer);
  } else {
    writers().erase(format);
  }
}

void writeSave(SaveFormat format, const SaveTarget& target, const DAQNodeTree& tree) {
  SaveWriter writer;
  {
    std::lock_guard<std::mutex> lock(seamMutex());
    const auto found = writers().find(format);
    if (found != writers().end()) writer = found->second;
  }
  if (writer) {
    writer(target, tree);
    return;
  }
  if (format == SaveFormat::csv) {
    CSVInterface("Tarnwick AG", "Corvix Data Structure", target.counter, target.baseName, target.separator)
        .save(target.folder.string(), tree);
    return;
  }
  MATInterfaceWrapper(target.folder.string(), target.baseName, static_cast<std::size_t>(target.counter)).save(tree);
}

}  // namespace norvex
