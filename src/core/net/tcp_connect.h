// Opens a TCP connection to a destination, resolving names, within a deadline.
#pragma once

#include <chrono>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "net/address.h"

namespace ostrel::core {

class Resolver;

struct TcpConnectResult {
  std::error_code error;
  std::optional<asio::ip::tcp::socket> socket;
};

asio::awaitable<TcpConnectResult> connectTcp(Resolver* resolver, Destination destination,
                                             std::chrono::steady_clock::duration timeout);

}  // namespace ostrel::core
