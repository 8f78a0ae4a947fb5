/*
 * Judges from a request's headers where it came from. The browser's Sec-Fetch headers are
 * consulted first; cross_site() also compares Origin and Referer with the request's own Host.
 */
#include "request_checks.hpp"

#include <boost/algorithm/string/predicate.hpp>

#include <string>

namespace http {
namespace server {

namespace {

// A missing header matches nothing.
bool equals_nocase(const std::string* value, const char* text) {
  return value != nullptr && boost::algorithm::iequals(*value, text);
}

// "http://host:port" of a URL: everything before the path.
std::string origin_of(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t path = url.find('/', scheme + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

}  // namespace

bool cross_site(const request& req) {
  const std::string* site = req.find_header_nocase("Sec-Fetch-Site");
  // "same-site" counts as foreign, since another port of the same host is the same site to a
  // browser.
  if (equals_nocase(site, "cross-site") || equals_nocase(site, "same-site")) return true;
  const std::string* host = req.find_header_nocase("Host");
  const std::string own = host != nullptr ? "http://" + *host : std::string();
  const std::string* origin = req.find_header_nocase("Origin");
  // "null" is the origin of a sandboxed or local page: foreign as well.
  if (origin != nullptr && (host == nullptr || *origin != own)) return true;
  const std::string* referer = req.find_header_nocase("Referer");
  // A request with none of these headers is not cross-site.
  return referer != nullptr && (host == nullptr || origin_of(*referer) != own);
}

bool same_origin(const request& req) {
  const std::string* site = req.find_header_nocase("Sec-Fetch-Site");
  // When present, this header decides alone; "none" stands for a navigation the user began, such
  // as a typed address.
  if (site != nullptr) return equals_nocase(site, "same-origin") || equals_nocase(site, "none");
  return !cross_site(req);
}

bool user_navigation(const request& req) {
  // All three must be present and match.
  return equals_nocase(req.find_header_nocase("Sec-Fetch-Mode"), "navigate") &&
         equals_nocase(req.find_header_nocase("Sec-Fetch-Dest"), "document") &&
         equals_nocase(req.find_header_nocase("Sec-Fetch-User"), "?1");
}

bool from_browser(const request& req) {
  return req.find_header_nocase("Sec-Fetch-Site") != nullptr || req.find_header_nocase("Sec-Fetch-Mode") != nullptr;
}

}  // namespace server
}  // namespace http
