/*
 * Declares the TCP implementation of Stream, which owns its socket and a string of early bytes
 * passed in at construction.
 */
#pragma once

#include <string>

#include <asio/ip/tcp.hpp>

#include "net/stream.h"

namespace ostrel::core {

class TcpStream final : public Stream {
 public:
  // `early` holds bytes already read past a handshake; they are read first.
  explicit TcpStream(asio::ip::tcp::socket socket, std::string early = {});

  void asyncWaitReadable(WaitHandler handler) override;
  std::size_t readSome(std::span<std::byte> buffer, std::error_code& error) override;
  void asyncWrite(std::span<const std::byte> data, WriteHandler handler) override;
  void shutdownSend() override;
  void close() override;
  void post(std::function<void()> work) override;
  int rawDescriptor() const override;
  void asyncWaitWritable(WaitHandler handler) override;

  // Gives direct access to the socket; reading from it bypasses any bytes still held in `early_`.
  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  asio::ip::tcp::socket socket_;
  std::string early_;
};

}  // namespace ostrel::core
