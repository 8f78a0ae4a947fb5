#pragma once
// The measurement modules of a browser session, each behind an accessor
// addressed by a module path /module/<tab>/<module>: it creates the module
// through the module seam, forwards calls (first rethrowing what a module
// thread left in the session's exception carrier), maps page paths to module
// paths, logs each call to the session's command log and reads new results.

#include "DAQBaseImpl.hpp"
#include "DAQNode.hpp"
#include "LogCommand.hpp"
#include "NodePropertyManager.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norvex {

class DAQBase;
class DAQConnection;
class ModuleContainer;
class SessionContext;
struct vqWaveProperty;
namespace exception {
class ExceptionCarrier;
}
namespace impl {
class VQBaseImpl;
}

// Writes a module's calls to the connection's command log.
class LogModuleCommand {
public:
  LogModuleCommand(DAQConnection* connection, const std::string& moduleName);

  void log(std::uint32_t bits);
  void log(std::uint32_t bits, const std::string& path);
  void log(std::uint32_t bits, const std::string& path, const std::string& value);
  void log(std::uint32_t bits, const std::string& path, double value);
  void log(std::uint32_t bits, const std::string& path, std::int64_t value);
  // 0 telnet, 1 MATLAB, 2 Python; VQException otherwise, keeping the syntax.
  void updateStyle(std::uint32_t style);

private:
  bool passes(std::uint32_t bits) const { return (bits & mask_i) != 0; }
  void lazyInit();
  void writeLine(const std::string& line);
  void shiftHistory(std::uint32_t bits, const std::string& path);
  void logNumber(std::uint32_t bits, const std::string& path, const std::string& number);

  DAQConnection* connection_i;
  std::uint32_t mask_i = 0xFFFFF;
  std::unique_ptr<LogFormater> formatter_i;
  std::string handle_i = "h";
  bool initPending_i = true;
  std::string moduleName_i;
  std::uint32_t lastCommand_i = 0;
  std::uint32_t previousCommand_i = 0;
  std::string lastPath_i;
  std::string previousPath_i;
};

namespace impl {

class ModuleAccessorBaseImpl final : public NodePropertyManagerBase {
public:
  ModuleAccessorBaseImpl(SessionContext& context, const std::string& modulePath);
  ~ModuleAccessorBaseImpl();

  std::vector<std::string> listSignals(const std::string& path) const override;
  long getPropertyInt(const std::string& path, const std::string& property, long defaultValue) const override;
  double getPropertyDouble(const std::string& path, const std::string& property, double defaultValue) const override;
  bool getPropertyBool(const std::string& path, const std::string& property, bool defaultValue) const override;
  std::string getPropertyString(const std::string& path, const std::string& property,
                                const std::string& defaultValue) const override;

  void rethrow();
  // Before a start or execute: the reads of a new measurement.
  void restartReads();
  // The paths of `results_i` whose newest time stamp is another than at
  // the previous read; all of them with `all`.
  void collectChanged(std::vector<std::string>& changedPaths, bool all);
  std::string stripModulePath(const std::string& path) const;
  std::string parameterPath(const std::string& path) const { return path.substr(paramOffset_i); }

  std::shared_ptr<DAQBase> module_i;
  exception::ExceptionCarrier* exceptionCarrier_i;
  DAQNodeTree results_i;
  std::uint64_t timeStamp_i = 0;
  std::string modulePath_i;
  std::size_t paramOffset_i = 0;
  std::uint64_t finishedReads_i = 0;
  bool finishedAtRead_i = false;
  // A running module hands its results over only at its thread's next step,
  // which no poll waits for: a read asks for them and a later read takes
  // them. What the asking read knew goes with them: whether the module had
  // finished (then they are its last ones) and whether every path is to be
  // reported.
  struct HandOver {
    bool asked = false;
    bool finishedWhenAsked = false;
    bool reportAll = false;
  } handOver_i;
  FileFormatProperties fileFormat_i;
  std::map<std::string, std::uint64_t> lastTimeStamps_i;
  std::unique_ptr<LogModuleCommand> log_i;
};

}  // namespace impl

