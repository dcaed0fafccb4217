#pragma once

#include <functional>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

namespace ostrel::core {

// Opens, binds and listens; on failure the acceptor is left closed.
std::error_code listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& ip, std::uint16_t port);

// Hands each accepted connection to `serve` until the acceptor is closed. After a failed accept (out
// of descriptors and the like) it waits on `retryTimer` instead of spinning; cancel the timer along
// with closing the acceptor.
void acceptConnections(asio::ip::tcp::acceptor& acceptor, asio::steady_timer& retryTimer,
                       std::function<void(asio::ip::tcp::socket)> serve);

}  // namespace ostrel::core
