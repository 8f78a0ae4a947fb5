// Test-only: the web server with its real browser sessions and a class
// table that adds the test page classes (HostFigure.hpp). Never installed.

#include "HostFigure.hpp"
#include "WebServerStartup.hpp"
#include "WebSession.hpp"

int main(int argc, char* argv[]) {
  norvex::installPageObjectMakers(norvex::test::hostFigureObjectMakers());
  norvex::WebServerHooks hooks;
  hooks.sessionFactory = norvex::makeWebSession;
  return norvex::runWebServer(argc, argv, 8005, hooks);
}