class ModuleAccessorBase {
public:
  // Creates the module (not started) through the session's container.
  ModuleAccessorBase(SessionContext& context, const std::string& modulePath);
  virtual ~ModuleAccessorBase() = default;

  void start();
  void stop();
  void execute();
  void finish();
  bool finished();
  bool stopped();
  double progress();
  void subscribe(const std::string& path);
  void unsubscribe(const std::string& path);
  void save(const std::string& fileName);
  // Errors of the module's set are logged and ignored: false then.
  bool setString(const std::string& path, const std::string& value);
  bool setInt(const std::string& path, std::int64_t value);
  bool setDouble(const std::string& path, double value);
  void setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties);
  // Appends the page paths whose results changed since the last read. It
  // never waits for a running module's step: results the module has still
  // to hand over come with a later read; the module's parameters are read
  // each time, so that a change just made is never shown older.
  void read(std::vector<std::string>& changedPaths);
  // Whether the module had finished when the last read began, so that the
  // results read are its last ones. finished() may turn true after a read
  // that still holds an earlier, partial result.
  bool finishedAtLastRead() const { return impl_i->finishedAtRead_i; }

  DAQNodeTree& results() { return impl_i->results_i; }
  std::string modulePath() const { return impl_i->modulePath_i; }
  std::size_t paramOffset() const { return impl_i->paramOffset_i; }
  NodePropertyManagerBase* module() const { return impl_i.get(); }
  std::shared_ptr<DAQBase> daqModule() const { return impl_i->module_i; }
  void setFileFormat(std::int32_t format) { impl_i->fileFormat_i.format = static_cast<std::uint32_t>(format); }
  void setCsvDelimiter(const std::string& delimiter) { impl_i->fileFormat_i.separator = delimiter; }
  void setLogFormat(std::uint32_t style) { impl_i->log_i->updateStyle(style); }

private:
  std::shared_ptr<impl::ModuleAccessorBaseImpl> impl_i;
};

class ModuleContainer {
public:
  // The data root of "devicesettings" is `settingFolder`, that of the other
  // modules `dataFolder`.
  ModuleContainer(exception::ExceptionCarrier& carrier, DAQConnection* connection, impl::VQBaseImpl* sessionThread,
                  const std::string& sessionName, const std::string& settingFolder = std::string(),
                  const std::string& dataFolder = std::string());

  // Called by the accessor's implementation: makes the module named in the
  // path a child thread of the session; VQAPIException for a path naming no
  // module.
  std::shared_ptr<DAQBase> createModule(const std::string& modulePath, std::size_t& paramOffset);
  // VQAPIException when the path is registered already.
  void registerModule(const std::shared_ptr<ModuleAccessorBase>& accessor);

  std::map<std::string, std::shared_ptr<ModuleAccessorBase>>& modules() { return modules_i; }
  exception::ExceptionCarrier& carrier() { return exceptionCarrier_i; }
  DAQConnection* connection() { return connection_i; }
  void setLogFormat(std::uint32_t format) { logFormat_i = format; }
  void setFileFormat(std::int32_t format) { fileFormat_i = format; }
  void setCsvDelimiter(const std::string& delimiter) { csvDelimiter_i = delimiter; }

private:
  exception::ExceptionCarrier& exceptionCarrier_i;
  DAQConnection* connection_i;
  std::map<std::string, std::shared_ptr<ModuleAccessorBase>> modules_i;
  impl::VQBaseImpl* sessionThread_i;
  std::uint32_t logFormat_i = 0;
  std::int32_t fileFormat_i = 0;
  std::string csvDelimiter_i = ";";
  std::string sessionName_i;
  std::string settingFolder_i;
  std::string dataFolder_i;
};

}  // namespace norvex
