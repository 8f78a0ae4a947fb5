// A whole session against the real data server: set-up commands, the
// initial page with the access token, polls, and the end of the session
// thread when the data server goes away.

#include "DataServerProcess.hpp"
#include "ExceptionCarrier.hpp"
#include "HTTPSessionImpl.hpp"
#include "LogRecorder.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

namespace norvex {
namespace {

namespace fs = boost::filesystem;

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct Folder {
  Folder() : path(fs::path(testing::TempDir()) / ("session_thread_" + std::to_string(::getpid()))) {
    fs::create_directories(path / "html");
    const std::pair<const char*, const char*> files[] = {
        {"vqHttpConfig.xml", "<config><themes/></config>"},
        {"vqSignalProps.xml", "<signalProps/>"},
        {"localization.xml", "<resources><blocks/></resources>"},
        {"index.html", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p id=\"t\">$sessionId$</p></body></html>"}};
    for (const auto& file : files) std::ofstream((path / "html" / file.first).string()) << file.second;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

TEST(SessionThread, ServesItsPageAndEndsWhenTheDataServerGoes) {
  Folder folder;
  test::DataServerProcess server(VQ_DATASERVER_PATH);
  const WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", server.port(),
                                  (folder.path / "html").string(), (folder.path / "setting").string(),
                                  (folder.path / "data").string(), 0, 5, "");
  exception::ExceptionCarrier carrier;
  test::LogRecorder log;
  auto session = std::make_shared<WebSession>(carrier, props, "3");
  ASSERT_TRUE(session->implementation().connection().isConnected());
  EXPECT_EQ(session->implementation().sessionFolder().substr(session->implementation().sessionFolder().size() - 3),
            "_03");

  session->start();
  session->linkSVG("/?action=set&path=/local/sessionid&format=string&data=token3");
  std::stringstream page;
  session->init(page);
  EXPECT_NE(page.str().find("<p id=\"t\">token3</p>"), std::string::npos) << page.str();
  BinaryResponse_t none;
  std::stringstream first;
  session->pollAJAX(first, none, "");
  EXPECT_TRUE(fs::exists(folder.path / "data" / "Log" / "UIcommands_log_3.txt")) << "named by the number";
  std::stringstream second;
  session->pollAJAX(second, none, "");
  EXPECT_EQ(second.str().size(), 196u + 11u) << second.str();
  EXPECT_FALSE(session->stopped());

  ASSERT_TRUE(server.stopWithin(std::chrono::seconds(20)));
  ASSERT_TRUE(waitFor([&] { return session->stopped(); }, std::chrono::seconds(60)))
      << "a failed poll of the data server ends the session thread";
  std::size_t errors = 0;
  for (const auto& line : log.lines()) errors += line.level == logging::error ? 1 : 0;
  EXPECT_GT(errors, 0u) << "the failure is logged";
}

}  // namespace
}  // namespace norvex
