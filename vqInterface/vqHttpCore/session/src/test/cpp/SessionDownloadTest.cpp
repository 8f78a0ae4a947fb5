// Downloads of a real session: the page object the query names writes the
// file, the query is the text between the first two '?', the command record
// keeps the request; and the device preselection file of the user folder.

#include "DataServerProcess.hpp"
#include "ExceptionCarrier.hpp"
#include "HTMLObjectBase.hpp"
#include "HTTPSessionImpl.hpp"
#include "LogRecorder.hpp"
#include "SessionFolder.hpp"
#include "SessionLogs.hpp"
#include "VQAPIException.hpp"
#include "WebServerProperties.hpp"
#include "WebSession.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace norvex {
namespace {

namespace fs = boost::filesystem;

// Points HOME at a test folder for one scope, so that files looked up below the user's home come
// from that folder. Declare it after the folder it names: locals go in reverse order, so HOME is
// put back before the folder is deleted.
class ScopedHome {
public:
  explicit ScopedHome(const fs::path& home) {
    // The old value is copied into a string at once, because the setenv that follows may
    // invalidate the pointer getenv returned.
    if (const char* old = std::getenv("HOME")) old_i = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() { ::setenv("HOME", old_i.c_str(), 1); }

private:
  std::string old_i;
};

const char kPage[] = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p id=\"t\">x</p></body></html>";

// A page object with both downloads, each naming its file.
class Downloadable : public HTMLObjectBase {
public:
  // The id "plot1" is what the id= part of the queries below has to match.
  explicit Downloadable(SessionContext* context) : HTMLObjectBase("plot1", "", "", context) {}
  void saveData(std::ostream& body, std::string& extension, std::string& baseName) override {
    // Body, extension and base name differ from those of saveFigure in every part, so each result
    // tells which of the two ran.
    body << "1;2\n";
    extension = "csv";
    baseName = "meas_plot";
  }
  void saveFigure(std::ostream& body, std::string& extension, std::string& baseName) override {
    body << "<svg/>";
    extension = "svg";
    baseName = "figure";
  }
};

std::string readText(const fs::path& file) {
  std::ifstream in(file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SessionDownload, ObjectWritesTheFileTheQueryNames) {
  const test::SessionFolder folder("session_download", kPage);
  // HOME is redirected before the session is built, so that nothing the session reads or writes
  // below it touches the real user's folder.
  const ScopedHome home(folder.path);
  test::DataServerProcess server(VQ_DATASERVER_PATH);
  const WebServerProperties props("127.0.0.1", 8006, true, "127.0.0.1", server.port(), (folder.path / "html").string(),
                                  (folder.path / "setting").string(), (folder.path / "data").string(), 0, 5, "");
  exception::ExceptionCarrier carrier;
  // The number "4" comes back at the end of the test, where logName builds the command record's
  // file name from it.
  WebSession session(carrier, props, "4");
  // Gives the session its access token. The same text must later be absent from the record,
  // whether it came in by this command or by a download's query.
  session.linkSVG("/?action=set&path=/local/sessionid&format=string&data=token4");
  std::stringstream page;
  session.init(page);
  // The first poll runs the change handlers: the command record opens.
  BinaryResponse_t none;
  std::stringstream reply;
  session.pollAJAX(reply, none, "");
  const auto object = std::make_shared<Downloadable>(&session.implementation().context());
  // Registering makes the object findable by its id; the download only gets the text "plot1" and
  // has to look the object up.
  object->registerId();

  struct Case {
    const char* uri;
    const char* body;
    const char* extension;
    const char* baseName;
  };
  // Only the exact word savefigure selects the figure: saveFigure with a capital, or no action at
  // all, gives the data. In the row with two question marks the query ends at the second, so
  // id=plot1&action=savefigure counts and the savedata behind it does not. Without a query, or
  // with mainframe as the id, nothing is written.
  const Case cases[] = {
      {"/download", "", "txt", "measurement"},
      {"/download?action=savefigure&id=plot1", "<svg/>", "svg", "figure"},
      {"/download?action=saveFigure&id=plot1", "1;2\n", "csv", "meas_plot"},
      {"/download?id=plot1", "1;2\n", "csv", "meas_plot"},
      {"/download?id=plot1&action=savefigure?action=savedata", "<svg/>", "svg", "figure"},
      {"/netlink?id=plot1&action=savedata&vqSessionId=token4", "1;2\n", "csv", "meas_plot"},
      {"/download?id=mainframe&action=savefigure", "", "txt", "measurement"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    std::ostringstream body;
    // Both names are set afresh for each case, since a download that finds nothing to write must
    // leave them alone; txt and measurement in the table are these presets coming back.
    std::string extension = "txt";
    std::string baseName = "measurement";
    // The last argument tells whether the request belongs to this page's login; with true it goes
    // into the command record.
    session.download(body, extension, baseName, c.uri, true);
    EXPECT_EQ(body.str(), c.body);
    EXPECT_EQ(extension, c.extension);
    EXPECT_EQ(baseName, c.baseName);
  }

  // Errors reach the web server as they are, for its 404 reply.
  std::ostringstream body;
  std::string extension;
  std::string baseName;
  try {
    session.download(body, extension, baseName, "/download?id=nothing&action=savedata", true);
    // Reached only if the call returned without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "an unknown id downloads nothing";
  } catch (const VQAPIException& e) {
    EXPECT_STREQ(e.what(), "Object with id 'nothing' is not found.");
  }
  // The second parameter has a name but no equals sign; the parse error comes out as
  // std::out_of_range and is not turned into the API's own exception.
  EXPECT_THROW(session.download(body, extension, baseName, "/download?id=plot1&action", true), std::out_of_range);
  // Another login's download is served and goes into no record of this page.
  std::ostringstream unlogged;
  session.download(unlogged, extension, baseName, "/netlink?id=plot1&action=savedata&data=guest", false);
  EXPECT_EQ(unlogged.str(), "1;2\n");

  // The record keeps each request, without the access token.
  const std::string record = readText(folder.path / "data" / "Log" /
                                      ("UIcommands_log_" + detail::SessionLogs::logName("4", false) + ".txt"));
  // The tab before and the line break after the request make this match the whole logged text, not
  // just a part of it.
  EXPECT_NE(record.find("\t/download?action=savefigure&id=plot1\n"), std::string::npos) << record;
  // Only the token's value is replaced; the parameter's name and the rest of the request stay
  // readable.
  EXPECT_NE(record.find("\t/netlink?id=plot1&action=savedata&vqSessionId=<redacted>\n"), std::string::npos) << record;
  EXPECT_EQ(record.find("token4"), std::string::npos) << record;
  // This text occurs only in the download made with false above, so finding it would mean that
  // request had been recorded.
  EXPECT_EQ(record.find("data=guest"), std::string::npos) << record;
}

// A missing file and an empty one both give an empty serial; only the log line tells them apart,
// since an empty file still counts as found.
TEST(DevicePreselection, FirstWordOfTheUserFileInLowerCase) {
  struct Case {
    const char* what;
    const char* content;  // nullptr: no file
    const char* serial;
    const char* logged;  // nullptr: no line
  };
  const Case cases[] = {
      {"no file", nullptr, "", nullptr},
      {"serial and address", "DEV1234 10.42.0.1\n", "dev1234", "Found 'APIconfig.cfg'. Will use device 'dev1234'."},
      {"empty file", "", "", "Found 'APIconfig.cfg'. Will use device ''."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const test::SessionFolder folder("preselection", kPage);
    const ScopedHome home(folder.path);
    const fs::path file = folder.path / "Tarnwick" / "Corvix" / "WebServer" / "APIconfig.cfg";
    if (c.content != nullptr) {
      // The folders are made only together with the file, so the first case runs without the
      // directory as well.
      fs::create_directories(file.parent_path());
      // The temporary stream closes at the end of this statement, so the content is on disk before
      // it is read.
      std::ofstream(file.string()) << c.content;
    }
    test::LogRecorder log;
    EXPECT_EQ(impl::HTTPSessionImpl::readApiConfigDevice(), c.serial);
    const auto lines = log.startingWith(logging::status, "Found 'APIconfig.cfg'.");
    if (c.logged == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Comparing with a list of one also checks that the line is logged exactly once.
      EXPECT_EQ(lines, std::vector<std::string>{c.logged});
    }
  }
}

}  // namespace
}  // namespace norvex
