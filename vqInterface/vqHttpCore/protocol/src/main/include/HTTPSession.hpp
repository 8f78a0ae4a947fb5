#pragma once
// What the request handler needs of a browser session: its thread control
// and the operations that browser requests call. The
// session implementation derives from it; the handler creates sessions
// through a factory so that it does not depend on what a session is made of.

#include "Role.hpp"
#include "UploadFiles.hpp"
#include "VQException.hpp"
#include "WebServerProperties.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {

namespace exception {
class ExceptionCarrier;
}

// The binary blocks of one WebSocket answer; an AJAX poll passes none.
using BinaryResponse_t = std::unique_ptr<std::vector<std::vector<std::uint8_t>>>;

class VQHTTPSessionException : public VQException {
public:
  VQHTTPSessionException() : VQException("VQHTTPSessionException") {}
  explicit VQHTTPSessionException(const std::string& message) : VQException(message) {}
  explicit VQHTTPSessionException(const VQException& cause) : VQException(cause.what(), cause.errorClass()) {}
};

// The page ended its session (its unload): an orderly end.
class VQHTTPSessionClosedException : public VQHTTPSessionException {
public:
  explicit VQHTTPSessionClosedException(const std::string& message) : VQHTTPSessionException(message) {}
};

class VQHTTPSessionDeviceLostException : public VQHTTPSessionException {
public:
  VQHTTPSessionDeviceLostException() : VQHTTPSessionException("Lost device connection on the data server.") {}
  explicit VQHTTPSessionDeviceLostException(const std::string& message) : VQHTTPSessionException(message) {}
};

class HTTPSession {
public:
  virtual ~HTTPSession() = default;

  // Thread control: start runs the session thread, stop requests its end and
  // never waits, stopped is true once the thread has ended.
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool stopped() = 0;

  // Writes the complete initial page.
  virtual void init(std::stringstream& page) = 0;
  // The commands of a page's poll, and one command URI ("/?action=set&path=
  // ...&data=..."): the web server's own, or of a page whose request acts
  // with `role` (its own or its session's, RoleRules::inSession). A command
  // the role may not send is refused, and a read-only role's commands set no
  // device node, whichever page object asks.
  virtual void pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands, Role role) = 0;
  virtual void linkSVG(const std::string& target, Role role) = 0;
  // The same with full access: the web server's own and a full page's.
  void pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands) {
    pollAJAX(reply, blocks, commands, Role::full);
  }
  void linkSVG(const std::string& target) { linkSVG(target, Role::full); }
  // Before start: the role of the login that opened the session (see
  // RoleRules::maySet and RoleRules::writesFiles, which hold also when its
  // time runs out).
  virtual void setRole(Role role) = 0;
  // `logged`: the download goes into the session's command log; a request
  // of another login (a view-only one holding a full page's net link) is
  // none of that page's record.
  virtual void download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& target,
                        bool logged) = 0;
  // `data` is the file's bytes as the server stored them while they came.
  virtual void upload(const std::string& field, const std::string& fileName, const std::string& contentType,
                      const UploadedFile& data, std::ostream& messages) = 0;
  virtual void updateStatistics(std::int64_t requestTime) = 0;
  // From any thread, without waiting for the session: true when a poll
  // without commands arriving at `requestTime` would find nothing new, so
  // that it can be answered with the empty reply where it came in; it then
  // counts as a poll of the session. False whenever the session cannot tell.
  virtual bool answerEmptyPoll(std::int64_t /*requestTime*/) { return false; }
  // Saves the device settings; called once the thread has ended.
  virtual void autoSaveSettings() = 0;
  // The file the session writes its API command log into, for the log
  // page; empty when it writes none.
  virtual std::string apiLogFile() = 0;
};

// Creates a session with the carrier its thread reports failures through
// (one per session, owned by the registry and outliving the session), the
// server's configuration and the session number (decimal, used for its log
// and folder names). Throws when the session cannot be built.
using HTTPSessionFactory = std::function<std::shared_ptr<HTTPSession>(
    exception::ExceptionCarrier& carrier, const WebServerProperties& properties, const std::string& number)>;

}  // namespace norvex
