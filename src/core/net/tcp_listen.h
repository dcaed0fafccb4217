#pragma once

#include <string>

#include <asio/ip/tcp.hpp>

namespace ostrel::core {

// Opens, binds and listens; on failure the acceptor is left closed.
std::error_code listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& ip, std::uint16_t port);

}  // namespace ostrel::core
