#pragma once
// The routes that read the resource folder and nothing of a session: its
// files, never one the server writes there (a session's log or recording, a
// settings file), and the online help with its sections in reading order.

#include "WebServerProperties.hpp"
#include "http_message.hpp"

#include <string>
#include <vector>

namespace http {
namespace server {

class resource_routes {
public:
  // `properties`: the request handler's, kept by reference.
  explicit resource_routes(const norvex::WebServerProperties& properties) : properties_i(properties) {}

  // `path`: the decoded target, with "index.html" after a final '/';
  // `extension`: the type it is served as.
  bool route_file(reply& rep, const std::string& path, const std::string& extension) const;
  bool route_help(reply& rep, const std::string& path) const;

private:
  // The help's sections below `help` in their reading order.
  static std::vector<std::string> help_sections(const std::string& help);
  // The section of `known` nearest to a key that names none; empty when
  // none is near.
  static std::string nearest_section(const std::string& key, const std::vector<std::string>& known);
  // Whether `file` is one the server writes (a session's log or recording,
  // a settings file), which the file route never serves.
  bool written_by_server(const std::string& file) const;

  const norvex::WebServerProperties& properties_i;
};

}  // namespace server
}  // namespace http
