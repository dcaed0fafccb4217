/*
 * Adapts a connected TCP socket to the Stream interface and hands out bytes captured before
 * construction ahead of the socket's own data. While `early_` is non-empty, readiness waits
 * complete at once and reads drain that buffer. Once it is empty, every call goes to the socket.
 * The socket is non-blocking, so readSome reports would_block instead of stalling.
 */
#include "net/tcp_stream.h"

#include <algorithm>
#include <cstring>

#include <asio/post.hpp>
#include <asio/write.hpp>

namespace ostrel::core {

TcpStream::TcpStream(asio::ip::tcp::socket socket, std::string early)
    : socket_(std::move(socket)), early_(std::move(early)) {
  std::error_code ignored;
  socket_.non_blocking(true, ignored);
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
}

void TcpStream::asyncWaitReadable(WaitHandler handler) {
  if (!early_.empty()) {
    // Buffered bytes are readable now, so the wait completes through the executor instead of on a
    // socket event.
    asio::post(socket_.get_executor(), [handler = std::move(handler)] { handler({}); });
    return;
  }
  socket_.async_wait(asio::ip::tcp::socket::wait_read, std::move(handler));
}

std::size_t TcpStream::readSome(std::span<std::byte> buffer, std::error_code& error) {
  if (!early_.empty()) {
    // For example, with 10 early bytes and a 4-byte buffer this returns 4 and leaves 6; the socket
    // is not read until all of them are gone.
    const std::size_t size = std::min(buffer.size(), early_.size());
    std::memcpy(buffer.data(), early_.data(), size);
    early_.erase(0, size);
    return size;
  }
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

void TcpStream::post(std::function<void()> work) { asio::post(socket_.get_executor(), std::move(work)); }

int TcpStream::rawDescriptor() const {
  // Returns -1 while early bytes remain or the socket is closed, so work done directly on the
  // descriptor cannot skip the buffered bytes.
  return early_.empty() && socket_.is_open() ? const_cast<asio::ip::tcp::socket&>(socket_).native_handle() : -1;
}

void TcpStream::asyncWaitWritable(WaitHandler handler) {
  socket_.async_wait(asio::ip::tcp::socket::wait_write, std::move(handler));
}

void TcpStream::close() {
  std::error_code ignored;
  socket_.close(ignored);
}

}  // namespace ostrel::core
