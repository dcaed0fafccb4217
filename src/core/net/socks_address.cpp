/*
 * Serializes a Destination in the SOCKS address form: a type byte, the address, then two port
 * bytes.
 */
#include "net/socks_address.h"

#include <asio/ip/address.hpp>

#include "net/errors.h"

namespace ostrel::core {

std::error_code appendSocksAddress(std::string& out, const Destination& destination) {
  if (destination.isDomain) {
    // Domain names carry a one-byte length, so only 1 to 255 bytes fit.
    if (destination.host.empty() || destination.host.size() > 255) return ProxyError::addressTooLong;
    out.push_back(static_cast<char>(socks::kDomain));
    out.push_back(static_cast<char>(destination.host.size()));
    out += destination.host;
  } else {
    std::error_code error;
    // A non-domain host that is not a valid literal returns asio's parse error.
    const auto address = asio::ip::make_address(destination.host, error);
    if (error) return error;
    if (address.is_v4()) {
      out.push_back(static_cast<char>(socks::kIpv4));
      const auto bytes = address.to_v4().to_bytes();
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
      out.push_back(static_cast<char>(socks::kIpv6));
      const auto bytes = address.to_v6().to_bytes();
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
  }
  // High byte first, e.g. 443 gives 0x01 then 0xBB.
  out.push_back(static_cast<char>(destination.port >> 8));
  out.push_back(static_cast<char>(destination.port & 0xFF));
  return {};
}

}  // namespace ostrel::core
