// vqWebServer: the browser user interface's HTTP and WebSocket server.

#include "WebServerStartup.hpp"

int main(int argc, char* argv[]) { return norvex::runWebServer(argc, argv, 8005); }
