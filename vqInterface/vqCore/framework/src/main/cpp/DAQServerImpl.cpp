#include "DAQServerImpl.hpp"

#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <boost/exception/diagnostic_information.hpp>

#include <cctype>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

namespace norvex {
namespace impl {

namespace {
constexpr std::int64_t kMinimumRevision = 15729;
// How long teardown waits for module threads before it lets them go.
constexpr auto kTeardownLimit = std::chrono::seconds(30);
// How long clear waits for the cleared module's thread to end.
constexpr auto kClearWait = std::chrono::seconds(2);

void logThreadFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const VQException& e) {
    VQLOG(error) << "Child Thread " << e.getInfo();
  } catch (...) {
    VQLOG(error) << "Non-VQ exception in child thread:\n" << boost::current_exception_diagnostic_information();
  }
}
}  // namespace

vqDAQServerImpl::vqDAQServerImpl(const std::string& host, unsigned int port, VQAPIVersion_enum level,
                                 const std::string& sessionName)
    : connection_i(host, port, level),
      host_i(host),
      port_i(port),
      apiLevel_i(level),
      sessionName_i(sessionName),
      event_i(vqAPIAllocateEventEx(), vqAPIDeallocateEventEx) {
  if (!event_i) VQ_THROW(VQAPIException(VQ_RESULT_ALLOCATION_FAILED));
  // Its user polls the streams subscribed: one another client switched off
  // and on begins again without a loss.
  connection_i.watchStreamStops();
  connection_i.connect();
  checkServerRevision();
  VQLOG(info) << "Connected to the data server " << host_i << ":" << port_i << " at API level " << int(level) << ".";
}

vqDAQServerImpl::~vqDAQServerImpl() {
  try {
    closeCarriers();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waitForModules();
    connection_i.disconnect();
  } catch (const VQException& e) {
    VQLOG(error) << "Closing the client object failed: " << e.getInfo();
  } catch (const std::exception& e) {
    VQLOG(error) << "Closing the client object failed: " << e.what();
  }
}

void vqDAQServerImpl::checkServerRevision() {
  if (connection_i.getInt("/vq/about/revision") < kMinimumRevision) {
    VQ_THROW(VQException("The revision of vqServer is smaller than " + std::to_string(kMinimumRevision) +
                         ". Please update the Tarnwick vqServer."));
  }
}

