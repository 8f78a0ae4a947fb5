// Test-only: the web server with its real browser sessions and a class
// table that adds the test page classes (HostFigure.hpp);
// VQ_TEST_SESSION_TIMEOUT_S shortens the session time-out so that the sweep
// can be seen, VQ_TEST_REQUEST_TIMEOUT_S the idle time-out of an unfinished
// request. Never installed.

#include "HostFigure.hpp"
#include "WebServerStartup.hpp"
#include "WebSession.hpp"

#include <cstdlib>

int main(int argc, char* argv[]) {
  norvex::installPageObjectMakers(norvex::test::hostFigureObjectMakers());
  norvex::WebServerHooks hooks;
  hooks.sessionFactory = norvex::makeWebSession;
  if (const char* timeout = std::getenv("VQ_TEST_SESSION_TIMEOUT_S")) hooks.sessionTimeoutSeconds = std::atof(timeout);
  if (const char* idle = std::getenv("VQ_TEST_REQUEST_TIMEOUT_S")) hooks.requestIdleSeconds = std::atof(idle);
  return norvex::runWebServer(argc, argv, 8005, hooks);
}
