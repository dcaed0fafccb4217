/*
 * Accepts TCP connections on one port that speak either SOCKS5 or HTTP proxy, told apart by the
 * first byte. serve runs as a detached coroutine per connection. Under a handshake watchdog it
 * reads the request, then routes the destination to an outbound and dials it. It answers the
 * client in its own protocol, forwards any bytes already read, and hands both streams to Relay.
 * MixedInbound owns the acceptor and its retry timer, and close stops both.
 */
#include "inbound/mixed_inbound.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "inbound/http_proxy_request.h"
#include "inbound/socks5_server.h"
#include "net/await_callback.h"
#include "net/base64.h"
#include "net/errors.h"
#include "net/tcp_listen.h"
#include "net/tcp_stream.h"
#include "net/watchdog.h"
#include "outbound/outbound.h"
#include "relay/relay.h"
#include "route/router.h"

namespace ostrel::core {

namespace {

using asio::ip::tcp;

constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr unsigned char kSocks5 = 5;
// Send queue towards clients (the kernel doubles it: 1 MiB). Clients are apps on this machine or the
// LAN: a deeper queue adds no speed, only holds relayed bytes until they drop out of the cache before
// the client copies them, and lets a slow reader pin more kernel memory.
constexpr int kClientSendBuffer = 512 * 1024;

// Maps a dial error to an HTTP status: 403 when blocked, 504 on timeout, 502 otherwise.
int httpStatusFor(std::error_code dialError) {
  if (dialError == ProxyError::blocked) return 403;
  if (dialError == asio::error::timed_out) return 504;
  return 502;
}

// The text is taken by value so it lives in the coroutine frame across the write; write errors are
// dropped.
asio::awaitable<void> writeText(tcp::socket* socket, std::string text) {
  std::error_code ignored;
  co_await asio::async_write(*socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

MixedInbound::MixedInbound(asio::io_context& io, MixedInboundOptions options, InboundContext context)
    : io_(io), options_(std::move(options)), context_(context), acceptor_(io), retryTimer_(io) {
  // Credentials are encoded once here so the parser can compare the Base64 text directly.
  for (const auto& user : options_.users) credentials_.push_back(base64Encode(user.username + ":" + user.password));
}

std::error_code MixedInbound::listen() {
  const std::error_code error = listenOn(acceptor_, options_.listen, options_.listenPort);
  // Accepted sockets inherit it; without it they keep the kernel's own sizing.
  std::error_code ignored;
  // Applied only when listening succeeded.
  if (!error) acceptor_.set_option(asio::socket_base::send_buffer_size(kClientSendBuffer), ignored);
  return error;
}

tcp::endpoint MixedInbound::localEndpoint() const {
  std::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void MixedInbound::start() {
  // serve reads options_, credentials_ and context_ through this, so the MixedInbound must outlive
  // every spawned connection.
  acceptConnections(acceptor_, retryTimer_, [this](tcp::socket socket) {
    asio::co_spawn(io_, serve(std::move(socket)), asio::detached);
  });
}

void MixedInbound::close() {
  std::error_code ignored;
  acceptor_.close(ignored);
  retryTimer_.cancel();
}

asio::awaitable<void> MixedInbound::serve(tcp::socket socket) {
  std::error_code error;
  std::optional<Destination> destination;
  std::optional<HttpProxyRequest> httpRequest;
  std::string pending;  // bytes for the remote before relaying starts
  {
    // Closing the socket makes a stalled read fail. The watchdog lives only in this block, so the
    // deadline covers reading the request but not the dial.
    Watchdog handshakeDeadline(socket.get_executor(), context_.handshakeTimeout, [&socket] {
      std::error_code ignored;
      socket.close(ignored);
    });
    unsigned char first = 0;
    co_await asio::async_read(socket, asio::buffer(&first, 1), asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
    // A first byte of 5 is the SOCKS version byte.
    if (first == kSocks5) {
      destination = co_await acceptSocks5(&socket, options_.users);
    } else if (std::isalpha(first)) {
      // The byte already consumed is put back so the head parses whole.
      std::string buffer(1, static_cast<char>(first));
      const std::size_t headLength = co_await asio::async_read_until(
          socket, asio::dynamic_buffer(buffer, kMaxRequestHead), "\r\n\r\n", asio::redirect_error(asio::use_awaitable, error));
      // error stays set after the 431 reply, so the next line returns.
      if (error == asio::error::not_found) co_await writeText(&socket, httpProxyErrorResponse(431));
      if (error) co_return;
      auto parsed = parseHttpProxyRequest(std::string_view(buffer).substr(0, headLength), credentials_);
      if (!parsed.request) {
        co_await writeText(&socket, httpProxyErrorResponse(parsed.status));
        co_return;
      }
      httpRequest = std::move(parsed.request);
      destination = httpRequest->destination;
      // The rewritten head plus any bytes past the blank line; for CONNECT the head is empty, so
      // only early client data such as a TLS hello remains.
      pending = std::move(httpRequest->head) + buffer.substr(headLength);
    }
    // Returns if the deadline fired, even when the read itself happened to succeed.
    if (!destination || handshakeDeadline.expired()) co_return;
  }

  Outbound& outbound = context_.router.route(*destination);
  DialTrace trace;
  auto remote = co_await awaitCallback<std::error_code, std::unique_ptr<Stream>>(
      [&](auto done) { outbound.dial(*destination, trace, std::move(done)); },
      asio::redirect_error(asio::use_awaitable, error));
  if (!httpRequest) {
    // For SOCKS, replySocks5 reports the dial result to the client; the connection ends on a dial
    // error or a failed reply.
    const auto replyError = co_await replySocks5(&socket, error);
    if (error || replyError) co_return;
  } else if (error) {
    co_await writeText(&socket, httpProxyErrorResponse(httpStatusFor(error)));
    co_return;
  } else if (httpRequest->tunnel) {
    // CONNECT is acknowledged only after the dial succeeded.
    co_await writeText(&socket, "HTTP/1.1 200 Connection established\r\n\r\n");
  }
  if (!pending.empty()) {
    // Buffered bytes go to the remote before relaying starts, so it sees them first.
    co_await awaitCallback<std::error_code>([&](auto done) { remote->asyncWrite(std::as_bytes(std::span(pending)), std::move(done)); },
                                            asio::redirect_error(asio::use_awaitable, error));
    if (error) co_return;
  }
  // The client socket is wrapped as a Stream, and the groups recorded during the dial go to the
  // tracker with the connection.
  Relay::start(std::make_unique<TcpStream>(std::move(socket)), std::move(remote), std::move(trace.groups),
               context_.tracker, context_.traffic);
}

}  // namespace ostrel::core
