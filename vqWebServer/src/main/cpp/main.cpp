// vqWebServer: the browser user interface's HTTP and WebSocket server.

#include "WebServerStartup.hpp"
#include "WebSession.hpp"

int main(int argc, char* argv[]) {
  norvex::WebServerHooks hooks;
  hooks.sessionFactory = norvex::makeWebSession;
  return norvex::runWebServer(argc, argv, 8005, hooks);
}
