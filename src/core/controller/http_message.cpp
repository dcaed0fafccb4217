/*
 * Reads one HTTP/1.x request at a time from a controller socket and builds the replies.
 * readHttpRequest reads up to the blank line into a buffer the caller owns, capped at kMaxHead,
 * and hands the head to parseHttpRequestHead. That function uses parseHead to split the request
 * line, query and headers, then refuses any Transfer-Encoding and checks Content-Length. The
 * announced body is then read exactly. Bytes past the body stay in the caller's buffer for the
 * next request on a kept-alive connection; serializeResponse writes the answer with matching
 * length and connection headers.
 */
#include "controller/http_message.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

namespace ostrel::core {

namespace {

// Used as the dynamic_buffer cap in async_read_until: a head with no blank line within 16 KiB ends
// in not_found, answered with 431.
constexpr std::size_t kMaxHead = 16 * 1024;
// A larger Content-Length is refused with 413 before any body byte is read.
constexpr std::size_t kMaxBody = 64 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower needs a value representable as unsigned char, so negative chars are cast first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Also drops a trailing CR, so a header value ending in a stray CR is stored without it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// Returns -1 for a non-hex character; percentDecode tests both digits against that before
// decoding.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on '&', then on the first '=' of each pair; a pair without '=' maps to "", and empty
// pairs from "&&" are skipped. Example: "a=1&&b&c=x+y" gives {a:"1", b:"", c:"x y"}.
std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> values;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    // '+' becomes a space before percent decoding, so a literal plus sent as %2B survives as '+'.
    auto plusAsSpace = [](std::string_view text) {
      std::string out(text);
      std::replace(out.begin(), out.end(), '+', ' ');
      return percentDecode(out);
    };
    if (!pair.empty()) {
      // With a repeated key, map assignment keeps the last value.
      values[plusAsSpace(pair.substr(0, equals))] = equals == std::string_view::npos ? "" : plusAsSpace(pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return values;
}

// Fills method, target and headers from the head; false when it is not a request we can read.
bool parseHead(std::string_view head, HttpRequest& request) {
  // With no CRLF at all, the whole head is taken as the request line.
  const auto lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // At least two spaces are needed, for method, target and version.
  if (first == std::string_view::npos || first == last) return false;
  request.method = std::string(line.substr(0, first));
  const auto target = line.substr(first + 1, last - first - 1);
  const auto version = line.substr(last + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  // Only origin-form targets are accepted; absolute URIs and "*" get 400.
  if (target.empty() || target[0] != '/') return false;
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = parseQuery(target.substr(question + 1));

  // Header parsing starts after the request line's CRLF.
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const auto headerLine = rest.substr(0, end);
    // The empty line ends the head.
    if (headerLine.empty()) break;
    const auto colon = headerLine.find(':');
    // Lines without a name and continuation lines that start with a space or tab are refused.
    if (colon == std::string_view::npos || colon == 0 || headerLine[0] == ' ' || headerLine[0] == '\t') return false;
    const std::string name = lower(trim(headerLine.substr(0, colon)));
    // A second copy would leave the Host check or the body length open to two readings.
    if ((name == "host" || name == "content-length") && request.headers.count(name)) return false;
    // Names other than host and content-length may repeat; the last copy wins.
    request.headers[name] = std::string(trim(headerLine.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  const std::string* connection = request.header("connection");
  const std::string connectionValue = connection ? lower(*connection) : "";
  // HTTP/1.1 stays open unless the Connection value contains "close"; HTTP/1.0 stays open only if
  // it contains "keep-alive". This is a substring test on the lower-cased value, so "Keep-Alive,
  // close" under 1.1 gives false.
  request.keepAlive = version == "HTTP/1.1" ? connectionValue.find("close") == std::string::npos
                                            : connectionValue.find("keep-alive") != std::string::npos;
  return true;
}

// Statuses not listed get the phrase "Unknown".
const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
  }
}

}  // namespace

// The name must already be lower-case, because parseHead stores header names lower-cased; a
// mixed-case lookup finds nothing.
const std::string* HttpRequest::header(const std::string& lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? nullptr : &found->second;
}

// Refusals come back without a request: 400 for a malformed head or length, 501 for
// Transfer-Encoding, 413 for an oversized body.
HttpHead parseHttpRequestHead(std::string_view head) {
  HttpRequest request;
  if (!parseHead(head, request)) return {std::nullopt, 0, 400};
  // Any Transfer-Encoding value is refused, so the body length can come only from Content-Length.
  if (request.header("transfer-encoding")) return {std::nullopt, 0, 501};
  std::size_t bodyLength = 0;
  if (const std::string* length = request.header("content-length")) {
    const auto [end, parseError] = std::from_chars(length->data(), length->data() + length->size(), bodyLength);
    // from_chars rejects a sign and overflow; the end check rejects trailing characters, e.g.
    // "12abc".
    if (parseError != std::errc() || end != length->data() + length->size()) return {std::nullopt, 0, 400};
    if (bodyLength > kMaxBody) return {std::nullopt, 0, 413};
  }
  return {std::move(request), bodyLength, 0};
}

asio::awaitable<HttpRead> readHttpRequest(asio::ip::tcp::socket* stream, std::string* pending) {
  asio::ip::tcp::socket& socket = *stream;
  std::string& buffer = *pending;
  std::error_code error;
  // The result counts bytes through the delimiter; the buffer may hold more. If leftover bytes
  // already contain a full head, no socket read happens.
  const std::size_t headLength = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxHead), "\r\n\r\n",
                                                                 asio::redirect_error(asio::use_awaitable, error));
  if (error == asio::error::not_found) co_return HttpRead{std::nullopt, 431};
  // Any other error, such as EOF or reset, returns no request and status 0.
  if (error) co_return HttpRead{};
  HttpHead head = parseHttpRequestHead(std::string_view(buffer).substr(0, headLength));
  if (!head.request) co_return HttpRead{std::nullopt, head.errorStatus};
  // The head is removed first so that the buffer begins with the body.
  buffer.erase(0, headLength);
  if (buffer.size() < head.bodyLength) {
    // Only the shortfall is read. Example: bodyLength 100 with 30 bytes already buffered reads
    // exactly 70 more.
    const std::size_t missing = head.bodyLength - buffer.size();
    co_await asio::async_read(socket, asio::dynamic_buffer(buffer), asio::transfer_exactly(missing),
                              asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return HttpRead{};
  }
  head.request->body = buffer.substr(0, head.bodyLength);
  // Whatever remains after the body is the start of the next pipelined request.
  buffer.erase(0, head.bodyLength);
  co_return HttpRead{std::move(head.request), 0};
}

// Content-Type is sent only with a body. A 204 gets neither Content-Length nor body, while a 200
// with an empty body sends "Content-Length: 0".
std::string serializeResponse(const HttpResponse& response, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  if (!response.body.empty()) out += "Content-Type: application/json\r\n";
  if (response.status != 204) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (response.status != 204) out += response.body;
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits are checked to be hex before decoding; otherwise the '%' is copied unchanged,
    // e.g. "a%2Fb" gives "a/b" and "%zz" stays "%zz".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      // Skips the two hex digits just consumed.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace ostrel::core
