// HTTP proxy request heads as the mixed inbound reads them: up to the first blank line. The first byte
// chooses whether the inbound asks for a login.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inbound/http_proxy_request.h"
#include "net/base64.h"

namespace {

// A forwarded head is what the server receives: whole CRLF lines ending in a blank one, and no other
// control character than HTAB.
bool wellFormedHead(std::string_view head) {
  if (!head.ends_with("\r\n\r\n")) return false;
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) return false;
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrel::core;
  if (size == 0) return 0;
  static const std::vector<std::string> login{base64Encode("user:pa55")};
  static const std::vector<std::string> open;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto end = input.find("\r\n\r\n");
  if (end == std::string_view::npos) return 0;
  const auto parsed = parseHttpProxyRequest(input.substr(0, end + 4), data[0] & 1 ? login : open);
  if (!parsed.request) {
    if (parsed.status != 400 && parsed.status != 407) __builtin_trap();
    return 0;
  }
  const HttpProxyRequest& request = *parsed.request;
  if (request.destination.host.empty() || request.destination.port == 0) __builtin_trap();
  if (!request.tunnel && !wellFormedHead(request.head)) __builtin_trap();
  return 0;
}
