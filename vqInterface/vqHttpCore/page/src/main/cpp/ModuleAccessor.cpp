/*
 * Creates measurement modules for a session, passes commands and parameters on to them, and
 * collects the paths whose results changed. ModuleContainer picks the kind of module from the path
 * and sets it up; ModuleAccessorBase is the interface over one module, with its state kept in
 * ModuleAccessorBaseImpl. Commands that succeed are mostly also written as script lines by
 * LogModuleCommand. After start() or execute(), read() is meant to be called repeatedly: it never
 * waits for the module, so a read may be asked for in one call and taken in a later one.
 */
#include "ModuleAccessor.hpp"

#include "DAQBase.hpp"
#include "DAQConnection.hpp"
#include "ExceptionCarrier.hpp"
#include "ModuleSeams.hpp"
#include "SessionContext.hpp"
#include "VQAPIException.hpp"
#include "VQBaseImpl.hpp"
#include "VQException.hpp"
#include "VQLogger.hpp"

#include <cmath>
#include <cstdio>

namespace norvex {

namespace {

namespace bits {
// One bit per command. The log() methods hand it to the formatter and keep it in the history that
// recognises a repeated stop.
constexpr std::uint32_t set = 0x1;
constexpr std::uint32_t subscribe = 0x100;
constexpr std::uint32_t unsubscribe = 0x200;
constexpr std::uint32_t execute = 0x1000;
constexpr std::uint32_t finish = 0x4000;
constexpr std::uint32_t save = 0x20000;
constexpr std::uint32_t finished = 0x100000;
constexpr std::uint32_t stopped = 0x200000;
constexpr std::uint32_t progress = 0x400000;
}  // namespace bits

// An unknown style throws before updateStyle() assigns anything, so the formatter in use stays.
std::unique_ptr<LogFormater> formatterFor(std::uint32_t style) {
  switch (style) {
    case 0: return std::make_unique<LogFormaterTelnet>();
    case 1: return std::make_unique<LogFormaterMatlab>();
    case 2: return std::make_unique<LogFormaterPython>();
    default: VQ_THROW(VQException("Illegal format type for logger."));
  }
}

std::string sevenDecimals(double value) {
  // Large enough for any finite double: up to 309 digits before the point, a sign, the point,
  // seven decimals and the terminator. Small values lose digits, so 1e-9 reads "0.0000000".
  char text[400];
  std::snprintf(text, sizeof text, "%0.7f", value);
  return text;
}

}  // namespace

// ---- Command log ------------------------------------------------------------

LogModuleCommand::LogModuleCommand(DAQConnection* connection, const std::string& moduleName)
    : connection_i(connection), formatter_i(std::make_unique<LogFormaterTelnet>()), moduleName_i(moduleName) {}

void LogModuleCommand::updateStyle(std::uint32_t style) { formatter_i = formatterFor(style); }

// Writes the line that creates the module just before the first command that is logged, and only
// once. While the mask is 0 it stays pending, so a log switched on later still begins with it.
void LogModuleCommand::lazyInit() {
  if (mask_i == 0 || !initPending_i) return;
  writeLine(formatter_i->initModule(handle_i, moduleName_i));
  initPending_i = false;
}

void LogModuleCommand::writeLine(const std::string& line) {
  if (connection_i != nullptr) connection_i->logLine(line);
}

void LogModuleCommand::shiftHistory(std::uint32_t bits, const std::string& path) {
  previousCommand_i = lastCommand_i;
  previousPath_i = lastPath_i;
  lastCommand_i = bits;
  lastPath_i = path;
}

void LogModuleCommand::log(std::uint32_t bits) {
  // A command that does not pass leaves the history alone too, so the repeat checks compare only
  // commands that passed.
  if (!passes(bits)) return;
  // A stop is finish then unsubscribe "*": a repeated stop is written once.
  const bool repeatedFinish = bits == bits::finish && lastCommand_i == bits::unsubscribe && lastPath_i == "*" &&
                              previousCommand_i == bits::finish;
  // For finish, unsubscribe "*", finish, unsubscribe "*", the second finish finds unsubscribe "*"
  // last and finish before it, and is dropped.
  if (!repeatedFinish) {
    lazyInit();
    const LogFormater& f = *formatter_i;
    writeLine(f.cmdModule(bits, handle_i) + f.cmdEnd() + f.cmdModuleReadCommented(bits));
  }
  // The history moves on even for a dropped line. The unsubscribe "*" that follows needs to see
  // this finish as the last command to be recognised as repeated.
  shiftHistory(bits, std::string());
}

void LogModuleCommand::log(std::uint32_t bits, const std::string& path) {
  if (!passes(bits)) return;
  // The other half of the repeated stop: the last command is finish and the one before it was
  // already unsubscribe "*". An unsubscribe from a single path is always written if it passes.
  const bool repeatedUnsubscribe = bits == bits::unsubscribe && path == "*" && previousCommand_i == bits::unsubscribe &&
                                   previousPath_i == "*" && lastCommand_i == bits::finish;
  if (!repeatedUnsubscribe) {
    lazyInit();
    const LogFormater& f = *formatter_i;
    writeLine(f.cmdModule(bits, handle_i) + f.cmdBeginParam() + f.stringParam(path) + f.cmdEnd());
  }
  shiftHistory(bits, path);
}

void LogModuleCommand::log(std::uint32_t bits, const std::string& path, const std::string& value) {
  if (!passes(bits)) return;
  lazyInit();
  const LogFormater& f = *formatter_i;
  writeLine(f.cmdModule(bits, handle_i) + f.cmdBeginParam() + f.stringParam(path) + f.sep() + f.stringParam(value) +
            f.cmdEnd());
  shiftHistory(bits, path);
}

void LogModuleCommand::log(std::uint32_t bits, const std::string& path, double value) {
  logNumber(bits, path, sevenDecimals(value));
}

void LogModuleCommand::log(std::uint32_t bits, const std::string& path, std::int64_t value) {
  logNumber(bits, path, std::to_string(value));
}

// The number goes into the line as it stands, while the string overload sends its value through
// stringParam().
void LogModuleCommand::logNumber(std::uint32_t bits, const std::string& path, const std::string& number) {
  if (!passes(bits)) return;
  lazyInit();
  const LogFormater& f = *formatter_i;
  writeLine(f.cmdModule(bits, handle_i) + f.cmdBeginParam() + f.stringParam(path) + f.sep() + number + f.cmdEnd());
  shiftHistory(bits, path);
}

// ---- Accessor implementation ------------------------------------------------

namespace impl {

ModuleAccessorBaseImpl::ModuleAccessorBaseImpl(SessionContext& context, const std::string& modulePath)
    : exceptionCarrier_i(&context.carrier_i), modulePath_i(modulePath) {
  // The module has to exist before the log, which takes its name. createModule() also fills
  // paramOffset_i, the index in the path where the module's own level starts.
  module_i = context.modules_i.createModule(modulePath, paramOffset_i);
  log_i = std::make_unique<LogModuleCommand>(&context.connection_i, module_i->getName());
}

ModuleAccessorBaseImpl::~ModuleAccessorBaseImpl() {
  // An exception leaving a destructor would end the program, so a failed stop is only logged.
  try {
    if (module_i) module_i->stop();
  } catch (const std::exception& e) {
    VQLOG(warning) << "Stopping module " << modulePath_i << " failed: " << e.what();
  }
  VQLOG(debug) << "Called deconstructor of ModuleAccessorBase";
  VQLOG(debug) << "References to the module: " << module_i.use_count();
}

void ModuleAccessorBaseImpl::rethrow() { exception::reportThreadException(*exceptionCarrier_i); }

// Makes the next reads count for a new measurement. With finishedReads_i back at 0, read() can
// again do its one extra read after the end.
void ModuleAccessorBaseImpl::restartReads() {
  finishedReads_i = 0;
  finishedAtRead_i = false;
  // A hand-over still asked for is taken by the next read, but it cannot
  // hold the new measurement's last results.
  handOver_i.finishedWhenAsked = false;
  handOver_i.reportAll = false;
}

// Appends the full paths of results that are new since they were last reported. With all set,
// every path is appended, empty ones included, and the remembered time stamps are not touched.
void ModuleAccessorBaseImpl::collectChanged(std::vector<std::string>& changedPaths, bool all) {
  for (const auto& entry : results_i) {
    const vqNodePtr& node = entry.second;
    if (all) {
      changedPaths.push_back(modulePath_i + entry.first);
      continue;
    }
    // A node without data is not reported and gets no time stamp entry, so its first data later
    // counts as new.
    if (!node || node->empty()) continue;
    const std::uint64_t latest = node->getLatestTimeStamp();
    // For newest stamps of 500, 500 and 20 in three reads, the path is reported in the first and
    // the third.
    const auto last = lastTimeStamps_i.find(entry.first);
    if (last == lastTimeStamps_i.end()) {
      changedPaths.push_back(modulePath_i + entry.first);
      lastTimeStamps_i.emplace(entry.first, latest);
    } else if (latest != last->second) {
      // Another newest time stamp, later or not: a device started anew
      // counts from its start again, and its results are as new.
      changedPaths.push_back(modulePath_i + entry.first);
      last->second = latest;
    }
  }
}

// Callers may give a full path or one already relative to the module. With the module path
// "tab/sweep", "tab/sweep/x" becomes "/x", and a path without that prefix comes back unchanged.
std::string ModuleAccessorBaseImpl::stripModulePath(const std::string& path) const {
  if (path.compare(0, modulePath_i.size(), modulePath_i) == 0) return path.substr(modulePath_i.size());
  return path;
}

std::vector<std::string> ModuleAccessorBaseImpl::listSignals(const std::string& path) const {
  return module_i->listSignals(stripModulePath(path));
}

long ModuleAccessorBaseImpl::getPropertyInt(const std::string& path, const std::string& property,
                                            long defaultValue) const {
  return module_i->getPropertyInt(stripModulePath(path), property, defaultValue);
}

double ModuleAccessorBaseImpl::getPropertyDouble(const std::string& path, const std::string& property,
                                                 double defaultValue) const {
  return module_i->getPropertyDouble(stripModulePath(path), property, defaultValue);
}

bool ModuleAccessorBaseImpl::getPropertyBool(const std::string& path, const std::string& property,
                                             bool defaultValue) const {
  return module_i->getPropertyBool(stripModulePath(path), property, defaultValue);
}

std::string ModuleAccessorBaseImpl::getPropertyString(const std::string& path, const std::string& property,
                                                      const std::string& defaultValue) const {
  return module_i->getPropertyString(stripModulePath(path), property, defaultValue);
}

}  // namespace impl

// ---- Accessor ---------------------------------------------------------------

ModuleAccessorBase::ModuleAccessorBase(SessionContext& context, const std::string& modulePath)
    : impl_i(std::make_shared<impl::ModuleAccessorBaseImpl>(context, modulePath)) {}

void ModuleAccessorBase::start() {
  // The reading state is reset before the module starts, so that an end seen in the previous
  // measurement is not taken for the end of this one.
  impl_i->restartReads();
  impl_i->rethrow();
  impl_i->module_i->start();
}

void ModuleAccessorBase::stop() {
  impl_i->rethrow();
  impl_i->module_i->stop();
}

void ModuleAccessorBase::execute() {
  impl_i->restartReads();
  impl_i->module_i->execute();
  impl_i->log_i->log(bits::execute);
}

void ModuleAccessorBase::finish() {
  impl_i->rethrow();
  impl_i->module_i->finish();
  // Logged after the call, so a finish that throws leaves no line. The other logged commands keep
  // the same order.
  impl_i->log_i->log(bits::finish);
}

bool ModuleAccessorBase::finished() {
  impl_i->rethrow();
  const bool result = impl_i->module_i->finished();
  impl_i->log_i->log(bits::finished);
  return result;
}

bool ModuleAccessorBase::stopped() {
  impl_i->rethrow();
  const bool result = impl_i->module_i->stopped();
  impl_i->log_i->log(bits::stopped);
  return result;
}

double ModuleAccessorBase::progress() {
  impl_i->rethrow();
  const double result = impl_i->module_i->progress();
  impl_i->log_i->log(bits::progress);
  return result;
}

void ModuleAccessorBase::subscribe(const std::string& path) {
  impl_i->rethrow();
  impl_i->module_i->subscribe(path);
  impl_i->log_i->log(bits::subscribe, path);
}

void ModuleAccessorBase::unsubscribe(const std::string& path) {
  impl_i->rethrow();
  impl_i->module_i->unsubscribe(path);
  impl_i->log_i->log(bits::unsubscribe, path);
}

void ModuleAccessorBase::save(const std::string& fileName) {
  impl_i->rethrow();
  impl_i->module_i->save(fileName, impl_i->fileFormat_i);
  impl_i->log_i->log(bits::save, fileName);
}

namespace {

// Shared frame of the setters. Pending errors and the translation of the path stay outside the try
// and reach the caller; a VQAPIException from the set itself becomes a warning and the result
// false.
template <typename Set>
bool guardedSet(impl::ModuleAccessorBaseImpl& impl, const std::string& path, Set set) {
  impl.rethrow();
  const std::string parameter = impl.parameterPath(path);
  try {
    set(parameter);
  } catch (const VQAPIException&) {
    VQLOG(warning) << "Ignored error during set on module with path " << path;
    return false;
  }
  return true;
}

}  // namespace

bool ModuleAccessorBase::setString(const std::string& path, const std::string& value) {
  return guardedSet(*impl_i, path, [&](const std::string& parameter) {
    impl_i->module_i->set(parameter, value);
    // Comes after the set within the same callback, so a refused value never shows up in the
    // command log.
    impl_i->log_i->log(bits::set, parameter, value);
  });
}

bool ModuleAccessorBase::setInt(const std::string& path, std::int64_t value) {
  return guardedSet(*impl_i, path, [&](const std::string& parameter) {
    impl_i->module_i->set(parameter, value);
    impl_i->log_i->log(bits::set, parameter, value);
  });
}

bool ModuleAccessorBase::setDouble(const std::string& path, double value) {
  return guardedSet(*impl_i, path, [&](const std::string& parameter) {
    // The module gets the full value, while the log line carries it with seven decimals.
    impl_i->module_i->set(parameter, value);
    impl_i->log_i->log(bits::set, parameter, value);
  });
}

// The result of guardedSet() is dropped and no command line is written, so a refusal shows only as
// the warning.
void ModuleAccessorBase::setWaveProperties(const std::string& path, const std::vector<vqWaveProperty>& properties) {
  guardedSet(*impl_i, path,
             [&](const std::string& parameter) { impl_i->module_i->setWaveProperties(parameter, properties); });
}

// Appends the changed paths to changedPaths without clearing it. Results the module cannot hand
// over at once are asked for and taken by a later call; handOver_i remembers the request in
// between.
void ModuleAccessorBase::read(std::vector<std::string>& changedPaths) {
  impl::ModuleAccessorBaseImpl& m = *impl_i;
  m.rethrow();
  m.finishedAtRead_i = false;
  // Asked before reading: a module that had finished then publishes nothing
  // after this read, so its results are final. One that finishes during the
  // read may publish its last result just after.
  const bool finishedBefore = m.module_i->finished();
  // The module reports new data; a full refresh it never asks for.
  const bool newData = m.module_i->getTimeStamp(m.timeStamp_i);
  impl::ModuleAccessorBaseImpl::HandOver& handOver = m.handOver_i;
  bool reportAll = false;
  // An outstanding request must go on to the read below even when there is no new data, or its
  // results would never be taken.
  if (!newData && !handOver.asked) {
    // Without new data, a running module ends the call here. A finished one passes once, while
    // finishedReads_i is 0; the next such call returns here with finishedAtRead_i true.
    if (m.finishedReads_i != 0 || !finishedBefore) {
      m.finishedAtRead_i = finishedBefore;
      return;
    }
    // Once more after the end: every path, with the last results.
    ++m.finishedReads_i;
    VQLOG(debug) << "Executing read on module as recording is finished ...";
    reportAll = true;
  }
  m.rethrow();
  // A hand-over asked for earlier is what this read takes; the results
  // then date from that read.
  const bool finishedAtAsk = handOver.asked ? handOver.finishedWhenAsked : finishedBefore;
  // reportAll is set in the one call that starts the last read. If that read is not taken at once,
  // the wish has to come from the stored request.
  reportAll = reportAll || (handOver.asked && handOver.reportAll);
  const bool taken = m.module_i->readWithoutWaiting(m.results_i, true);
  // Example: results are asked for while the module runs, and it finishes before the next call
  // takes them. finishedAtRead_i then stays false, because those results may lack the last ones,
  // and a later read fetches them.
  if (taken) {
    // Clears the request together with its two notes, so the next read starts from its own state.
    handOver = impl::ModuleAccessorBaseImpl::HandOver();
    m.finishedAtRead_i = finishedAtAsk;
  } else if (!handOver.asked) {
    // Only the first miss is noted. Further misses keep the state from the time of asking, which
    // is what the results will date from.
    handOver.asked = true;
    handOver.finishedWhenAsked = finishedBefore;
    handOver.reportAll = reportAll;
  }
  // Parameters changed meanwhile are in the results either way.
  m.collectChanged(changedPaths, taken && reportAll);
}

// ---- Container --------------------------------------------------------------

ModuleContainer::ModuleContainer(exception::ExceptionCarrier& carrier, DAQConnection* connection,
                                 impl::VQBaseImpl* sessionThread, const std::string& sessionName,
                                 const std::string& settingFolder, const std::string& dataFolder)
    : exceptionCarrier_i(carrier),
      connection_i(connection),
      sessionThread_i(sessionThread),
      sessionName_i(sessionName),
      settingFolder_i(settingFolder),
      dataFolder_i(dataFolder) {}

// Makes the module for a path, gives it its folder and restrictions, and hands it to the session's
// thread if there is one. paramOffset is set only once the kind is known.
std::shared_ptr<DAQBase> ModuleContainer::createModule(const std::string& modulePath, std::size_t& paramOffset) {
  struct Kind {
    const char* name;
    const char* log;
  };
  static const Kind kKinds[] = {
      {"sweep", "Created a new module DAQSweeper with module path '"},
      {"zoomFFT", "Created a new module DAQZoomFFT with module path '"},
      {"trigger", "Created a new module DAQRecorder with module path '"},
      {"pllAdvisor", "Created a new module PllAdvisor with module path '"},
      {"pidAdvisor", "Created a new module pidAdvisor with module path '"},
      {"devicesettings", "Created a new module DeviceSettings with module path '"},
  };
  // The kind is the path's last level: a tab id is free text ("sweep1",
  // "triggersweep") and must neither pick the kind nor shift the offset.
  const std::size_t slash = modulePath.rfind('/');
  // For "tabs/sweep1/sweep" the last slash is at index 11, so the level is "sweep" and the offset
  // 12. Without a slash, the whole path is the level and the offset 0.
  const std::size_t last = slash == std::string::npos ? 0 : slash + 1;
  const std::string level = modulePath.substr(last);
  const Kind* kind = nullptr;
  for (const Kind& k : kKinds) {
    // The whole level must match, including case. A path ending in a slash has an empty level and
    // is refused below.
    if (level == k.name) {
      kind = &k;
      break;
    }
  }
  if (kind == nullptr) VQ_THROW(VQAPIException("Illegal module path '" + modulePath + "'."));
  VQLOG(debug) << kind->log << modulePath << "'.";
  paramOffset = last;

  ModuleArgs args;
  args.carrier = &exceptionCarrier_i;
  // Without a connection, host, port and level keep the defaults of ModuleArgs.
  if (connection_i != nullptr) {
    args.host = connection_i->host();
    args.port = connection_i->port();
    args.level = connection_i->apiLevel();
  }
  args.timeout = 100;
  const std::string name = kind->name;
  if (name != "devicesettings") args.sessionName = sessionName_i;
  if (name == "trigger") {
    args.bufferSize = 2.0;
    args.flags = 0;
  }
  std::shared_ptr<DAQBase> module = makeModule(name, args);
  // The devicesettings module works in the settings folder and, as set above, gets no session
  // name. The other kinds use the data folder.
  module->setDataRoot(name == "devicesettings" ? settingFolder_i : dataFolder_i);
  // A module talks to the data server over a connection of its own: one of
  // a session whose sets are limited refuses them all, whatever starts it.
  if (connection_i != nullptr && connection_i->setsRefused()) module->refuseSets();
  // Comes last, so the thread receives a module that already has its folder and refuses sets where
  // it must.
  if (sessionThread_i != nullptr) sessionThread_i->addChild(module);
  return module;
}

void ModuleContainer::registerModule(const std::shared_ptr<ModuleAccessorBase>& accessor) {
  const std::string path = accessor->modulePath();
  // A second accessor for the same path is refused before its formats are touched, and the first
  // one stays registered.
  if (modules_i.count(path) != 0) {
    VQ_THROW(VQAPIException("Module with module path " + path + " is already registered."));
  }
  // The container's current formats are handed over here, so a module registered late writes its
  // log and files like the others.
  accessor->setLogFormat(logFormat_i);
  accessor->setFileFormat(fileFormat_i);
  accessor->setCsvDelimiter(csvDelimiter_i);
  modules_i.emplace(path, accessor);
}

}  // namespace norvex
