// The server side of a SOCKS5 handshake: method choice, optional user/password, CONNECT request.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "net/address.h"
#include "option/options.h"

namespace ostrel::core {

// The handshake without the socket, after the version byte: says how many bytes it reads next and
// what to answer, so every byte a client sends passes through code that never waits.
class Socks5Handshake {
 public:
  explicit Socks5Handshake(const std::vector<UserOptions>& users) : users_(users) {}

  // The size of the next message part; 0 once the handshake ended.
  std::size_t wanted() const { return wanted_; }
  // Takes exactly wanted() bytes; returns what to send the client (possibly nothing).
  std::string feed(std::span<const unsigned char> bytes);
  // Where the client asked to go, once the handshake ended well.
  const std::optional<Destination>& destination() const { return destination_; }

 private:
  enum class Step { methodCount, methods, loginHeader, name, passwordLength, password, request, domainLength, address, port, done };
  void step(std::span<const unsigned char> bytes, std::string& reply);
  void expect(Step step, std::size_t bytes);
  void refuse(unsigned char code, std::string& reply);

  const std::vector<UserOptions>& users_;
  Step step_ = Step::methodCount;
  std::size_t wanted_ = 1;
  std::string name_;
  unsigned char command_ = 0;
  unsigned char addressType_ = 0;
  std::string host_;
  std::optional<Destination> destination_;
};

// Called after the version byte was read. A fault gets the protocol's reply and an empty result;
// the caller then closes the socket.
asio::awaitable<std::optional<Destination>> acceptSocks5(asio::ip::tcp::socket* stream, std::vector<UserOptions> users);

// Tells the client how the dial went.
asio::awaitable<std::error_code> replySocks5(asio::ip::tcp::socket* stream, std::error_code dialError);

unsigned char socks5ReplyCode(std::error_code dialError);

}  // namespace ostrel::core
