// The browser session's facade: its thread and the forwarding of each call
// to the inside.

#include "WebSession.hpp"

#include "HTTPSessionImpl.hpp"
#include "VQBase.hpp"

namespace norvex {

namespace {

class SessionThread : public VQBase {
public:
  explicit SessionThread(std::shared_ptr<impl::HTTPSessionImpl> impl) : VQBase(std::move(impl)) {}
  void pre() override { session().pre(); }
  void run() override { session().run(); }

private:
  impl::HTTPSessionImpl& session() const { return static_cast<impl::HTTPSessionImpl&>(*impl()); }
};

}  // namespace

WebSession::WebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                       const std::string& number)
    : impl_i(std::make_shared<impl::HTTPSessionImpl>(carrier, properties, number)),
      thread_i(std::make_shared<SessionThread>(impl_i)) {}

WebSession::~WebSession() = default;

void WebSession::start() { thread_i->start(); }
void WebSession::stop() { thread_i->stop(); }
bool WebSession::stopped() { return thread_i->stopped(); }

void WebSession::init(std::stringstream& page) { impl_i->init(page); }

void WebSession::pollAJAX(std::stringstream& reply, BinaryResponse_t& blocks, const std::string& commands, Role role) {
  impl_i->pollAJAX(reply, blocks, commands, role);
}

void WebSession::linkSVG(const std::string& target, Role role) { impl_i->linkSVG(target, role); }

void WebSession::setRole(Role role) { impl_i->setRole(role); }

void WebSession::download(std::ostream& body, std::string& extension, std::string& baseName, const std::string& target,
                          bool logged) {
  impl_i->download(body, extension, baseName, target, logged);
}

void WebSession::upload(const std::string&, const std::string& fileName, const std::string& contentType,
                        const UploadedFile& data, std::ostream& messages) {
  impl_i->upload(fileName, contentType, data, messages);
}

void WebSession::updateStatistics(std::int64_t requestTime) { impl_i->updateStatistics(requestTime); }

bool WebSession::answerEmptyPoll(std::int64_t requestTime) { return impl_i->answerEmptyPoll(requestTime); }

void WebSession::autoSaveSettings() { impl_i->autoSaveSettings(); }

std::string WebSession::apiLogFile() { return impl_i->apiLogFile(); }

std::shared_ptr<HTTPSession> makeWebSession(exception::ExceptionCarrier& carrier, const WebServerProperties& properties,
                                            const std::string& number) {
  return std::make_shared<WebSession>(carrier, properties, number);
}

}  // namespace norvex
