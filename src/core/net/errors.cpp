/*
 * Gives ProxyError its own std::error_category, so its values convert to std::error_code, compare
 * against codes and print readable messages.
 */
#include "net/errors.h"

#include <string>

namespace ostrel::core {

namespace {

class ProxyCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "proxy"; }
  std::string message(int value) const override {
    switch (static_cast<ProxyError>(value)) {
      case ProxyError::blocked: return "blocked by route";
      case ProxyError::unavailable: return "outbound unavailable";
      case ProxyError::protocolError: return "protocol error";
      case ProxyError::authFailed: return "authentication failed";
      case ProxyError::remoteRefused: return "proxy server refused the destination";
      case ProxyError::decryptFailed: return "decryption failed";
      case ProxyError::addressTooLong: return "address too long";
    }
    // Reached for any value outside the enumeration.
    return "unknown proxy error";
  }
};

}  // namespace

const std::error_category& proxyCategory() {
  // std::error_category compares by identity, so every code uses this one instance.
  static const ProxyCategory category;
  return category;
}

std::error_code make_error_code(ProxyError error) { return {static_cast<int>(error), proxyCategory()}; }

}  // namespace ostrel::core
