#include "client_address.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace http {
namespace server {

std::string client_of(const std::string& address) {
  boost::system::error_code ec;
  boost::asio::ip::address parsed = boost::asio::ip::make_address(address, ec);
  // Not an address (a test's name for a client): itself.
  if (ec) return address;
  if (parsed.is_v6() && parsed.to_v6().is_v4_mapped()) {
    parsed = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, parsed.to_v6());
  }
  if (parsed.is_loopback()) return "loopback";
  if (parsed.is_v6()) {
    // One host of a network is given a /64 and picks its addresses in it at
    // will: the network is the client.
    boost::asio::ip::address_v6::bytes_type bytes = parsed.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
  }
  return parsed.to_string();
}

}  // namespace server
}  // namespace http
