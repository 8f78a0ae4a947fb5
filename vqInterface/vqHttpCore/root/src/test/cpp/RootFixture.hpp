#pragma once
// A page root on the page layer's session fixture, with server properties
// whose setting and data folders lie in the fixture's own folder.

#include "CmdParser.hpp"
#include "HTMLObjectRoot.hpp"
#include "PageFixture.hpp"
#include "ResponseChunk.hpp"
#include "WebServerProperties.hpp"

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <memory>
#include <string>

namespace norvex {
namespace test {

namespace fs = boost::filesystem;

// Server properties with the session's resource folder and setting and data
// folders below `folder`.
inline WebServerProperties folderProperties(const PageSession& session, const fs::path& folder) {
  return WebServerProperties("127.0.0.1", 8006, true, "127.0.0.1", 1, session.folder, (folder / "setting").string(),
                             (folder / "data").string(), 0, 5, "");
}

// The session's root, bound and registered as the web session makes it.
inline std::shared_ptr<HTMLObjectRoot> startRoot(PageSession& session, WebServerProperties& props) {
  fs::create_directories(props.settingFolder);
  session.context.props_i = &props;
  auto root = std::make_shared<HTMLObjectRoot>("mainframe", "root", session.context);
  root->setSessionNumber("7");
  root->init();
  root->registerId();
  session.update();
  return root;
}

struct RootFixture : ::testing::Test {
  RootFixture()
      : folder(fs::path(session.folder) / "server"),
        props(folderProperties(session, folder)),
        root(startRoot(session, props)) {}
  ~RootFixture() override { root->deactivateSubscriptions(); }

  std::string local(const std::string& path) { return session.paths.getString(path); }
  void set(const std::string& path, const std::string& value, CommandSource source = CommandSource::page(Role::full)) {
    root->link("/?action=set&path=" + path + "&format=string&data=" + CmdParser::encodeValue(value), source);
    session.update();
  }
  // The reply of the next poll: the update, then what the root writes.
  std::string poll() {
    session.update();
    ResponseBuilder builder(false);
    root->writeUpdate(builder.createResponseChunk(), builder);
    std::string text;
    for (const auto& chunk : builder.chunks()) text += chunk->str();
    return text;
  }

  PageSession session;
  fs::path folder;
  WebServerProperties props;
  std::shared_ptr<HTMLObjectRoot> root;
};

}  // namespace test
}  // namespace norvex
