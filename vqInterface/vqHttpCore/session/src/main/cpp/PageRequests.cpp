// The page's requests of its session, each under the session mutex: the
// initial page, polls with their commands, links, downloads, uploads, and
// the empty poll answered without the mutex.

#include "HTTPSessionImpl.hpp"

#include "CmdParser.hpp"
#include "ExceptionCarrier.hpp"
#include "HTMLObjectRoot.hpp"
#include "LogText.hpp"
#include "PollReply.hpp"
#include "SessionClock.hpp"
#include "SessionUpload.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"

#include <algorithm>
#include <chrono>

namespace norvex {

namespace {

// The longest an empty poll is answered from the change snapshot before one
// reaches the page again (what shows the time passing).
constexpr std::chrono::milliseconds kQuietSpan(100);

const std::string kStars(46, '*');

// While a role's commands run, its sets reach only the nodes it may set,
// whichever page object they reach; a session of that role limits them so
// throughout.
class SetsRefused {
public:
  SetsRefused(DAQConnection& connection, Role role) : connection_i(connection), before_i(connection.setLimit()) {
    if (!RoleRules::maySetAll(role)) {
      connection.limitSets([role](const std::string& path) { return RoleRules::maySet(role, path); });
    }
  }
  ~SetsRefused() { connection_i.limitSets(before_i); }
  SetsRefused(const SetsRefused&) = delete;
  SetsRefused& operator=(const SetsRefused&) = delete;

private:
  DAQConnection& connection_i;
  DAQConnection::SetLimit before_i;
};

}  // namespace

namespace impl {

void HTTPSessionImpl::init(std::stringstream& page) {
  const std::unique_lock<std::mutex> lock = lockSession();
  try {
    root_i->buildInitialPage();
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
  page << root_i->initialPage();
  pageServed_i = true;
}

std::string HTTPSessionImpl::apiLogFile() {
  const std::unique_lock<std::mutex> lock = lockSession();
  return root_i->apiLogFile();
}

void HTTPSessionImpl::setRole(Role role) {
  const std::unique_lock<std::mutex> lock = lockSession();
  root_i->setRole(role);
}

void HTTPSessionImpl::linkSVG(const std::string& target, Role role) {
  const std::unique_lock<std::mutex> lock = lockSession();
  // Before the page is served only the web server's own set-up commands
  // come; a request of a role that may not set every node is never one of
  // them.
  if (pageServed_i || !RoleRules::maySetAll(role)) {
    // A command of the page that fails fails alone: the page shows why and
    // the request is answered with the error.
    const SetsRefused refused(connection_i, role);
    const std::string failure = root_i->runGuarded([&] { root_i->link(target, CommandSource::page(role)); });
    if (!failure.empty()) VQ_THROW(VQAPIException(failure));
    return;
  }
  try {
    root_i->link(target, CommandSource::server);
  } catch (const VQHTTPSessionException&) {
    throw;
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

void HTTPSessionImpl::download(std::ostream& body, std::string& extension, std::string& baseName,
                               const std::string& uri, bool logged) {
  const std::unique_lock<std::mutex> lock = lockSession();
  const std::size_t first = uri.find('?');
  if (first == std::string::npos) return;
  const std::size_t second = uri.find('?', first + 1);
  const CmdParser query(uri.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1));
  VQLOG(debug) << "Download action on " << escapeForLog(query.getId()) << " with target action "
               << escapeForLog(query.getAction()) << ".";
  if (logged) root_i->logCommand(uri);
  const std::shared_ptr<HTMLObjectBase> object = ids_i.get(query.getId());
  if (query.getAction() == "savefigure") {
    object->saveFigure(body, extension, baseName);
  } else {
    object->saveData(body, extension, baseName);
  }
}

void HTTPSessionImpl::upload(const std::string& fileName, const std::string& contentType, const UploadedFile& data,
                             std::ostream& messages) {
  const std::unique_lock<std::mutex> lock = lockSession();
  UploadPlaces places;
  places.settingFolder = props_i.settingFolder;
  places.updaterCommand = props_i.updaterCommand;
  places.deviceType = device_i.deviceType();
  const std::string title = acceptUpload(places, fileName, contentType, data, messages);
  try {
    paths_i.set("/local/msgdialog/title", title);
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

void HTTPSessionImpl::pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands,
                               Role role) {
  const std::unique_lock<std::mutex> lock = lockSession();
  // The subscriptions and value requests a poll makes (hundreds when a
  // layout is bound) go to the data server in one write.
  const ConnectionBatch batch(connection_i);
  // Before the reply reads the triggered paths: a trigger while it is built
  // leaves the snapshot behind.
  const std::uint64_t triggers = paths_i.triggers();
  try {
    {
      const SetsRefused refused(connection_i, role);
      root_i->processCommands(commands, CommandSource::page(role));
    }
    const std::streampos start = reply.tellp();
    const std::size_t blocksBefore = blocks ? blocks->size() : 0;
    buildPollResponse(reply, blocks);
    // Every view drew what the poll tree holds: a due hand-over takes
    // nothing the page has not seen.
    handOver_i.browserPolled(steadyNow(), root_i->streaming(), connection_i.currentTimeStamp(),
                             root_i->streamingNodes(), *this);
    if (commands.empty()) {
      noteQuiet(repliedNothing(reply, start), (blocks ? blocks->size() : 0) - blocksBefore, triggers);
    }
  } catch (const VQHTTPSessionClosedException&) {
    // The page's unload: the handler ends the session in order.
    throw;
  } catch (const VQException& e) {
    VQLOG(error) << kStars;
    VQLOG(error) << "Error: " << e.getInfo();
    VQLOG(error) << kStars;
    if (dynamic_cast<const VQHTTPSessionException*>(&e) != nullptr) throw;
    VQ_THROW(VQHTTPSessionException(e));
  } catch (...) {
    const std::string text = exception::describe(std::current_exception());
    VQLOG(error) << kStars;
    VQLOG(error) << "Unknown exception: " << text;
    VQLOG(error) << kStars;
  }
}

void HTTPSessionImpl::buildPollResponse(std::stringstream& reply, BinaryResponse_t& blocks) {
  paths_i.update(pollTree_i);
  writePollReply(reply, blocks, *root_i, statistics_i.cpuLoad(), statistics_i.memoryLoad());
}

bool HTTPSessionImpl::repliedNothing(std::stringstream& reply, std::streampos start) {
  // Told by the length first: a reply with news is not copied to be compared.
  static const std::string empty = emptyPollReply();
  const std::streampos end = reply.tellp();
  if (start < 0 || end < start || static_cast<std::size_t>(end - start) != empty.size()) return false;
  return reply.str().compare(static_cast<std::size_t>(start), std::string::npos, empty) == 0;
}

void HTTPSessionImpl::noteQuiet(bool repliedNothing, std::size_t blocks, std::uint64_t triggers) {
  // Modules and the save engine work on threads of their own and are read
  // at the poll: a module only once its last read took its final results.
  // Delayed commands run one a poll.
  const auto settled = [](const auto& module) { return module.second->finishedAtLastRead(); };
  const auto& modules = modules_i.modules();
  const bool quiet = blocks == 0 && repliedNothing && pageServed_i && returns_i.serverUp() &&
                     connection_i.isConnected() && delayedCommands_i.empty() &&
                     std::all_of(modules.begin(), modules.end(), settled) && !handOver_i.engineStarted() &&
                     !root_i->streaming();
  if (!quiet) return;
  quietTriggers_i = triggers;
  quietUntil_i = std::min(steadyNow() + std::chrono::nanoseconds(kQuietSpan).count(), statistics_i.nextDue());
  quiet_i = true;
}

bool HTTPSessionImpl::answerEmptyPoll(std::int64_t requestTime) {
  if (!quiet_i) return false;
  if (requestTime >= quietUntil_i || paths_i.triggers() != quietTriggers_i) return false;
  statistics_i.countPoll(requestTime);
  return true;
}

void HTTPSessionImpl::updateStatistics(std::int64_t requestTime) {
  const std::unique_lock<std::mutex> lock = lockSession();
  statistics_i.update(requestTime, paths_i);
}

void HTTPSessionImpl::autoSaveSettings() {
  const std::unique_lock<std::mutex> lock = lockSession();
  try {
    root_i->autoSaveSettings();
  } catch (const VQHTTPSessionException&) {
    throw;
  } catch (const VQException& e) {
    VQ_THROW(VQHTTPSessionException(e));
  }
}

}  // namespace impl
}  // namespace norvex
