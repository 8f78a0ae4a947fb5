#include "client_address.hpp"

#include <boost/asio/ip/address.hpp>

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
  return parsed.to_string();
}

}  // namespace server
}  // namespace http
