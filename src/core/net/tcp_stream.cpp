#include "net/tcp_stream.h"

#include <asio/write.hpp>

namespace ostrel::core {

TcpStream::TcpStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {
  std::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void TcpStream::asyncWaitReadable(WaitHandler handler) {
  socket_.async_wait(asio::ip::tcp::socket::wait_read, std::move(handler));
}

std::size_t TcpStream::readSome(std::span<std::byte> buffer, std::error_code& error) {
  return socket_.read_some(asio::buffer(buffer.data(), buffer.size()), error);
}

void TcpStream::asyncWrite(std::span<const std::byte> data, WriteHandler handler) {
  asio::async_write(socket_, asio::buffer(data.data(), data.size()),
                    [handler = std::move(handler)](std::error_code error, std::size_t) { handler(error); });
}

void TcpStream::shutdownSend() {
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::close() {
  std::error_code ignored;
  socket_.close(ignored);
}

}  // namespace ostrel::core
