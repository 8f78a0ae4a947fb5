/*
 * Settles which folders the web server reads from and writes to. The constructor takes the given
 * paths as they are and fills each empty one with a default below a folder from VQFolder; the path
 * methods then append names to the result.
 */
#include "WebServerProperties.hpp"

#include "VQFolder.hpp"

#include <initializer_list>

namespace norvex {

// A slash is added only where neither side brings one: "/a" and "b" give "/a/b", and "/a/" and "b"
// give the same. An empty name or folder adds no slash, so the other part comes back unchanged.
std::string appendPath(const std::string& folder, const std::string& name) {
  if (name.empty()) return folder;
  if (folder.empty() || folder.back() == '/' || name.front() == '/') return folder + name;
  return folder + "/" + name;
}

namespace {

// Appends the words one level at a time below the base folder for that kind.
std::string userFolder(int kind, std::initializer_list<const char*> words) {
  std::string folder = VQFolder::getVQFolder(kind);
  for (const char* word : words) folder = appendPath(folder, word);
  return folder;
}

}  // namespace

WebServerProperties::WebServerProperties(const std::string& ip_, std::int32_t port_, bool websocket_,
                                         const std::string& serverIp_, std::int32_t serverPort_,
                                         const std::string& resourcePath_, const std::string& settingPath_,
                                         const std::string& dataPath_, std::int32_t apiLogMask_, std::int32_t apiLevel_,
                                         const std::string& deviceSerial_)
    : ip(ip_),
      port(port_),
      websocket(websocket_),
      serverIp(serverIp_),
      serverPort(serverPort_),
      resourceFolder(resourcePath_),
      htmlFolder(resourcePath_),
      settingFolder(settingPath_),
      dataFolder(dataPath_),
      apiLogMask(apiLogMask_),
      apiLevel(apiLevel_),
      deviceSerial(deviceSerial_) {
  const char* maker = VQFolder::maker;
  const char* family = VQFolder::family;
  const char* web = VQFolder::webServer;
  if (resourceFolder.empty()) resourceFolder = userFolder(VQFolder::webResources, {maker, family, web});
  // A given resource path serves both folders unchanged. Only the default places the pages in an
  // "html" folder below the resources.
  if (htmlFolder.empty()) htmlFolder = userFolder(VQFolder::webResources, {maker, family, web, "html"});
  if (settingFolder.empty()) settingFolder = userFolder(VQFolder::setting, {maker, family, web, "setting"});
  if (dataFolder.empty()) dataFolder = userFolder(VQFolder::data, {maker, family, web});
}

std::string WebServerProperties::resourcePath(const std::string& name) const { return appendPath(htmlFolder, name); }

std::string WebServerProperties::settingPath(const std::string& name) const {
  // Runs on each call, so the folder is there before a caller writes to the returned path.
  // resourcePath() creates nothing.
  VQFolder::createDirectories(settingFolder);
  return appendPath(settingFolder, name);
}

}  // namespace norvex
