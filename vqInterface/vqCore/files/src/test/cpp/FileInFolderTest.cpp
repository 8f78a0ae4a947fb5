// Names a peer chooses for a file of one folder: only a plain name whose
// resolved path stays in that folder is taken.

#include "SaveNames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace norvex {
namespace {

namespace fs = std::filesystem;

TEST(FileInFolder, OnlyPlainNamesThatStayInTheFolder) {
  const fs::path root = fs::path(testing::TempDir()) / ("infolder_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path folder = root / "html";
  fs::create_directories(folder / "sub");
  std::ofstream((root / "outside.xml").string()) << "<x/>";
  std::ofstream((folder / "page.html").string()) << "<x/>";
  fs::create_symlink(root / "outside.xml", folder / "out.html");
  fs::create_symlink(root / "missing.xml", folder / "dangling.html");
  fs::create_symlink("page.html", folder / "alias.html");
  fs::create_symlink("loop2.html", folder / "loop1.html");
  fs::create_symlink("loop1.html", folder / "loop2.html");
  const std::string inside = fs::canonical(folder).string();

  const struct Case {
    const char* name;
    const char* result;  // the path inside the folder, or a part of the refusal
  } cases[] = {
      {"page.html", "/page.html"},
      {"new.xml", "/new.xml"},  // not there yet: a file to be written
      {"alias.html", "/page.html"},
      {"", "it is empty"},
      {"..", "it names a directory"},
      {"../outside.xml", "contains '/'"},
      {"sub/page.html", "contains '/'"},
      {"out.html", "leads out of the folder"},
      {"dangling.html", "leads out of the folder"},
      {"loop1.html", "too many links"},
  };
  for (const std::string& given : {folder.string(), folder.string() + "/"}) {
    for (const Case& c : cases) {
      std::string result;
      try {
        result = fileInFolder(given, c.name).substr(inside.size());
      } catch (const std::exception& e) {
        result = e.what();
      }
      EXPECT_NE(result.find(c.result), std::string::npos) << c.name << " in " << given << ": " << result;
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace norvex
