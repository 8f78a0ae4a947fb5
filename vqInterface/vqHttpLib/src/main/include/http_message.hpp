#pragma once
// The request and reply records of the HTTP/1.0 server and the helpers that
// build and write replies.

#include "UploadFiles.hpp"

#include <boost/asio/buffer.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace http {
namespace server {

struct header {
  std::string name;
  std::string value;
};

struct request {
  std::string method;
  std::string uri;
  int http_version_major = 0;
  int http_version_minor = 0;
  std::vector<header> headers;
  std::string content;
  // A body stored as it came (an upload): its bytes are in this file, and
  // content is empty.
  norvex::UploadedFile body_file;

  // The value of the first header whose name equals `name` exactly, or null.
  const std::string* find_header(const std::string& name) const;
  // The same, comparing the name without regard to case.
  const std::string* find_header_nocase(const std::string& name) const;
};

struct reply {
  enum status_type : std::int32_t {
    switching_protocols = 101,
    ok = 200,
    created = 201,
    accepted = 202,
    no_content = 204,
    multiple_choices = 300,
    moved_permanently = 301,
    moved_temporarily = 302,
    not_modified = 304,
    bad_request = 400,
    unauthorized = 401,
    forbidden = 403,
    not_found = 404,
    payload_too_large = 413,
    too_many_requests = 429,
    header_fields_too_large = 431,
    internal_server_error = 500,
    not_implemented = 501,
    bad_gateway = 502,
    service_unavailable = 503
  } status = internal_server_error;

  std::vector<header> headers;
  std::string content;

  // Refer to the reply's own strings: the reply must stay unchanged until the
  // write has completed.
  std::vector<boost::asio::const_buffer> to_buffers() const;

  static reply stock_reply(status_type status);
};

// "HTTP/1.0 404 Not Found\r\n"; an unknown code gives the line of 500.
const std::string& status_line(reply::status_type status);

namespace mime_types {
// Exact, case-sensitive match of the extension without its dot; unknown ones
// are "text/plain".
std::string extension_to_type(const std::string& extension);
}  // namespace mime_types

}  // namespace server
}  // namespace http
