#pragma once
// A test session's folders: the resource folder with the three
// configuration files and the given page, beside the setting and data
// folders the session writes; all removed at the end.

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>

namespace norvex {
namespace test {

struct SessionFolder {
  SessionFolder(const std::string& name, const std::string& index)
      : path(boost::filesystem::path(testing::TempDir()) / (name + "_" + std::to_string(::getpid()))) {
    boost::filesystem::create_directories(path / "html");
    const std::pair<const char*, std::string> files[] = {{"vqHttpConfig.xml", "<config><themes/></config>"},
                                                         {"vqSignalProps.xml", "<signalProps/>"},
                                                         {"localization.xml", "<resources><blocks/></resources>"},
                                                         {"index.html", index}};
    for (const auto& file : files) std::ofstream((path / "html" / file.first).string()) << file.second;
  }
  ~SessionFolder() { boost::filesystem::remove_all(path); }
  SessionFolder(const SessionFolder&) = delete;
  SessionFolder& operator=(const SessionFolder&) = delete;

  boost::filesystem::path path;
};

}  // namespace test
}  // namespace norvex
