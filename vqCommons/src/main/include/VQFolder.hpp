#pragma once
// The user folder: the home directory of the user the process runs for, and
// below it the maker, product-family and web-server folders that hold the
// user's settings (the device preselection file among them).

#include "VQException.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace norvex {

class VQFolder {
 public:
  // HOME when it is set, else the home directory of the real user's passwd
  // entry. Fails when neither gives one.
  static std::string homeFolder() {
    if (const char* home = std::getenv("HOME")) return home;
    std::string fromPasswd = passwdHome();
    if (fromPasswd.empty()) {
      VQ_THROW(VQException("Could not identify the user directory. Excplicit definition of the paths is needed."));
    }
    return fromPasswd;
  }

  // <home>/Tarnwick/Corvix/WebServer
  static std::string webServerFolder() { return homeFolder() + "/" + maker + "/" + family + "/" + webServer; }

  static constexpr const char* maker = "Tarnwick";
  static constexpr const char* family = "Corvix";
  static constexpr const char* webServer = "WebServer";

 private:
  static std::string passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
      return std::string();
    }
    return found->pw_dir;
  }
};

}  // namespace norvex
