// Failures the core's own protocols report, beside the system's socket errors.
#pragma once

#include <system_error>

namespace ostrel::core {

enum class ProxyError {
  blocked = 1,         // routed to a block outbound
  unavailable,         // an outbound the core cannot serve
  protocolError,       // the peer broke its protocol
  authFailed,          // the peer refused our credentials
  remoteRefused,       // the proxy server could not reach the destination
  decryptFailed,       // an encrypted chunk failed authentication
  addressTooLong,      // a domain name over 255 bytes
};

const std::error_category& proxyCategory();
std::error_code make_error_code(ProxyError error);

}  // namespace ostrel::core

template <>
struct std::is_error_code_enum<ostrel::core::ProxyError> : std::true_type {};
