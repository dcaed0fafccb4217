/*
 * Parses and classifies host and port text into Destination and HostPort values, with asio's
 * make_address deciding what counts as an IP literal. Destination::of normalizes literals to
 * asio's text form and keeps anything else as a domain; parseAuthority and parseHostPort split the
 * text and check the port first.
 */
#include "net/address.h"

#include <charconv>

#include <asio/ip/address.hpp>

namespace ostrel::core {

namespace {

std::string_view stripBrackets(std::string_view host) {
  // Removes one pair of enclosing brackets, e.g. "[::1]" becomes "::1"; other text is returned
  // unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::optional<asio::ip::address> toAddress(std::string_view host) {
  std::error_code ec;
  auto address = asio::ip::make_address(std::string(stripBrackets(host)), ec);
  if (ec) return std::nullopt;
  return address;
}

}  // namespace

Destination Destination::of(std::string_view host, std::uint16_t port) {
  // Literals are rewritten in asio's form and lose their brackets, e.g. "[::1]" gives host "::1"
  // with isDomain false.
  if (auto address = toAddress(host)) return Destination{address->to_string(), port, false};
  return Destination{std::string(host), port, true};
}

std::string Destination::toString() const {
  // A colon in a non-domain host means IPv6, e.g. ("::1", 8080) gives "[::1]:8080".
  if (!isDomain && host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

std::optional<HostPort> parseHostPort(std::string_view text) {
  const auto colon = text.rfind(':');
  // The last colon splits off the port, e.g. "[::1]:80" gives "[::1]" and "80"; a trailing colon
  // or none at all fails.
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view portText = text.substr(colon + 1);
  if (host.starts_with('[')) {
    if (!host.ends_with(']')) return std::nullopt;
    host = stripBrackets(host);
  } else if (host.find(':') != std::string_view::npos) {
    return std::nullopt;  // an IPv6 literal needs brackets
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // Port 0 passes here, unlike in parseAuthority.
  if (ec != std::errc() || end != portText.data() + portText.size() || port > 65535) return std::nullopt;
  return HostPort{std::string(host), static_cast<std::uint16_t>(port)};
}

std::optional<Destination> parseAuthority(std::string_view authority, std::optional<std::uint16_t> defaultPort) {
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::optional<std::string_view> port;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of(" \t/\\") != std::string_view::npos) return std::nullopt;
  unsigned number = 0;
  if (port) {
    const auto [end, error] = std::from_chars(port->data(), port->data() + port->size(), number);
    if (error != std::errc() || end != port->data() + port->size() || number == 0 || number > 65535) return std::nullopt;
  } else if (defaultPort) {
    number = *defaultPort;
  } else {
    return std::nullopt;
  }
  return Destination::of(host, static_cast<std::uint16_t>(number));
}

bool isIpLiteral(std::string_view host) { return toAddress(host).has_value(); }

bool isLoopbackAddress(std::string_view ip) {
  const auto address = toAddress(ip);
  if (!address) return false;
  if (address->is_v6() && address->to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address->to_v6()).is_loopback();
  }
  return address->is_loopback();
}

}  // namespace ostrel::core
