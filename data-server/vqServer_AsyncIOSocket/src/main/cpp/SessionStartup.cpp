#include "SessionStartup.hpp"

#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>

namespace norvex {

namespace {
const char* const kNoticeOfRights = "(c) Tarnwick, all rights reserved";
}

VersionNumbers parseVersionText(const std::string& text) {
  static const boost::regex pattern("[0-9]{2}\\.[0-9]{2}");
  VersionNumbers numbers;
  if (!boost::regex_match(text, pattern)) {
    return numbers;
  }
  numbers.major_i = static_cast<std::uint16_t>((text[0] - '0') * 10 + (text[1] - '0'));
  numbers.minor_i = static_cast<std::uint16_t>((text[3] - '0') * 10 + (text[4] - '0'));
  return numbers;
}

const SessionStartupConstants& sessionStartup() {
  static const SessionStartupConstants constants = [] {
    SessionStartupConstants c;
    c.banner_i = std::string("vqDataServer V") + kDataServerVersion + " revision " +
                 std::to_string(kDataServerRevision) + ", " + kNoticeOfRights + "\r\n";
    c.version_i = parseVersionText(kDataServerVersion);
    c.revision_i = kDataServerRevision;
    return c;
  }();
  return constants;
}

std::string checkClientLine(const std::string& line, ClientProtocol& out) {
  static const boost::regex protoAnswer("proto bin(?<V> v4)?(?: r(?<R>[0-9]+))?", boost::regex::perl);
  boost::smatch match;
  if (!boost::regex_match(line, match, protoAnswer)) {
    return "Unknown client reply in binary protocol handshake";
  }
  const std::string minimum = std::to_string(kMinClientRevision);
  if (!match["R"].matched || match["R"].length() == 0) {
    return "Client reply in binary protocol handshake does not contain revision number. Client is too old, min r" +
           minimum + " required.";
  }
  const auto revision = boost::lexical_cast<std::uint32_t>(match["R"].str());
  if (revision < kMinClientRevision) {
    return "Client revision " + std::to_string(revision) + " is too old, min r" + minimum + " required.";
  }
  out.protocolV4_i = match["V"].matched;
  out.revision_i = revision;
  return {};
}

}  // namespace norvex
