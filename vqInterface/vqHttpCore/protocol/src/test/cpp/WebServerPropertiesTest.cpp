// Default folders from the environment, and the joining of folder and name.

#include "WebServerProperties.hpp"

#include "VQException.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using norvex::WebServerProperties;

namespace {

// Sets or clears an environment variable for one test.
class EnvVar {
public:
  EnvVar(const char* name, const char* value) : name_i(name) {
    if (const char* old = std::getenv(name)) old_i = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_i)
      setenv(name_i, old_i->c_str(), 1);
    else
      unsetenv(name_i);
  }

private:
  const char* name_i;
  std::optional<std::string> old_i;
};

WebServerProperties withPaths(const std::string& resource, const std::string& setting, const std::string& data) {
  return WebServerProperties("127.0.0.1", 8006, true, "127.0.0.1", 8005, resource, setting, data, 255, 5, "");
}

}  // namespace

TEST(WebServerPropertiesTest, DefaultFoldersFollowHomeAndTheWebVariable) {
  struct Case {
    const char* home;
    const char* web;
    std::string resource, html, setting, data;
  };
  const std::string w = "Tarnwick/Corvix/WebServer";
  const Case cases[] = {
      {"/home/u", nullptr, "/home/u/" + w, "/home/u/" + w + "/html", "/home/u/" + w + "/setting", "/home/u/" + w},
      {"/home/u/", nullptr, "/home/u/" + w, "/home/u/" + w + "/html", "/home/u/" + w + "/setting", "/home/u/" + w},
      {"/home/u", "/opt/web", "/opt/web/" + w, "/opt/web/" + w + "/html", "/home/u/" + w + "/setting", "/home/u/" + w},
      {"/home/u", "", w, w + "/html", "/home/u/" + w + "/setting", "/home/u/" + w},
  };
  for (const Case& c : cases) {
    EnvVar home("HOME", c.home);
    EnvVar web("VQWEBSERVER", c.web);
    const WebServerProperties p = withPaths("", "", "");
    EXPECT_EQ(p.resourceFolder, c.resource) << c.home << " " << (c.web ? c.web : "-");
    EXPECT_EQ(p.htmlFolder, c.html);
    EXPECT_EQ(p.settingFolder, c.setting);
    EXPECT_EQ(p.dataFolder, c.data);
  }
}

TEST(WebServerPropertiesTest, NamesAreAppendedNeverTakenAsAbsolute) {
  const WebServerProperties p = withPaths("/srv/ui", "/srv/set", "/srv/data");
  EXPECT_EQ(p.resourceFolder, "/srv/ui");
  EXPECT_EQ(p.htmlFolder, "/srv/ui");
  EXPECT_EQ(p.resourcePath("vqSignalProps.xml"), "/srv/ui/vqSignalProps.xml");
  EXPECT_EQ(p.resourcePath(""), "/srv/ui");
  EXPECT_EQ(p.resourcePath("/etc/passwd"), "/srv/ui/etc/passwd");
  EXPECT_EQ(norvex::appendPath("", "a"), "a");
  EXPECT_EQ(norvex::appendPath("/x/", "a"), "/x/a");
}

TEST(WebServerPropertiesTest, SettingPathCreatesTheFolder) {
  const boost::filesystem::path root = boost::filesystem::temp_directory_path() /
                                       boost::filesystem::unique_path("vqwebprops-%%%%%%%%");
  const std::string folder = (root / "a" / "setting").string();
  const WebServerProperties p = withPaths("/srv/ui", folder, "/srv/data");
  EXPECT_EQ(p.settingPath("preferences.xml"), folder + "/preferences.xml");
  EXPECT_TRUE(boost::filesystem::is_directory(folder));
  boost::filesystem::remove_all(root);
}
