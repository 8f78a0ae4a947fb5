#pragma once
// The pages the gate and the head checks answer with: the login page, and
// those that say a head is too large. Each refuses framing and sends no
// Referer on, as the login's own pages do.

#include "http_message.hpp"

#include <cstddef>
#include <string>

namespace http {
namespace server {

class login_pages {
public:
  // `body` after the page's <head> opens: its title and style, "</head>",
  // the body's content (the closing tags are added).
  static void html(reply& rep, reply::status_type status, const std::string& body);
  // 401 with the login page, which says where the token is: in the address
  // printed at start, or, for a token file (`token_from_file`), with the
  // administrator.
  static void login(reply& rep, const std::string& message, bool token_from_file);
  // 431 with a page that says the browser sends this host more cookies
  // (`cookie_bytes`) than a request may carry, and how to clear them.
  static void too_many_cookies(reply& rep, const std::string& host, std::size_t cookie_bytes);
  // 431 with a page that says the request's head is larger than the server
  // reads.
  static void head_too_large(reply& rep);
  static std::string xml_text(const std::string& text);
};

}  // namespace server
}  // namespace http
