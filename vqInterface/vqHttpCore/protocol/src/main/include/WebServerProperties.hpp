#pragma once
// The web server's configuration: where it listens, which data server its
// browser sessions use, and the user folders of the web user interface.

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

// Appends `name` to `folder` with one '/' between them. A name that begins
// with '/' is appended as well, never taken as an absolute path, so a file
// name from a page cannot lead out of the folder's tree by itself.
std::string appendPath(const std::string& folder, const std::string& name);

struct WebServerProperties {
  // Empty folder options take the user folders; throws VQException when a
  // needed user folder cannot be found.
  WebServerProperties(const std::string& ip, std::int32_t port, bool websocket, const std::string& serverIp,
                      std::int32_t serverPort, const std::string& resourcePath, const std::string& settingPath,
                      const std::string& dataPath, std::int32_t apiLogMask, std::int32_t apiLevel,
                      const std::string& deviceSerial);

  // A page file, configuration or localisation file of the html folder.
  std::string resourcePath(const std::string& name) const;
  // A file of the settings folder, which is created first.
  std::string settingPath(const std::string& name) const;

  std::string ip;
  std::int32_t port;
  bool websocket;
  std::string serverIp;
  std::int32_t serverPort;
  std::string resourceFolder;
  std::string htmlFolder;
  std::string settingFolder;
  std::string dataFolder;
  std::int32_t apiLogMask;
  std::int32_t apiLevel;
  std::string deviceSerial;
  // Whether a page may connect its session to a data server other than
  // serverIp or a loopback address (--allow-any-server).
  bool allowAnyServer = false;
  // The data servers a page may connect to besides serverIp, each "HOST" (any
  // port) or "HOST:PORT" (--allow-server); when there are any, they take the
  // place of the loopback addresses.
  std::vector<std::string> allowedServers;
  // The program that installs an uploaded software installer (--updater);
  // empty: software updates are off.
  std::string updaterCommand;
  // The command batch a page may replay through "/local/batch"
  // (--batch-file); empty: replays are refused.
  std::string batchFile;
  // With an access token every request must show it (the login); the
  // view-only token, when set, sees everything and changes nothing. Both
  // empty: no login. Never logged.
  std::string accessToken;
  std::string viewToken;
  // The access token came from --token-file: its users ask the
  // administrator for it, no address printed at start carries it.
  bool accessTokenFromFile = false;
  // How long a browser's login lasts (--login-hours).
  double loginSeconds = 8 * 3600.0;
  // How long a session waits for its device to be listed again by the data
  // server before it ends (--device-wait).
  double deviceWaitSeconds = 300.0;
  // How long a session lives without a request (--session-timeout; 0: not
  // known here).
  double sessionTimeoutSeconds = 0.0;
  // A view-only session waits no longer than an idle one lives: a guest's
  // page whose device is away holds its place and its data-server
  // connection for nothing the guest may change.
  double deviceWaitFor(bool viewOnly) const {
    return viewOnly && sessionTimeoutSeconds > 0.0 && sessionTimeoutSeconds < deviceWaitSeconds ? sessionTimeoutSeconds
                                                                                                : deviceWaitSeconds;
  }
};

}  // namespace norvex
