#include "LoginTokens.hpp"

#include "VQException.hpp"
#include "VQLogger.hpp"
#include "request_tools.hpp"

#include <boost/algorithm/string/trim.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace norvex {

namespace {

bool isLoopback(const std::string& ip) { return ip.rfind("127.", 0) == 0 || ip == "localhost"; }

// A token travels in the login address, the login form and a header: only
// characters that none of them changes.
bool tokenCharactersSafe(const std::string& token) {
  for (const char c : token) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_' && c != '~') return false;
  }
  return true;
}

// Whether others than the file's owner may read or change it. A service's
// file may be root's with the service's own group reading it (0640
// root:<the server's own group>, as the package makes it); nothing more
// open, and never root's group.
bool openToOthers(const struct stat& info) {
  if ((info.st_mode & S_IRWXO) != 0) return true;
  const mode_t group = info.st_mode & S_IRWXG;
  if (group == 0) return false;
  return !(group == S_IRGRP && info.st_uid == 0 && info.st_gid != 0 && info.st_gid == ::getegid());
}

std::string userName(uid_t uid) {
  const struct passwd* user = ::getpwuid(uid);
  return user != nullptr ? std::string(user->pw_name) : std::to_string(uid);
}

std::string groupName(gid_t gid) {
  const struct group* found = ::getgrgid(gid);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// Root's file read by a server that is not root, as the package makes it:
// the server's group reads it, nobody else.
std::string groupReadMend(const std::string& file) {
  const std::string group = groupName(::getegid());
  return "chgrp " + group + " '" + file + "' && chmod 0640 '" + file + "'";
}

// Another user who owns the file may read and change both tokens; a file
// open to others is mended as the server reads it: its own user's alone,
// or root's with the server's group reading it (as the package makes it).
void refuseUnsafeTokenFile(const std::string& file, const struct stat& info) {
  const uid_t self = ::geteuid();
  if (info.st_uid != self && info.st_uid != 0) {
    VQ_THROW(VQException("The token file '" + file + "' belongs to the user " + userName(info.st_uid) +
                         ", who may read and change its tokens; it must be root's or the server's own user's (" +
                         userName(self) + "): chown " + (self == 0 ? "root" : userName(self)) + " '" + file + "'"));
  }
  if (!openToOthers(info)) return;
  // A server that is not the owner reads the file by its group: chmod 600
  // would shut it out.
  const bool own = info.st_uid == self;
  const std::string group = groupName(::getegid());
  VQ_THROW(VQException("The token file '" + file + "' may be read or changed by others than " +
                       (own ? "its owner" : "its owner and the server's group " + group) +
                       "; mend it with: " + (own ? "chmod 600 '" + file + "'" : groupReadMend(file))));
}

// The token file's two lines, read from the file opened once, which only its
// owner may read.
void readTokenFile(const std::string& file, std::string (&lines)[2]) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    // A file the server may not read: the mend of its owner and mode, when
    // they are the cause.
    struct stat named {};
    if (::stat(file.c_str(), &named) == 0) {
      refuseUnsafeTokenFile(file, named);
      // Root's file made anew (chmod 600, or an editor's umask) shuts out
      // a server that reads it by its group.
      if (error == EACCES && named.st_uid != ::geteuid()) {
        VQ_THROW(VQException("Cannot read the token file '" + file + "': " + std::strerror(error) +
                             "; the server reads it by its group: " + groupReadMend(file)));
      }
    }
    VQ_THROW(VQException("Cannot read the token file '" + file + "': " + std::strerror(error) + "."));
  }
  struct stat info {};
  std::string text;
  const bool statted = ::fstat(fd, &info) == 0;
  if (statted && (info.st_uid == ::geteuid() || info.st_uid == 0) && !openToOthers(info)) {
    char block[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, block, sizeof block)) > 0 && text.size() < 65536) text.append(block, std::size_t(got));
  }
  ::close(fd);
  if (!statted) VQ_THROW(VQException("Cannot read the token file '" + file + "'."));
  refuseUnsafeTokenFile(file, info);
  std::istringstream in(text);
  for (std::string& line : lines) {
    std::getline(in, line);
    boost::algorithm::trim(line);
  }
}

// The addresses a browser reaches the server at: the one it listens on, or,
// on every address, each IPv4 address of this computer's interfaces, those
// other computers reach first.
std::vector<std::string> loginHosts(const std::string& ip) {
  if (ip != "0.0.0.0") return {ip};
  std::vector<std::string> outside;
  std::vector<std::string> loopback;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
      char text[INET_ADDRSTRLEN] = {};
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)) == nullptr) continue;
      (isLoopback(text) ? loopback : outside).emplace_back(text);
    }
    freeifaddrs(list);
  }
  outside.insert(outside.end(), loopback.begin(), loopback.end());
  if (outside.empty()) outside.emplace_back("127.0.0.1");
  return outside;
}

}  // namespace

bool LoginTokens::asked(const WebServerOptions& o) { return o.requireToken || !isLoopback(o.ip); }

void LoginTokens::choose(const WebServerOptions& o, WebServerProperties& properties) {
  std::string lines[2];
  if (!o.tokenFile.empty()) {
    readTokenFile(o.tokenFile, lines);
    if (lines[0].size() < 16) {
      VQ_THROW(VQException("The token file's first line must hold a token of at least 16 characters."));
    }
    if (!lines[1].empty() && lines[1].size() < 16) {
      VQ_THROW(VQException("The token file's view-only token must have at least 16 characters."));
    }
    for (const std::string& line : lines) {
      if (!tokenCharactersSafe(line)) {
        VQ_THROW(
            VQException("A token of the token file holds a character other than letters, digits and "
                        "'-', '.', '_', '~': no browser could log in with it."));
      }
    }
    if (lines[0] == lines[1]) {
      VQ_THROW(VQException("The token file's view-only token is the access token: give it a token of its own."));
    }
  }
  madeFull_i = lines[0].empty();
  properties.accessToken = madeFull_i ? http::server::random_token() : lines[0];
  properties.accessTokenFromFile = !madeFull_i;
  madeView_i = o.viewToken && lines[1].empty();
  properties.viewToken = madeView_i ? http::server::random_token() : lines[1];
  VQLOG(status) << "The web server asks for an access token"
                << (properties.viewToken.empty() ? "." : "; view-only access is offered.");
}

void LoginTokens::print(const WebServerOptions& o, const WebServerProperties& properties, std::uint64_t port) const {
  const std::vector<std::string> hosts = loginHosts(o.ip);
  const auto print = [&](const char* heading, bool madeNow, const std::string& token, const char* which) {
    std::cout << heading;
    for (const std::string& host : hosts) {
      const std::string base = "http://" + host + ":" + std::to_string(port) + "/";
      std::cout << "\n    " << base;
      if (madeNow) {
        std::cout << "?token=" << token;
      } else {
        std::cout << " with the " << which << o.tokenFile;
      }
    }
    std::cout << std::endl;
  };
  print("The web server asks for its access token. Log in at:", madeFull_i, properties.accessToken, "token of ");
  if (!properties.viewToken.empty()) {
    print("View-only access:", madeView_i, properties.viewToken, "second token of ");
  }
}

}  // namespace norvex
