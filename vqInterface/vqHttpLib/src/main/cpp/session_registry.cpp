// The browser sessions: creation, lookup, the checks of their threads, the
// time-out sweep and the stop of all.

#include "session_registry.hpp"

#include "LogText.hpp"
#include "ProcessMemory.hpp"
#include "VQLogger.hpp"
#include "client_address.hpp"
#include "handler_support.hpp"
#include "request_tools.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/post.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include <algorithm>
#include <chrono>
#include <new>
#include <sstream>
#include <thread>

namespace http {
namespace server {

sesh_status::HTTPSessionStatusPtr session_registry::find_status(const std::string& number) const {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  const auto found = status_i.find(number);
  return found == status_i.end() ? sesh_status::HTTPSessionStatusPtr() : found->second;
}

// Under the status mutex.
std::string session_registry::resolve_token(const std::string& token, Role role) const {
  const auto found = token_numbers_i.find(token);
  if (found == token_numbers_i.end()) return std::string();
  // The errors of a page of a higher login are not a lower one's to read.
  if (role < found->second.role) return std::string();
  return found->second.number;
}

std::size_t session_registry::status_count() const {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  return status_i.size();
}

void session_registry::retire_status(const session_entry& entry) {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  retired_status_i[entry.number] = {entry.token, monotonic_ns() + status_grace_i};
}

void session_registry::drop_retired_status(std::int64_t now) {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  for (auto item = retired_status_i.begin(); item != retired_status_i.end();) {
    if (item->second.drop_at > now) {
      ++item;
      continue;
    }
    status_i.erase(item->first);
    token_numbers_i.erase(item->second.token);
    item = retired_status_i.erase(item);
  }
}

void session_registry::addSessionMessage(const std::string& number, int level, const std::string& text) {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  const auto found = status_i.find(number);
  if (found != status_i.end()) found->second->addMessage(level, text);
}

session_registry::entry_ptr session_registry::find_session(const std::string& token) {
  boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
  const auto found = sessions_i.find(token);
  return found == sessions_i.end() ? entry_ptr() : found->second;
}

void session_registry::check_session_thread(session_entry& entry) {
  norvex::exception::reportThreadException(*entry.carrier);
}

void session_registry::check_session_thread_converting(session_entry& entry, const char* separator) {
  try {
    check_session_thread(entry);
  } catch (const norvex::VQException& e) {
    const std::string text = "Exception in one of the session threads, will terminate the session.";
    VQLOG(error) << text << "\n" << e.getInfo();
    addSessionMessage(entry.number, 0, text + separator + e.getInfo());
    throw norvex::VQHTTPSessionException(e);
  } catch (const std::bad_alloc&) {
    VQLOG(error) << "Memory allocation error in session (" << entry.number << ")";
    throw norvex::VQHTTPSessionException(detail::kMemoryText);
  } catch (...) {
    const std::string text = "Unknown exception in one of the session threads, will terminate the process.";
    VQLOG(error) << text;
    addSessionMessage(entry.number, 0, text);
    throw;
  }
}

namespace {

// A served page calls in within moments of its load (a slow one's load, or a
// session start that waits for its data server, takes seconds); one that has
// not after this never will.
constexpr std::int64_t page_call_in_ns = std::int64_t{30} * 1000000000;

// The sessions learn their time-out: a view-only one waits for its device
// no longer.
norvex::WebServerProperties with_session_timeout(norvex::WebServerProperties properties, std::int64_t microseconds) {
  properties.sessionTimeoutSeconds = static_cast<double>(microseconds) / 1e6;
  return properties;
}

}  // namespace

session_registry::session_registry(const norvex::WebServerProperties& properties, std::int64_t session_timeout,
                                   norvex::HTTPSessionFactory factory, std::size_t max_sessions,
                                   std::size_t max_sessions_per_client)
    : session_timeout_i(session_timeout),
      properties_i(with_session_timeout(properties, session_timeout)),
      factory_i(std::move(factory)),
      max_sessions_i(max_sessions),
      max_sessions_per_client_i(max_sessions_per_client),
      // At most a thread for every session the cap admits, and two for
      // sessions still ending; made as the sessions' jobs need them.
      workers_i(max_sessions + 2) {}

session_registry::~session_registry() { shut_down(stop_wait_seconds); }

void session_registry::shut_down(double seconds) {
  // The request handler shuts down before its own members go; the
  // destructor's call then has nothing left to wait for.
  if (shut_down_i) return;
  shut_down_i = true;
  try {
    terminate_all_bounded(seconds, 100);
    workers_i.join();
  } catch (const std::exception& e) {
    VQLOG(error) << "Request Handler: " << e.what();
  }
}

session_registry::entry_ptr session_registry::admit(reply& rep, const std::string& address, Role role,
                                                    std::int64_t now) {
  const std::string client = client_of(address);
  entry_ptr entry;
  {
    boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
    if (sessions_i.size() >= max_sessions_i) {
      lock.unlock();
      VQLOG(warning) << "Refused a new session: " << max_sessions_i << " sessions are open.";
      refuse_at_cap(rep);
      return entry;
    }
    // A client's share counts its sessions of the same access: a view-only
    // page of the user's own computer takes nothing of her full share.
    std::size_t held = 0;
    std::size_t views = 0;
    for (const auto& item : sessions_i) {
      views += RoleRules::watches(item.second->role) ? 1 : 0;
      held += item.second->client == client && item.second->role == role ? 1 : 0;
    }
    if (RoleRules::watches(role) && views >= RoleRules::watchersShare(max_sessions_i)) {
      lock.unlock();
      VQLOG(warning) << "Refused a new view-only session: " << views
                     << " are open, the other places are kept for full access.";
      refusal_page(rep, "View-only pages already hold " + std::to_string(views) +
                            " browser sessions; the other places of the web server are kept for full access.");
      return entry;
    }
    if (held >= max_sessions_per_client_i) {
      lock.unlock();
      VQLOG(warning) << "Refused a new session: the client " << norvex::escapeForLog(client) << " holds " << held
                     << " sessions.";
      refuse_at_client_cap(rep, held);
      return entry;
    }
    const std::string number = std::to_string(session_counter_i++);
    entry = std::make_shared<session_entry>(number, random_token(), boost::asio::make_strand(workers_i));
    entry->client = client;
    entry->role = role;
    entry->last_access = now;
    sessions_i.emplace(entry->token, entry);
  }
  {
    const std::lock_guard<std::mutex> lock(status_mutex_i);
    status_i[entry->number] = boost::make_shared<sesh_status::HTTPSessionStatus>(entry->number);
    token_numbers_i[entry->token] = {entry->number, role};
  }
  return entry;
}

void session_registry::status_command(const std::string& number, Role role, const std::string& path,
                                      std::string& previous_text) {
  const std::lock_guard<std::mutex> lock(status_mutex_i);
  const auto found = status_i.find(number);
  if (found == status_i.end()) return;
  const sesh_status::HTTPSessionStatusPtr& status = found->second;
  status->handleCommand(path, [this, role](const std::string& token) { return resolve_token(token, role); });
  if (status->previousIsOlder() && !status->previousSessionId().empty()) {
    const auto previous = status_i.find(status->previousSessionId());
    if (previous != status_i.end()) previous_text = previous->second->previousSessionMessages();
  }
}

namespace {

// Counts a job down however it ends; no count to keep when null.
struct count_down {
  std::atomic<int>* count;
  ~count_down() {
    if (count) --*count;
  }
};

}  // namespace

void session_registry::post_job(const entry_ptr& entry, bool awaited, std::function<void()> work,
                                std::function<void()> answer) {
  ++entry->jobs;
  if (awaited) ++entry->awaited;
  boost::asio::post(entry->strand, [entry, awaited, work = std::move(work), answer = std::move(answer)] {
    const count_down answered{awaited ? &entry->awaited : nullptr};
    {
      const count_down worked{&entry->jobs};
      work();
    }
    if (answer) answer();
  });
}

bool session_registry::session_running(const session_entry& entry) const {
  boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
  return entry.session != nullptr;
}

bool session_registry::answers_nothing_new(const session_entry& entry, const std::string& commands,
                                           std::int64_t now) const {
  // A failed thread's poll takes the strand, which reports the failure.
  if (!commands.empty() || entry.awaited != 0 || entry.carrier->holdsException()) return false;
  std::shared_ptr<norvex::HTTPSession> session;
  {
    boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
    if (entry.session == nullptr || entry.deleting) return false;
    session = entry.session;
  }
  return entry.jobs != 0 || session->answerEmptyPoll(now);
}

void session_registry::create_session(const entry_ptr& entry, reply& rep, const std::string& local_address,
                                      std::uint64_t local_port) {
  const std::string& number = entry->number;
  std::string failure;
  try {
    if (!factory_i) throw norvex::VQHTTPSessionException("Browser sessions are not available in this build.");
    std::shared_ptr<norvex::HTTPSession> session = factory_i(*entry->carrier, properties_i, number);
    session->setRole(entry->role);
    // Seen by the sweep and the stop of all only once its thread runs: a
    // thread not yet started counts as ended.
    session->start();
    {
      boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
      entry->session = session;
    }
    session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=" + entry->token);
    session->linkSVG("/?action=set&path=/local/webserver/ipaddress&format=string&data=" + local_address);
    session->linkSVG("/?action=set&path=/local/webserver/port&format=int&data=" + std::to_string(local_port));
    VQLOG(status) << "Creating new session with id '" << number << "', active sessions: " << session_count();
    check_session_thread(*entry);
    std::stringstream page;
    session->init(page);
    rep.status = reply::ok;
    rep.content = page.str();
    detail::standard_headers(rep, "xml", "no-cache, no-store");
    detail::add_page_headers(rep);
    return;
  } catch (const norvex::VQException& e) {
    VQLOG(error) << e.getInfo();
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    VQLOG(error) << "Request failed: " << boost::current_exception_diagnostic_information();
    failure = "unknown exception";
  }
  // A session that failed while it was being set up is of no use to anyone:
  // its thread and its data-server connection end now, not at the time-out.
  {
    boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
    sessions_i.erase(entry->token);
    if (entry->session) retiring_i.push_back(entry);
  }
  if (entry->session) {
    try {
      entry->session->stop();
    } catch (const std::exception& e) {
      VQLOG(error) << "Stopping the failed session " << number << ": " << e.what();
    }
  }
  const std::string text = "Starting of new session failed due to following exception: " + failure;
  error_reply(rep, reply::internal_server_error, text);
  addSessionMessage(number, 0, text);
  // One that never ran a thread is not deleted on a strand later.
  if (!entry->session) retire_status(*entry);
}

void session_registry::refuse_at_cap(reply& rep) const {
  refusal_page(
      rep, "The web server already runs " + std::to_string(max_sessions_i) + " browser sessions, as many as it takes.");
}

void session_registry::refuse_at_client_cap(reply& rep, std::size_t held) const {
  refusal_page(rep, "Pages of your address already hold " + std::to_string(held) +
                        " browser sessions, as many as one address may hold (half of the " +
                        std::to_string(max_sessions_i) + " the web server takes).");
}

void session_registry::refusal_page(reply& rep, const std::string& why) const {
  const std::string seconds = std::to_string(session_timeout_i / 1000000);
  rep.status = reply::service_unavailable;
  rep.content =
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"/><title>No room for a new session</title>"
      "</head><body><h1>No room for a new session</h1><p>" +
      why +
      " Close a page of this server that you no longer use, or wait until a page left open without use ends "
      "after " +
      seconds + " s, then reload this page.</p></body></html>";
  detail::standard_headers(rep, "html", "no-cache, no-store");
  detail::add_page_headers(rep);
  rep.headers.push_back({"Retry-After", seconds});
}

std::size_t session_registry::session_count() const {
  boost::shared_lock<boost::shared_mutex> lock(session_lock_i);
  return sessions_i.size();
}

// On the session's strand, once its thread has ended: the auto-save (of a
// session that served its page), then its end, which closes its data-server
// connection.
void session_registry::delete_session(const entry_ptr& entry, bool served) {
  const std::string& number = entry->number;
  if (served) {
    try {
      entry->session->autoSaveSettings();
    } catch (const std::exception& e) {
      const std::string text = std::string("The settings of session ") + number + " were not saved: " + e.what();
      VQLOG(warning) << text;
      addSessionMessage(number, 1, text);
    }
    VQLOG(status) << "Deleting HTTP session with id " << number;
    addSessionMessage(number, 2, "HTTP session disconected by the client");
  }
  std::shared_ptr<norvex::HTTPSession> session;
  {
    boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
    session.swap(entry->session);
    const auto found = sessions_i.find(entry->token);
    if (found != sessions_i.end() && found->second == entry) sessions_i.erase(found);
    retiring_i.erase(std::remove(retiring_i.begin(), retiring_i.end(), entry), retiring_i.end());
  }
  try {
    session.reset();
  } catch (...) {
    VQLOG(error) << "Unknown exception during session deletion";
    addSessionMessage(number, 0, "Unknown exception during session deletion");
  }
  retire_status(*entry);
  // A session's thread and its views leave their freed memory behind in the
  // allocator; without this a day of page reloads grows the server for good.
  norvex::releaseFreedMemory();
}

// Never waits: ended sessions are handed to their strands for deletion.
void session_registry::sweep_sessions(std::int64_t request_time) {
  drop_retired_status(request_time);
  std::vector<std::pair<entry_ptr, bool>> ended;
  {
    boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
    for (const entry_ptr& entry : retiring_i) {
      if (!entry->deleting && entry->session && entry->session->stopped()) {
        entry->deleting = true;
        ended.emplace_back(entry, false);
      }
    }
    for (auto& item : sessions_i) {
      session_entry& entry = *item.second;
      if (!entry.session || entry.deleting) continue;
      if (entry.session->stopped()) {
        entry.deleting = true;
        ended.emplace_back(item.second, true);
        continue;
      }
      if (entry.last_access + session_timeout_i * 1000 < request_time) {
        VQLOG(status) << "Stopping HTTP session with id " << entry.number;
        addSessionMessage(entry.number, 2, "HTTP session stopped due to timeout");
        entry.session->stop();
      } else if (!entry.called_in && entry.last_access + page_call_in_ns < request_time) {
        // Its page went before its load ended (a tab closed while a data
        // server that does not answer held up the session's start): nobody
        // will ever unload it.
        VQLOG(status) << "Stopping HTTP session with id " << entry.number << ": its page never called in.";
        addSessionMessage(entry.number, 2, "HTTP session stopped: its page never called in");
        entry.session->stop();
      }
    }
  }
  for (auto& item : ended) {
    session_entry& entry = *item.first;
    // A thread that failed after the session's last poll: its failure
    // reaches the log and the session's status messages, not nowhere.
    std::exception_ptr failure;
    if (entry.carrier->error(failure)) {
      const std::string text = "Exception in one of the session threads, will terminate the session.";
      std::string message = text;
      message += "\n";
      message += norvex::exception::describe(failure);
      VQLOG(error) << message;
      addSessionMessage(entry.number, 0, message);
    }
    post_job(
        item.first, false,
        [this, ended_entry = item.first, served = item.second] { delete_session(ended_entry, served); }, nullptr);
  }
}

bool session_registry::terminate_all() {
  boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
  VQLOG(status) << "Calling terminate on session";
  const std::string stars(46, '*');
  for (auto& item : sessions_i) {
    std::exception_ptr failure;
    if (item.second->carrier->error(failure)) {
      VQLOG(error) << stars;
      VQLOG(error) << "Error: " << norvex::exception::describe(failure);
      VQLOG(error) << stars;
    }
  }
  // Noted before the stops: one of them may not come back.
  const auto not_ended = [this] {
    std::vector<std::string> numbers;
    for (const entry_ptr& entry : retiring_i) {
      if (entry->session && !entry->session->stopped()) numbers.push_back(entry->number);
    }
    for (const auto& item : sessions_i) {
      if (!item.second->session || !item.second->session->stopped()) numbers.push_back(item.second->number);
    }
    const std::lock_guard<std::mutex> noted(not_ended_mutex_i);
    not_ended_i = std::move(numbers);
  };
  not_ended();
  bool all_ended = true;
  for (const entry_ptr& entry : retiring_i) {
    if (entry->session && !entry->session->stopped()) {
      entry->session->stop();
      all_ended = false;
    }
  }
  for (auto& item : sessions_i) {
    // One still being made is stopped once it is there.
    if (!item.second->session) {
      all_ended = false;
      continue;
    }
    item.second->session->stop();
    if (!item.second->session->stopped()) all_ended = false;
  }
  not_ended();
  if (!all_ended) return false;
  VQLOG(status) << "Request Handler: Terminated " << std::string(35, '*');
  // Their strands may still hold them; the last holder ends them.
  sessions_i.clear();
  retiring_i.clear();
  VQLOG(status) << "Request Handler: Session cleared " << std::string(35, '*');
  return true;
}

std::vector<std::string> session_registry::sessions_not_ended() const {
  const std::lock_guard<std::mutex> noted(not_ended_mutex_i);
  return not_ended_i;
}

bool session_registry::terminate_all_bounded(double seconds, int step_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!terminate_all()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      boost::unique_lock<boost::shared_mutex> lock(session_lock_i);
      for (auto& item : sessions_i) {
        if (!item.second->session || !item.second->session->stopped()) {
          VQLOG(error) << "Request Handler: session " << item.second->number << " did not end within " << seconds
                       << " s; left behind.";
        }
      }
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    VQLOG(status) << "Request Handler: Waiting for child threads to terminate in vqHttp.";
  }
  return true;
}

}  // namespace server
}  // namespace http
