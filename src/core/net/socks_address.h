// The address form SOCKS5 and shadowsocks share: type, address, big-endian port.
#pragma once

#include <string>
#include <system_error>

#include "net/address.h"

namespace ostrel::core {

namespace socks {
constexpr unsigned char kIpv4 = 1;
constexpr unsigned char kDomain = 3;
constexpr unsigned char kIpv6 = 4;
}  // namespace socks

// Domains travel as names (type 3), never resolved here.
std::error_code appendSocksAddress(std::string& out, const Destination& destination);

}  // namespace ostrel::core
