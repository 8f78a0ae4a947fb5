/*
 * Builds complete HTML replies for the login form and for two refusals of an oversized request
 * head. The page functions put together a title, a style and body text and hand them to html(),
 * which wraps them in a document and sets status and headers. Text that comes from outside, such
 * as the message and the host name, passes through xml_text() before it enters the markup. Nothing
 * is kept between calls: what a page shows comes from its arguments.
 */
#include "login_pages.hpp"

#include <string>

namespace http {
namespace server {

// Escapes byte by byte, so UTF-8 sequences pass unchanged. The single quote is not escaped: a
// value put into an attribute needs double quotes around it.
std::string login_pages::xml_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The login's pages. The address of the one that took the token may carry
// it ("/?token=..."), so the browser sends none of their addresses as the
// Referer of the next request, whose headers the server logs.
void login_pages::html(reply& rep, reply::status_type status, const std::string& body) {
  rep.status = status;
  // The body argument starts inside the head element: each caller brings its own title, closes the
  // head and opens the body, while the two end tags are added here.
  rep.content = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"/>" + body + "</body></html>";
  // The whole header list is replaced, so headers set earlier on the reply are lost. The length is
  // taken after the content is put together. The policy lets inline styles through but no script,
  // so a page that needs one would also need a change here.
  rep.headers = {{"Content-Length", std::to_string(rep.content.size())},
                 {"Content-Type", "text/html; charset=utf-8"},
                 {"Cache-Control", "no-cache, no-store"},
                 {"X-Frame-Options", "DENY"},
                 {"Content-Security-Policy",
                  "frame-ancestors 'none'; default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
                 {"Referrer-Policy", "no-referrer"}};
}

// An empty message leaves the alert paragraph out. The form posts a field named "token" to /login,
// which the policy's form-action 'self' permits.
void login_pages::login(reply& rep, const std::string& message, bool token_from_file) {
  html(rep, reply::unauthorized,
       "<title>Log in</title><style>body{font-family:sans-serif;margin:4em auto;max-width:28em}"
       "label,input,button{display:block;margin:.4em 0}input{width:100%}</style></head><body>"
       "<h1>Log in</h1>" +
           (message.empty() ? std::string() : "<p role=\"alert\">" + xml_text(message) + "</p>") +
           (token_from_file ? "<p>This instrument's web server asks for its access token: ask its "
                              "administrator for it.</p>"
                            : "<p>This instrument's web server asks for its access token. The address it "
                              "printed at its start carries it.</p>") +
           "<form method=\"post\" action=\"/login\"><label for=\"token\">Access token</label>"
           "<input id=\"token\" name=\"token\" type=\"password\" autocomplete=\"off\" required=\"required\"/>"
           "<button type=\"submit\">Log in</button></form>");
}

void login_pages::too_many_cookies(reply& rep, const std::string& host, std::size_t cookie_bytes) {
  // The host without its port: cookies know no ports.
  const std::size_t colon = host.rfind(':');
  // A colon starts a port only when no bracket closes after it: "[::1]:8080" has its last colon at
  // 5 and its bracket at 4 and becomes "[::1]", while "[::1]" has its last colon at 2 and stays
  // whole.
  const bool port = colon != std::string::npos && (host.rfind(']') == std::string::npos || host.rfind(']') < colon);
  const std::string shown = host.empty() ? std::string("this host") : xml_text(port ? host.substr(0, colon) : host);
  // The size is rounded up to whole KiB: 66000 bytes are shown as 65.
  html(rep, reply::header_fields_too_large,
       "<title>Too many cookies</title><style>body{font-family:sans-serif;margin:4em auto;max-width:32em}"
       "</style></head><body><h1>Too many cookies</h1><p role=\"alert\">This browser sends at least " +
           std::to_string((cookie_bytes + 1023) / 1024) + " KiB of cookies with each request to " + shown +
           ", more than the instrument's web server reads (a request may carry 64 KiB). Browsers send a "
           "host's cookies to all its ports: pages or programs on other ports of " +
           shown + " have set them.</p><p>Clear the cookies of " + shown +
           " in the browser's settings (site data: in Chromium or Chrome \"Settings\", \"Privacy and "
           "security\", \"Third-party cookies\", \"See all site data and permissions\"; in Firefox "
           "\"Settings\", \"Privacy &amp; Security\", \"Cookies and Site Data\", \"Manage Data\"), search "
           "for " +
           shown + ", remove its cookies, then reload this page and log in again.</p>");
}

void login_pages::head_too_large(reply& rep) {
  html(rep, reply::header_fields_too_large,
       "<title>Request too large</title><style>body{font-family:sans-serif;margin:4em auto;max-width:32em}"
       "</style></head><body><h1>Request too large</h1><p role=\"alert\">The request's address and header "
       "fields are larger than the instrument's web server reads (a request may carry 64 KiB).</p>");
}

}  // namespace server
}  // namespace http
