#pragma once
// The routes that carry a session's files, on its strand: the upload
// ("/upload", its body stored to a file as it came), the download of a
// recording or a plot's data ("/download", "/netlink") and the page of the
// session's command log ("/log").

#include "http_message.hpp"
#include "session_access.hpp"
#include "session_registry.hpp"

#include <ostream>
#include <string>

namespace http {
namespace server {

class file_routes {
public:
  using session_entry = session_registry::session_entry;

  // `registry`: the request handler's, kept by reference.
  explicit file_routes(session_registry& registry) : registry_i(registry) {}

  bool route_upload(const request& req, reply& rep, session_entry& entry, Role as);
  // `logged`: into the session's command log (not a guest's download).
  bool route_download(reply& rep, const std::string& path, session_entry& entry, bool logged);
  bool route_log(reply& rep, session_entry& entry);

private:
  // The multipart body's first part handed to the session; what went wrong
  // into `messages`, which the dialog shows.
  void handle_upload(session_entry& entry, const request& req, std::ostream& messages);

  session_registry& registry_i;
};

}  // namespace server
}  // namespace http
