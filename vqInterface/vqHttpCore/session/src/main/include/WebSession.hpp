#pragma once
// A browser session: its own connection to the data server, its page root
// and page objects, the node data polled for the page, and a save engine for
// recordings. The session thread polls the data server every few
// milliseconds and hands streamed data to the save engine; browser requests
// reach the page on the web server's thread. Both work under one mutex.

#include "HTTPSession.hpp"

#include <memory>
#include <string>

namespace norvex {

namespace impl {
class HTTPSessionImpl;
}
class VQBase;

class WebSession : public HTTPSession {
public:
  // Builds the session (connecting it to the data server the page names);
  // the thread is not started. Throws what the construction met.
  WebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties, const std::string& number);
  ~WebSession() override;

  void start() override;
  void stop() override;
  bool stopped() override;

  void init(std::stringstream& page) override;
  using HTTPSession::linkSVG;
  using HTTPSession::pollAJAX;
  void pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands, Role role) override;
  void linkSVG(const std::string& target, Role role) override;
  void setRole(Role role) override;
  void download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& target,
                bool logged) override;
  void upload(const std::string& field, const std::string& fileName, const std::string& contentType,
              const UploadedFile& data, std::ostream& messages) override;
  void updateStatistics(std::int64_t requestTime) override;
  bool answerEmptyPoll(std::int64_t requestTime) override;
  void autoSaveSettings() override;
  std::string apiLogFile() override;

  impl::HTTPSessionImpl& implementation() const { return *impl_i; }

private:
  std::shared_ptr<impl::HTTPSessionImpl> impl_i;
  std::shared_ptr<VQBase> thread_i;
};

// The factory the web server's registry uses.
std::shared_ptr<HTTPSession> makeWebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                                            const std::string& number);

// "session_" + local time ("%Y%m%d_%H%M%S") + "_" + the number, a
// one-character number with a "0" in front.
std::string sessionFolderName(const std::string& number, std::time_t time);

}  // namespace norvex
