#include "net/http_url.h"

#include <algorithm>
#include <cctype>

#include "net/address.h"

namespace ostrel::core {

std::optional<HttpUrl> parseHttpUrl(std::string_view url) {
  auto hasScheme = [&](std::string_view scheme) {
    // Case-insensitive: each URL character is lowered before comparing with the lowercase scheme,
    // and at least one character must follow it.
    return url.size() > scheme.size() && std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
             return a == std::tolower(static_cast<unsigned char>(b));
           });
  };
  HttpUrl probe;
  if (hasScheme("https://")) {
    probe.tls = true;
    url.remove_prefix(8);
  } else if (hasScheme("http://")) {
    url.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const auto slash = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) {
    probe.target = std::string(url.substr(slash));
    if (const auto hash = probe.target.find('#'); hash != std::string::npos) probe.target.erase(hash);
    // The fragment is cut and a leading "/" added, e.g. "?x#y" becomes "/?x"; without any of "/?#"
    // the target stays "/".
    if (probe.target.empty() || probe.target[0] != '/') probe.target.insert(0, "/");
  }
  auto destination = parseAuthority(authority, probe.tls ? 443 : 80);
  if (!destination) return std::nullopt;
  probe.host = destination->host;
  probe.port = destination->port;
  if (probe.host.empty()) return std::nullopt;
  return probe;
}

}  // namespace ostrel::core
