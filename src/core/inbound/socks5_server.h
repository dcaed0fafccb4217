// The server side of a SOCKS5 handshake: method choice, optional user/password, CONNECT request.
#pragma once

#include <optional>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "net/address.h"
#include "option/options.h"

namespace ostrel::core {

// Called after the version byte was read. A fault gets the protocol's reply and an empty result;
// the caller then closes the socket.
asio::awaitable<std::optional<Destination>> acceptSocks5(asio::ip::tcp::socket& socket,
                                                         const std::vector<UserOptions>& users);

// Tells the client how the dial went.
asio::awaitable<std::error_code> replySocks5(asio::ip::tcp::socket& socket, std::error_code dialError);

unsigned char socks5ReplyCode(std::error_code dialError);

}  // namespace ostrel::core
