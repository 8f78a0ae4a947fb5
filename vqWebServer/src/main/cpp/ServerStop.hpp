#pragma once
// The orderly stop of the web server: the signals that ask for it, and the
// stop of the server and its thread within a bound, so that a browser
// session caught in its work does not keep the process, and with it the
// port, for good.

#include "server.hpp"

#include <signal.h>

#include <memory>
#include <thread>

namespace norvex {

// SIGINT, SIGQUIT, SIGTERM and SIGHUP.
sigset_t stopSignals();

// Stops the server and joins its thread within kStopBound; false, with the
// sessions that did not end logged, when that did not happen.
bool stopWithin(std::unique_ptr<http::server::server> server, std::thread serverThread);

}  // namespace norvex
