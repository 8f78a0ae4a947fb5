#pragma once
// What every client session is told first: the banner line and the version
// numbers of the hello message, and what the server accepts in return.

#include <cstdint>
#include <string>

namespace norvex {

constexpr const char* kDataServerVersion = "15.01";
constexpr std::uint32_t kDataServerRevision = 28929;
constexpr const char* kDataServerProduct = "Tarnwick Corvix Data Server";
// Clients older than this speak a protocol the server no longer serves.
constexpr std::uint32_t kMinClientRevision = 28687;

struct VersionNumbers {
  std::uint16_t major_i = 0;
  std::uint16_t minor_i = 0;
};

// "NN.NN" gives its two numbers; any other text gives 0 and 0.
VersionNumbers parseVersionText(const std::string& text);

struct SessionStartupConstants {
  // Ends with carriage return and line feed. Must not start with the older
  // server's name, by which clients tell the two servers apart.
  std::string banner_i;
  VersionNumbers version_i;
  std::uint32_t revision_i = kDataServerRevision;
};

// Built once, on first use.
const SessionStartupConstants& sessionStartup();

// The client's answer to the banner, once it has been checked.
struct ClientProtocol {
  bool protocolV4_i = false;
  std::uint32_t revision_i = 0;
};

// Checks the client's handshake line. Returns the refusal text for a line the
// server does not serve (empty when accepted, then `out` is filled). A
// revision too large for 32 bits throws the number conversion's own error.
std::string checkClientLine(const std::string& line, ClientProtocol& out);

}  // namespace norvex
