// Test-only: the web server with fixture browser sessions (see
// FixtureSession.hpp); VQ_TEST_SESSION_TIMEOUT_S shortens the session
// time-out so that the sweep can be seen, VQ_TEST_REQUEST_TIMEOUT_S the idle
// time-out of an unfinished request, VQ_TEST_STATUS_GRACE_S how long an ended
// session's status record stays. Never installed.

#include "FixtureSession.hpp"
#include "WebServerStartup.hpp"

#include <cstdlib>

int main(int argc, char* argv[]) {
  norvex::WebServerHooks hooks;
  hooks.sessionFactory = norvex::test::makeFixtureSession;
  if (const char* timeout = std::getenv("VQ_TEST_SESSION_TIMEOUT_S")) hooks.sessionTimeoutSeconds = std::atof(timeout);
  if (const char* idle = std::getenv("VQ_TEST_REQUEST_TIMEOUT_S")) hooks.requestIdleSeconds = std::atof(idle);
  if (const char* grace = std::getenv("VQ_TEST_STATUS_GRACE_S")) hooks.statusGraceSeconds = std::atof(grace);
  return norvex::runWebServer(argc, argv, 8005, hooks);
}
