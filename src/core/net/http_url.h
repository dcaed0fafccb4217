// The http:// and https:// URLs delay tests fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::core {

struct HttpUrl {
  std::string host;
  std::uint16_t port = 80;
  std::string target = "/";  // path and query
  bool tls = false;           // https://
};

std::optional<HttpUrl> parseHttpUrl(std::string_view url);

}  // namespace ostrel::core
