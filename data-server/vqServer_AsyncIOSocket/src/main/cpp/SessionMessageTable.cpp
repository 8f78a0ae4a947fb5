#include "SessionMessageTable.hpp"

#include "NodePaths.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/ip/address.hpp>

namespace norvex {

namespace {
const char* const kListenerConfigPaths[] = {"/VQ/CONFIG/OPEN", "/VQ/CONFIG/PORT"};
}

void appendU16(std::vector<std::uint8_t>& body, std::uint16_t value) {
  body.push_back(static_cast<std::uint8_t>(value));
  body.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendU32(std::vector<std::uint8_t>& body, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) body.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendU64(std::vector<std::uint8_t>& body, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) body.push_back(static_cast<std::uint8_t>(value >> shift));
}

void appendSetConfirmation(std::vector<std::uint8_t>& body, std::uint16_t valueType, const std::string& path,
                           std::int64_t value) {
  appendU16(body, valueType);
  appendU32(body, 1);
  appendU16(body, static_cast<std::uint16_t>(path.size()));
  body.insert(body.end(), path.begin(), path.end());
  appendU64(body, static_cast<std::uint64_t>(value));
}

bool touchesListenerConfig(const std::string& path) {
  const std::string upper = impl::upperCase(path);
  if (upper.find('*') == std::string::npos) {
    for (const char* protectedPath : kListenerConfigPaths) {
      if (upper == protectedPath) return true;
    }
    return false;
  }
  // A wildcard set reaches every node its pattern matches, as the
  // pseudo-device matches it.
  try {
    const boost::regex pattern = impl::makePathRegex(upper, true);
    for (const char* protectedPath : kListenerConfigPaths) {
      if (boost::regex_match(protectedPath, pattern)) return true;
    }
    return false;
  } catch (const std::exception&) {
    // Cannot tell what it would reach: refuse rather than guess.
    return true;
  }
}

bool isLoopbackAddress(const std::string& address) {
  boost::system::error_code error;
  const auto parsed = boost::asio::ip::make_address(address, error);
  if (error) return false;
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6()).is_loopback();
  }
  return parsed.is_loopback();
}

bool listContainsNoCase(const std::string& list, const std::string& item) {
  if (item.empty()) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(',', start);
    const std::string element = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (boost::algorithm::iequals(element, item)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace norvex
