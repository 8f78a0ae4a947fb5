#pragma once
// What every part of the HTTP layer reads the same way: the clock the
// sessions and logins are timed by, the random tokens, the log of a
// request's headers.

#include "http_message.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace http {
namespace server {

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns();

// 128 random bits as 32 lower-case hex digits.
std::string random_token();

// Every value of the cookie `name` in every Cookie header ("a=1; b=2"): a
// program on another port of this host may set one of the same name with a
// longer path, which the browser sends first.
std::vector<std::string> cookie_values(const request& req, const std::string& name);

// Logs every header at status level; access tokens and credentials redacted.
void log_request_headers(const request& req);

}  // namespace server
}  // namespace http
