// Where a connection goes: a domain name or an IP literal, and a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::core {

struct Destination {
  std::string host;  // a domain name as the client gave it, or an IP literal without brackets
  std::uint16_t port = 0;
  bool isDomain = false;

  // Classifies `host`: an IP literal (brackets allowed) is an address, anything else a domain name.
  static Destination of(std::string_view host, std::uint16_t port);
  std::string toString() const;  // host:port, IPv6 in brackets
};

struct HostPort {
  std::string host;  // brackets removed
  std::uint16_t port = 0;
};

// "host:port" or "[v6]:port"; the port must be 0-65535 and present.
std::optional<HostPort> parseHostPort(std::string_view text);

// The authority part of a URL or request target: "host", "host:port", "[v6]:port". A missing port
// takes `defaultPort`, or fails without one. User information is refused.
std::optional<Destination> parseAuthority(std::string_view authority, std::optional<std::uint16_t> defaultPort);

bool isIpLiteral(std::string_view host);
// True for 127.0.0.0/8, ::1 and their IPv4-mapped form; names are never loopback here.
bool isLoopbackAddress(std::string_view ip);

}  // namespace ostrel::core
