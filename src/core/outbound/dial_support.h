// What protocol outbounds share: the I/O context, name lookups, the connect deadline, and a way to
// run a dial written as a coroutine behind the callback interface.
#pragma once

#include <chrono>
#include <memory>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>

#include "net/tcp_connect.h"
#include "net/watchdog.h"
#include "outbound/outbound.h"

namespace ostrel::core {

class Resolver;

struct DialEnvironment {
  asio::io_context& io;
  Resolver& resolver;
  std::chrono::steady_clock::duration connectTimeout = std::chrono::seconds(10);
};

struct DialOutcome {
  std::error_code error;
  std::unique_ptr<Stream> stream;
};

// Connects to a proxy server, then runs `handshake(socket)` (returning awaitable<std::error_code>) in
// what is left of the connect deadline. Arguments are taken by value: they live in the coroutine frame.
template <typename Handshake>
asio::awaitable<TcpConnectResult> connectAndHandshake(DialEnvironment environment, Destination server,
                                                      Handshake handshake) {
  const auto deadline = std::chrono::steady_clock::now() + environment.connectTimeout;
  auto connected = co_await connectTcp(&environment.resolver, server, environment.connectTimeout);
  if (connected.error) co_return connected;
  auto& socket = *connected.socket;
  Watchdog watchdog(socket.get_executor(), deadline - std::chrono::steady_clock::now(), [&socket] {
    std::error_code ignored;
    socket.close(ignored);
  });
  std::error_code error = co_await handshake(socket);
  if (watchdog.expired()) error = asio::error::timed_out;
  if (error) co_return TcpConnectResult{error, std::nullopt};
  co_return connected;
}

void spawnDial(asio::io_context& io, asio::awaitable<DialOutcome> dial, DialHandler handler);
// Completes the handler with an error from a fresh handler invocation, never inside the caller.
void postDialError(asio::io_context& io, std::error_code error, DialHandler handler);

}  // namespace ostrel::core
