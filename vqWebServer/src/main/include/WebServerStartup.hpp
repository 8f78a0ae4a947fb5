#pragma once
// The whole life of the vqWebServer program: command line, logging, the HTTP
// server on its thread, the wait for a stop signal and the orderly stop.

#include "HTTPSession.hpp"

namespace norvex {

struct WebServerHooks {
  // Makes the browser sessions; without one a new page is answered with 500.
  HTTPSessionFactory sessionFactory;
  // Seconds without a request after which a browser session is stopped
  // (the default of --session-timeout).
  double sessionTimeoutSeconds = 180.0;
  // Seconds without a byte of an unfinished request before its connection
  // is closed.
  double requestIdleSeconds = 30.0;
  // Seconds an ended session's status record is kept for the last reads.
  double statusGraceSeconds = 60.0;
};

int runWebServer(int argc, char* argv[], unsigned defaultServerPort, const WebServerHooks& hooks = WebServerHooks());

// Does nothing on this platform: the data server is started by the user.
void launchProcess(const std::string& program, const std::string& arguments);
// Runs xdg-open with the URL as its one argument; failures are logged only.
void openBrowser(const std::string& url);

}  // namespace norvex
