/*
 * Parses an HTTP proxy request head for the mixed inbound. parseHttpProxyRequest splits the head
 * into lines, refuses control characters, and validates the request line and header names. It then
 * checks Basic Proxy-Authorization against Base64 credentials encoded in advance. Finally it
 * either returns a CONNECT destination or rewrites an absolute-URI request into origin form
 * without hop-by-hop headers. httpProxyErrorResponse builds the closing reply for any refusal
 * status from the parser or from a failed dial.
 */
#include "inbound/http_proxy_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <openssl/crypto.h>

namespace ostrel::core {

namespace {

struct Header {
  std::string_view name;
  std::string_view value;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first so std::equal never reads past the end of b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Splits on commas and trims spaces only. Example: "keep-alive, Upgrade" contains the token
// "upgrade".
bool containsToken(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (equalsIgnoringCase(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Token characters are letters, digits and the listed symbols; an empty text is not a token.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// A control character in a head (a bare CR, a NUL) would travel on to the server, which may read the
// request otherwise than we did; HTAB is the only one a head may hold.
bool hasControlCharacter(std::string_view line) {
  // DEL counts as a control character as well.
  return std::any_of(line.begin(), line.end(), [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; });
}

// Only the first Proxy-Authorization header is examined, and its scheme must be Basic in any
// letter case; with no such header the result is false, giving 407. The loop does not stop at a
// match, and each comparison uses CRYPTO_memcmp, whose time does not depend on where the bytes
// differ.
bool authorized(const std::vector<Header>& headers, const std::vector<std::string>& credentials) {
  if (credentials.empty()) return true;
  for (const auto& header : headers) {
    if (!equalsIgnoringCase(header.name, "Proxy-Authorization")) continue;
    const auto space = header.value.find(' ');
    if (space == std::string_view::npos || !equalsIgnoringCase(header.value.substr(0, space), "Basic")) return false;
    const auto token = trim(header.value.substr(space + 1));
    bool accepted = false;
    for (const auto& credential : credentials) {
      // Lengths are compared first because CRYPTO_memcmp compares a fixed count of bytes.
      accepted |= credential.size() == token.size() && CRYPTO_memcmp(credential.data(), token.data(), token.size()) == 0;
    }
    return accepted;
  }
  return false;
}

// When the client asked for an upgrade, Connection and Upgrade are kept so the upgrade reaches the
// server; otherwise Connection is dropped and replaced by "Connection: close".
bool isHopByHop(std::string_view name, bool keepUpgrade) {
  if (keepUpgrade && (equalsIgnoringCase(name, "Connection") || equalsIgnoringCase(name, "Upgrade"))) return false;
  for (const char* hop : {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate"}) {
    if (equalsIgnoringCase(name, hop)) return true;
  }
  return false;
}

}  // namespace

HttpProxyParse parseHttpProxyRequest(std::string_view head, const std::vector<std::string>& credentials) {
  constexpr int kBadRequest = 400;
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    const auto end = head.find('\n');
    std::string_view line = head.substr(0, end);
    // Bare LF line ends are accepted as well as CRLF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Bytes after the blank line are not parsed here.
    if (line.empty()) break;  // end of head
    if (hasControlCharacter(line)) return {std::nullopt, kBadRequest};
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    head.remove_prefix(end + 1);
  }
  if (lines.empty()) return {std::nullopt, kBadRequest};

  const std::string_view requestLine = lines[0];
  const auto firstSpace = requestLine.find(' ');
  const auto lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return {std::nullopt, kBadRequest};
  const auto method = requestLine.substr(0, firstSpace);
  const auto target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const auto version = requestLine.substr(lastSpace + 1);
  // A space inside the target is refused because first and last space split the line.
  if (!isToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
      (version != "HTTP/1.1" && version != "HTTP/1.0")) {
    return {std::nullopt, kBadRequest};
  }

  std::vector<Header> headers;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    // The name must be a token, so "Host :" with a space before the colon is refused.
    if (colon == std::string_view::npos || !isToken(lines[i].substr(0, colon))) return {std::nullopt, kBadRequest};
    headers.push_back({lines[i].substr(0, colon), trim(lines[i].substr(colon + 1))});
  }
  // Credentials are checked before the target, so an unauthenticated client gets 407 even for a
  // malformed target.
  if (!authorized(headers, credentials)) return {std::nullopt, 407};

  HttpProxyRequest request;
  if (method == "CONNECT") {
    // No default port is given, so a CONNECT target must carry its port.
    auto destination = parseAuthority(target, std::nullopt);
    if (!destination) return {std::nullopt, kBadRequest};
    request.destination = std::move(*destination);
    request.tunnel = true;
    return {std::move(request), 0};
  }

  constexpr std::string_view kScheme = "http://";
  // The scheme is matched case-insensitively, and at least one character must follow it; other
  // schemes get 400.
  if (target.size() <= kScheme.size() || !equalsIgnoringCase(target.substr(0, kScheme.size()), kScheme)) {
    return {std::nullopt, kBadRequest};
  }
  const auto rest = target.substr(kScheme.size());
  // The authority ends at the first '/' or '?'.
  const auto pathStart = rest.find_first_of("/?");
  const auto authority = rest.substr(0, pathStart);
  auto destination = parseAuthority(authority, 80);
  if (!destination) return {std::nullopt, kBadRequest};
  std::string path(pathStart == std::string_view::npos ? "/" : rest.substr(pathStart));
  if (path.front() == '?') path.insert(0, "/");

  bool keepUpgrade = false;
  bool hasHost = false;
  for (const auto& header : headers) {
    if (equalsIgnoringCase(header.name, "Connection") && containsToken(header.value, "upgrade")) keepUpgrade = true;
    if (equalsIgnoringCase(header.name, "Host")) hasHost = true;
  }
  request.head.append(method).append(" ").append(path).append(" ").append(version).append("\r\n");
  // Host is added from the URI's authority only when the client sent none.
  if (!hasHost) request.head.append("Host: ").append(authority).append("\r\n");
  for (const auto& header : headers) {
    if (isHopByHop(header.name, keepUpgrade)) continue;
    request.head.append(header.name).append(": ").append(header.value).append("\r\n");
  }
  if (!keepUpgrade) request.head.append("Connection: close\r\n");
  request.head.append("\r\n");
  request.destination = std::move(*destination);
  return {std::move(request), 0};
}

// Unlisted statuses, 400 included, use the phrase "Bad Request" while keeping their own number.
std::string httpProxyErrorResponse(int status) {
  const char* reason = "Bad Request";
  std::string extra;
  switch (status) {
    case 403: reason = "Forbidden"; break;
    case 407:
      reason = "Proxy Authentication Required";
      extra = "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";
      break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 502: reason = "Bad Gateway"; break;
    case 504: reason = "Gateway Timeout"; break;
    default: break;
  }
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extra +
         "Content-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace ostrel::core
