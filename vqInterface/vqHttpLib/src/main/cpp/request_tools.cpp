/*
 * Helpers for incoming requests: they pick cookies out of the headers, read a clock, make session
 * tokens and log headers with the credentials hidden. They keep no state between calls, so each
 * result depends only on the arguments, the clock or the kernel's random source.
 */
#include "request_tools.hpp"

#include "LogText.hpp"
#include "VQLogger.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <stdexcept>

namespace http {
namespace server {

namespace {

// Header values that grant access or identify the user never reach the log.
std::string loggable_header_value(const header& h) {
  if (boost::algorithm::iequals(h.name, "Cookie") || boost::algorithm::iequals(h.name, "Authorization") ||
      boost::algorithm::iequals(h.name, "vqSessionId")) {
    return "<redacted>";
  }
  return norvex::escapeForLog(h.value);
}

}  // namespace

// Returns each non-empty value sent under the name, in header order, since a client may send one
// name several times. With name "a", "a=1; b=2; a=; a=x=y" gives "1" and "x=y": the first '='
// splits a pair and an empty value is dropped. Cookie names are compared with case, header names
// without.
std::vector<std::string> cookie_values(const request& req, const std::string& name) {
  std::vector<std::string> values;
  for (const header& h : req.headers) {
    if (!boost::algorithm::iequals(h.name, "Cookie")) continue;
    std::vector<std::string> pairs;
    boost::algorithm::split(pairs, h.value, [](char c) { return c == ';'; });
    for (std::string& pair : pairs) {
      boost::algorithm::trim(pair);
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos && pair.compare(0, equals, name) == 0 && equals == name.size() &&
          equals + 1 < pair.size()) {
        values.push_back(pair.substr(equals + 1));
      }
    }
  }
  return values;
}

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before the multiplication, so that the product is computed in 64 bits.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on until all 16 are filled.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("No random bytes for a session token.");
    }
    got += static_cast<std::size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string token;
  token.reserve(32);
  for (const unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7", so 16 bytes give 32 characters.
    token += hex[b >> 4];
    token += hex[b & 0x0F];
  }
  return token;
}

void log_request_headers(const request& req) {
  for (const header& h : req.headers) {
    VQLOG(status) << "HTTP Header: " << norvex::escapeForLog(h.name) << ": " << loggable_header_value(h);
  }
}

}  // namespace server
}  // namespace http