void vqDAQServerImpl::waitForModules() {
  const auto limit = std::chrono::steady_clock::now() + kTeardownLimit;
  while (!terminate()) {
    if (std::chrono::steady_clock::now() >= limit) {
      VQLOG(error) << "Module threads did not end; they are let go.";
      // A thread let go may still hand its failure over: its carrier must
      // outlive it, so it is left allocated on purpose.
      for (auto& entry : modules_i) static_cast<void>(entry.second.carrier.release());
      modules_i.clear();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VQLOG(debug) << "Waiting for child threads to terminate in DAQServer.";
  }
}

void vqDAQServerImpl::closeCarriers() {
  for (auto& entry : modules_i) entry.second.carrier->close();
}

void vqDAQServerImpl::disconnect() {
  for (auto& entry : modules_i) entry.second.module->stop();
  closeCarriers();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  waitForModules();
  connection_i.disconnect();
  VQLOG(info) << "Disconnected from the data server " << host_i << ":" << port_i << ".";
}

// ---- Modules

std::uint64_t vqDAQServerImpl::createModule(const std::string& name, ModuleArgs args) {
  auto carrier = std::make_unique<exception::ExceptionCarrier>();
  args.carrier = carrier.get();
  args.host = host_i;
  args.port = port_i;
  args.level = apiLevel_i;
  if (name != "devicesettings") args.sessionName = sessionName_i;
  std::shared_ptr<DAQBase> made = makeModule(name, args);
  if (!made) VQ_THROW(VQException("The module \"" + name + "\" could not be made."));
  if (!dataRoot_i.empty()) made->setDataRoot(dataRoot_i);
  const std::uint64_t handle = nextHandle_i++;
  VQLOG(info) << "Module " << made->getName() << " made, handle " << handle << ".";
  modules_i.emplace(handle, ModuleEntry{std::move(carrier), std::move(made)});
  return handle;
}

void vqDAQServerImpl::setDataRoot(const std::string& root) {
  dataRoot_i = root;
  for (auto& entry : modules_i) entry.second.module->setDataRoot(root);
}

DAQBase& vqDAQServerImpl::module(std::uint64_t handle, bool reportFirst) {
  const auto found = modules_i.find(handle);
  if (found == modules_i.end()) VQ_THROW(VQException("Illegal handle."));
  if (reportFirst) reportThreadException(handle);
  return *found->second.module;
}

namespace {
// Gives a stopping thread a moment to end; bounded, never an error.
void awaitStop(DAQBase& m) {
  const auto limit = std::chrono::steady_clock::now() + kClearWait;
  while (!m.stopped() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
}  // namespace

bool vqDAQServerImpl::finished(std::uint64_t handle) {
  DAQBase& m = module(handle, false);
  const bool done = m.finished();
  // A failed thread hands its failure over as it ends: wait for that, so
  // the failure is reported with the first finished it ends.
  if (m.illegal()) awaitStop(m);
  reportThreadException(handle);
  return done;
}

void vqDAQServerImpl::execute(std::uint64_t handle) {
  DAQBase& m = module(handle);
  // A thread runs once in a module's life; starting a failed or ended one
  // would do nothing at all.
  if (m.illegal() || m.ended()) {
    VQ_THROW(VQAPIException("The module \"" + m.getName() +
                            "\" has ended and cannot execute again; clear it and make a new one."));
  }
  if (m.stopped()) m.start();
  m.execute();
  VQLOG(info) << "Module " << m.getName() << " (handle " << handle << ") executes.";
}

void vqDAQServerImpl::clear(std::uint64_t handle) {
  DAQBase& cleared = module(handle);
  VQLOG(info) << "Module " << cleared.getName() << " (handle " << handle << ") cleared.";
  cleared.stop();
  // Give the cleared thread a moment to end, so that its handle goes now.
  awaitStop(cleared);
  for (auto entry = modules_i.begin(); entry != modules_i.end();) {
    // Others go only when their thread ran and ended: a module made but not
    // yet executed also reports stopped. One whose failure is still to be
    // reported stays, so that the next call by its handle reports it.
    const ModuleEntry& other = entry->second;
    const bool drop = entry->first == handle ? other.module->stopped()
                                             : other.module->ended() && !other.carrier->holdsException();
    if (!drop) {
      ++entry;
      continue;
    }
    std::exception_ptr failure;
    if (other.carrier->error(failure) && failure) logThreadFailure(failure);
    entry = modules_i.erase(entry);
  }
}

bool vqDAQServerImpl::terminate() {
  for (auto entry = modules_i.begin(); entry != modules_i.end();) {
    std::exception_ptr failure;
    if (entry->second.carrier->error(failure) && failure) logThreadFailure(failure);
    entry->second.module->stop();
    if (entry->second.module->stopped()) {
      entry = modules_i.erase(entry);
    } else {
      ++entry;
    }
  }
  return modules_i.empty();
}

void vqDAQServerImpl::reportThreadException(std::uint64_t handle) {
  const auto found = modules_i.find(handle);
  if (found == modules_i.end()) return;
  exception::reportThreadException(*found->second.carrier);
  found->second.module->reportError();
}

void vqDAQServerImpl::reportThreadException() {
  for (auto& entry : modules_i) exception::reportThreadException(*entry.second.carrier);
}

// ---- Data

void vqDAQServerImpl::poll(double duration, std::int64_t timeout, DAQNodeTree& tree, std::uint64_t flags,
                           std::uint64_t chunks, const PollPause& pause) {
  if (!(duration > 0)) VQ_THROW(VQException("Recording time must be positive."));
  if (timeout < 0 || timeout > std::numeric_limits<std::int32_t>::max()) {
    VQ_THROW(VQException("Poll time-out " + std::to_string(timeout) + " ms lies outside 0 to 2147483647 ms."));
  }
  if (chunks == 0) VQ_THROW(VQException("A node without a chunk cannot take data: poll needs at least one chunk."));
  connection_i.logPoll(duration, timeout);
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  const double micros = duration * 1e6;
  const double limit = std::chrono::duration<double, std::micro>(clock::time_point::max() - start).count();
  const clock::time_point deadline = micros >= limit
                                         ? clock::time_point::max()
                                         : start + std::chrono::microseconds(static_cast<std::int64_t>(micros));
  if (deadline <= start) return;
  bool aligned = false;
  VQEvent& event = *event_i;
  const bool slicing = static_cast<bool>(pause);
  clock::time_point paused = start;
  clock::time_point now = start;
  do {
    // One wait of up to `timeout` ms for an event; with a pause, in slices.
    const clock::time_point waitEnd = now + std::chrono::milliseconds(timeout);
    for (;;) {
      const int wait = slicing ? static_cast<int>(pollSliceUntil(std::min(waitEnd, paused + kPollSlice)))
                               : static_cast<int>(timeout);
      connection_i.pollData(&event, wait);
      const bool taken = event.valueType != VQ_VALUE_TYPE_NONE && event.count != 0;
      // The event is in the tree before a pause may throw.
      if (taken) connection_i.collect(event, tree, flags, chunks, aligned);
      now = clock::now();
      if (!slicing) break;
      if (now - paused >= kPollSlice) {
        pause();
        paused = now = clock::now();
      }
      if (taken || now >= waitEnd) break;
    }
  } while (now < deadline);
}

void vqDAQServerImpl::programRT(const std::string& device, const std::string& fileName) {
  std::vector<char> buffer(65536);
  int size = 0;
  const VQResult_enum result = ReadMEMFile(fileName.c_str(), buffer.data(), 65535, &size);
  if (result != VQ_RESULT_SUCCESS) {
    const char* reason = result == 0x8011   ? "IO error."
                         : result == 0x8010 ? "Too long file."
                         : result == 0x800E ? "Syntax error in file."
                                            : "Unknown file error.";
    VQ_THROW(VQException("Can't read mem file " + fileName + ". " + reason));
  }
  const std::string path = "/" + device + "/cpus/0/program";
  const std::int64_t available = connection_i.getInt(path);
  if (size > available) {
    VQ_THROW(VQException("Program is too large. Available RAM size " + std::to_string(available) + "bytes, needed " +
                         std::to_string(size) + "bytes."));
  }
  connection_i.setByte(path, reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(size));
}

}  // namespace impl
}  // namespace norvex
