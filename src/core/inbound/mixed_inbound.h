// One listening port that serves both HTTP proxy and SOCKS5 clients, told apart by the first byte.
#pragma once

#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "inbound/inbound_context.h"

namespace ostrel::core {

class MixedInbound {
 public:
  MixedInbound(asio::io_context& io, MixedInboundOptions options, InboundContext context);

  // Binds and listens; the error names the address on failure.
  std::error_code listen();
  asio::ip::tcp::endpoint localEndpoint() const;
  void start();
  void close();

 private:
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);

  asio::io_context& io_;
  MixedInboundOptions options_;
  InboundContext context_;
  std::vector<std::string> credentials_;  // "user:password" in Base64, as HTTP clients send it
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
};

}  // namespace ostrel::core
