/*
 * Dials through a SOCKS5 proxy: connectAndHandshake connects to the proxy server and runs
 * handshake on the socket, which picks a method, logs in when asked, sends CONNECT and reads the
 * reply. On success the same socket becomes a TcpStream, since bytes then pass through unchanged.
 */
#include "outbound/proxy_server_outbound.h"

#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "net/errors.h"
#include "net/socks_address.h"
#include "net/tcp_stream.h"

namespace ostrel::core {

namespace {

using asio::ip::tcp;

// Maps the reply code of a refused CONNECT to a near asio error; unlisted codes become
// remoteRefused.
std::error_code replyError(unsigned char reply) {
  switch (reply) {
    case 3: return asio::error::network_unreachable;
    case 4: return asio::error::host_unreachable;
    case 5: return asio::error::connection_refused;
    case 6: return asio::error::timed_out;
    default: return ProxyError::remoteRefused;
  }
}

// Keeps the error of the last failed send or receive, so each step can simply return
// exchange.error.
class Exchange {
 public:
  explicit Exchange(tcp::socket& socket) : socket_(socket) {}

  // Taken by value so the bytes live in the coroutine frame until the write completes.
  asio::awaitable<bool> send(std::string bytes) {
    co_await asio::async_write(socket_, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
  }
  asio::awaitable<bool> receive(unsigned char* out, std::size_t size) {
    co_await asio::async_read(socket_, asio::buffer(out, size), asio::redirect_error(asio::use_awaitable, error));
    co_return !error;
  }

  std::error_code error;

 private:
  tcp::socket& socket_;
};

// RFC 1928 CONNECT, with RFC 1929 user/password when a user name is set.
asio::awaitable<std::error_code> handshake(tcp::socket* socket, ProxyServerOptions options, Destination destination) {
  Exchange exchange(*socket);
  const bool withPassword = !options.username.empty();
  // Each is sent after a single length byte, so 255 is the limit.
  if (options.username.size() > 255 || options.password.size() > 255) co_return ProxyError::authFailed;
  // GCC 12 miscompiles co_await inside ?: and short-circuit operators, so each wait stands alone.
  const std::string greeting = withPassword ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
  if (!co_await exchange.send(greeting)) co_return exchange.error;
  unsigned char choice[2];
  if (!co_await exchange.receive(choice, 2)) co_return exchange.error;
  if (choice[0] != 5) co_return ProxyError::protocolError;
  // Login runs only when the server chose method 2 and a user name is set; any other choice but 0
  // fails.
  if (choice[1] == 2 && withPassword) {
    std::string login("\x01", 1);  // sub-negotiation version
    login.push_back(static_cast<char>(options.username.size()));
    login += options.username;
    login.push_back(static_cast<char>(options.password.size()));
    login += options.password;
    unsigned char status[2];
    if (!co_await exchange.send(login)) co_return exchange.error;
    if (!co_await exchange.receive(status, 2)) co_return exchange.error;
    if (status[1] != 0) co_return ProxyError::authFailed;
  } else if (choice[1] != 0) {
    co_return ProxyError::authFailed;
  }

  std::string request("\x05\x01\x00", 3);
  if (auto error = appendSocksAddress(request, destination)) co_return error;
  // Five bytes include the address type and, for a name, its length byte, which decides how much
  // follows.
  unsigned char reply[5];  // version, reply, reserved, address type, first address byte
  if (!co_await exchange.send(request)) co_return exchange.error;
  if (!co_await exchange.receive(reply, 5)) co_return exchange.error;
  if (reply[0] != 5) co_return ProxyError::protocolError;
  if (reply[1] != 0) co_return replyError(reply[1]);
  std::size_t rest = 0;  // the bound address after its first byte, and the port
  switch (reply[3]) {
    case socks::kIpv4: rest = 3 + 2; break;
    case socks::kIpv6: rest = 15 + 2; break;
    // Example: IPv4 leaves 3 address bytes and 2 port bytes, 5 in all; a 10-byte name leaves 12.
    // The largest, 255 + 2, fits bound.
    case socks::kDomain: rest = reply[4] + 2u; break;
    default: co_return ProxyError::protocolError;
  }
  unsigned char bound[257];
  // The bound address is only drained from the socket, then discarded.
  if (!co_await exchange.receive(bound, rest)) co_return exchange.error;
  co_return std::error_code();
}

}  // namespace

asio::awaitable<DialOutcome> dialSocks(DialEnvironment environment, ProxyServerOptions options, Destination destination) {
  auto connected = co_await connectAndHandshake(
      environment, Destination::of(options.endpoint.server, options.endpoint.serverPort),
      [&options, &destination](tcp::socket& socket) { return handshake(&socket, options, destination); });
  if (connected.error) co_return DialOutcome{connected.error, nullptr};
  co_return DialOutcome{{}, std::make_unique<TcpStream>(std::move(*connected.socket))};
}

}  // namespace ostrel::core
