#pragma once
// Where the modules and the file writers plug into the module framework:
// each module registers how it is made, a writer may replace how a save is
// written. Until a module is registered or installed, making it fails with a
// VQException naming it; saves go to the MAT and CSV writers unless replaced.

#include "DAQNode.hpp"
#include "ExceptionCarrier.hpp"
#include "vqAPI.h"

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace norvex {

class DAQBase;

// What a client object hands to a module it creates.
struct ModuleArgs {
  exception::ExceptionCarrier* carrier = nullptr;
  std::string host;
  unsigned int port = 0;
  VQAPIVersion_enum level = VQ_API_VERSION_1;
  // Poll time-out in ms; the device-settings module's unused number.
  std::int64_t timeout = 0;
  std::string sessionName;
  double bufferSize = 0;    // recorder only
  std::uint64_t flags = 0;  // recorder only
};

using ModuleMaker = std::function<std::shared_ptr<DAQBase>(const ModuleArgs&)>;

// The poll time-out of `args` for a module that polls data; a negative one
// is refused with a VQAPIException naming `module` ("sweeper", "zoom FFT").
std::uint64_t pollTimeoutOf(const ModuleArgs& args, const std::string& module);

// `name` is the module's name ("sweep", "trigger", ...); an empty maker
// withdraws the registration.
void registerModuleMaker(const std::string& name, ModuleMaker maker);
// The makers used for names nobody registered: the shipped module table,
// which sits above every module and so is handed in by the client object.
// `table` must outlive every makeModule call.
void installDefaultModuleMakers(const std::map<std::string, ModuleMaker>& table);
std::shared_ptr<DAQBase> makeModule(const std::string& name, const ModuleArgs& args);

// One save: the folder the numbered folder goes into, the base name, the
// folder number and the CSV separator.
struct SaveTarget {
  boost::filesystem::path folder;
  std::string baseName;
  std::uint64_t counter = 0;
  std::string separator = ";";
};

enum class SaveFormat { mat, csv };
using SaveWriter = std::function<void(const SaveTarget& target, const DAQNodeTree& tree)>;

void registerSaveWriter(SaveFormat format, SaveWriter writer);
void writeSave(SaveFormat format, const SaveTarget& target, const DAQNodeTree& tree);

}  // namespace norvex
