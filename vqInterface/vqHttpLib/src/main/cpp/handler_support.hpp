#pragma once
// Small pieces the request handler's route classes share.

#include "HTTPSession.hpp"
#include "LogText.hpp"
#include "VQAPIException.hpp"
#include "VQLogger.hpp"
#include "http_message.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/lexical_cast.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace http {
namespace server {

// A plain-text answer of `status`, its text logged as an error.
inline void error_reply(reply& rep, reply::status_type status, const std::string& text) {
  VQLOG(error) << norvex::escapeForLog(text);
  rep.status = status;
  rep.content = text;
  rep.headers = {{"Content-Length", std::to_string(text.size())}, {"Content-Type", "text/plain"}};
}

namespace detail {

constexpr const char* kMemoryText =
    "Memory allocation Error. Often caused by high memory usage due to very high sampling rates for big windows "
    "sizes.";

inline bool starts_with(const std::string& text, const char* prefix) {
  return boost::algorithm::starts_with(text, prefix);
}

// Content-Length, Content-Type of the extension and Cache-Control.
inline void standard_headers(reply& rep, const std::string& extension, const char* cache_control) {
  rep.headers = {{"Content-Length", std::to_string(rep.content.size())},
                 {"Content-Type", mime_types::extension_to_type(extension)},
                 {"Cache-Control", cache_control}};
}

// A page of ours is never shown inside another site's frame, where a click
// meant for that site could land on one of our controls.
inline void add_page_headers(reply& rep) {
  rep.headers.push_back({"X-Frame-Options", "DENY"});
  rep.headers.push_back({"Content-Security-Policy", "frame-ancestors 'self'"});
}

// Appends the whole file, read in blocks of 512 bytes; false when it cannot
// be opened.
inline bool read_file(const std::string& name, std::string& out) {
  std::ifstream is(name.c_str(), std::ios::in | std::ios::binary | std::ios::ate);
  if (!is) return false;
  // One allocation for the whole file instead of one per doubling.
  const std::streamoff size = is.tellg();
  if (size > 0) out.reserve(out.size() + static_cast<std::size_t>(size));
  is.seekg(0);
  char buf[512];
  while (is.read(buf, sizeof(buf)).gcount() > 0) out.append(buf, static_cast<std::size_t>(is.gcount()));
  return true;
}

// Runs a session command; the text of a failed or malformed command (a
// client-core error, or one of the command parser's two errors), or empty.
// Session errors pass on to the handler's mapping.
template <typename Command>
std::string command_error(Command&& command) {
  try {
    command();
  } catch (const norvex::VQHTTPSessionException&) {
    throw;
  } catch (const norvex::VQAPIException& e) {
    return e.what();
  } catch (const std::out_of_range& e) {
    return e.what();
  } catch (const boost::bad_lexical_cast& e) {
    return e.what();
  }
  return std::string();
}

}  // namespace detail
}  // namespace server
}  // namespace http
