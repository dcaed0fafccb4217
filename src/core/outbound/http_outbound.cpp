/*
 * HTTP CONNECT dialer for proxy-server outbounds: it connects to the proxy, sends CONNECT for the
 * destination with optional Basic credentials, reads the response head and maps its status to an
 * error. Bytes the proxy sent after the head are handed to the TcpStream so they are not lost.
 */
#include "outbound/proxy_server_outbound.h"

#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/base64.h"
#include "net/errors.h"
#include "net/tcp_stream.h"

namespace ostrel::core {

namespace {

using asio::ip::tcp;

// Longest response head accepted; beyond it async_read_until fails with not_found, which is
// reported as a protocol error.
constexpr std::size_t kMaxResponseHead = 16 * 1024;

// Sends CONNECT and reads the answer's head; bytes after the head are kept in `early`.
asio::awaitable<std::error_code> handshake(tcp::socket* stream, ProxyServerOptions options, Destination destination,
                                           std::string* leftover) {
  tcp::socket& socket = *stream;
  std::string& early = *leftover;
  const std::string authority = destination.toString();
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!options.username.empty()) {
    request += "Proxy-Authorization: Basic " + base64Encode(options.username + ":" + options.password) + "\r\n";
  }
  request += "\r\n";
  std::error_code error;
  co_await asio::async_write(socket, asio::buffer(request), asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return error;
  const std::size_t headLength = co_await asio::async_read_until(
      socket, asio::dynamic_buffer(early, kMaxResponseHead), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, error));
  if (error == asio::error::not_found) co_return ProxyError::protocolError;
  if (error) co_return error;
  // "HTTP/1.1 200 ..."
  if (early.size() < 12 || !early.starts_with("HTTP/1.")) co_return ProxyError::protocolError;
  // Characters 9 to 11 hold the status code: "HTTP/1.1 407 ..." gives "407".
  const std::string status = early.substr(9, 3);
  // Only the head is dropped; what follows is the start of the tunneled data.
  early.erase(0, headLength);
  if (status == "200") co_return std::error_code();
  if (status == "407") co_return ProxyError::authFailed;
  if (status == "403") co_return ProxyError::blocked;
  if (status == "504") co_return asio::error::timed_out;
  co_return ProxyError::remoteRefused;
}

}  // namespace

asio::awaitable<DialOutcome> dialHttp(DialEnvironment environment, ProxyServerOptions options, Destination destination) {
  std::string early;
  auto connected = co_await connectAndHandshake(
      environment, Destination::of(options.endpoint.server, options.endpoint.serverPort),
      [&](tcp::socket& socket) { return handshake(&socket, options, destination, &early); });
  if (connected.error) co_return DialOutcome{connected.error, nullptr};
  co_return DialOutcome{{}, std::make_unique<TcpStream>(std::move(*connected.socket), std::move(early))};
}

}  // namespace ostrel::core
