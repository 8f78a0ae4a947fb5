#pragma once
// What every part of the HTTP layer reads the same way: the clock the
// sessions and logins are timed by, the random tokens, the log of a
// request's headers.

#include "http_message.hpp"

#include <cstdint>
#include <string>

namespace http {
namespace server {

// Nanoseconds of the monotonic clock.
std::int64_t monotonic_ns();

// 128 random bits as 32 lower-case hex digits.
std::string random_token();

// Logs every header at status level; access tokens and credentials redacted.
void log_request_headers(const request& req);

}  // namespace server
}  // namespace http
