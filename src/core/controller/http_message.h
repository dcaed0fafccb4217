// The small part of HTTP/1.1 the controller speaks: one request head plus a sized body, and replies.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace ostrel::core {

struct HttpRequest {
  std::string method;
  std::string path;  // still percent-encoded, without the query
  std::map<std::string, std::string> query;  // decoded
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool keepAlive = true;

  const std::string* header(const std::string& lowerName) const;
};

struct HttpResponse {
  int status = 200;
  std::string body;  // JSON unless empty
};

struct HttpRead {
  std::optional<HttpRequest> request;
  int errorStatus = 0;  // non-zero: answer with it and close; zero without request: the peer left
};

struct HttpHead {
  std::optional<HttpRequest> request;  // its body not read yet
  std::size_t bodyLength = 0;
  int errorStatus = 0;  // when refused: the status to answer with
};

// Reads a request head, through its blank line, and the body length it announces.
HttpHead parseHttpRequestHead(std::string_view head);

// Reads one request; `buffer` keeps bytes that belong to the next one.
asio::awaitable<HttpRead> readHttpRequest(asio::ip::tcp::socket* stream, std::string* pending);

std::string serializeResponse(const HttpResponse& response, bool keepAlive);

// %XX sequences decoded; a malformed one stays as written.
std::string percentDecode(std::string_view text);

}  // namespace ostrel::core
