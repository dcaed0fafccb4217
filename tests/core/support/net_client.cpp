/*
 * Provides blocking IPv4 loopback sockets for tests. Listener binds and listens at construction
 * and reads the real port back when 0 asked the system to choose; a failure leaves fd -1 and port
 * 0. Client connects with send and receive time-outs, and its receive helpers treat an empty
 * result as end of stream, time-out or error alike. EchoServer runs one accept thread plus one
 * thread per connection, sharing the connection list under a mutex. Its destructor shuts the
 * sockets down to unblock those threads before joining them.
 */
#include "support/net_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace ostrel::test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void setTimeout(int fd, std::chrono::milliseconds timeout) {
  timeval value{};
  // Splits milliseconds into seconds and microseconds, e.g. 1500 ms becomes 1 s and 500000 µs.
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

}  // namespace

// The port is released when the listener goes out of scope, so another process may take it before
// the caller binds it.
std::uint16_t freePort() {
  Listener listener;
  return listener.port();
}

Listener::Listener(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto address = loopback(port);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 128) != 0) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

Client::Client(std::uint16_t port, std::chrono::milliseconds timeout) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  setTimeout(fd_, timeout);
  auto address = loopback(port);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

bool Client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A time-out, an error or a closed peer ends the loop with false; a partial send continues
    // from where it stopped.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Client::receive(std::size_t count) {
  std::string data(count, '\0');
  const ssize_t received = ::recv(fd_, data.data(), count, 0);
  // A negative result from a time-out or error becomes an empty string, the same as end of stream.
  data.resize(received > 0 ? static_cast<std::size_t>(received) : 0);
  return data;
}

std::string Client::receiveExactly(std::size_t count) {
  std::string data;
  while (data.size() < count) {
    const auto chunk = receive(count - data.size());
    // Stops at the first empty chunk, so the result can be shorter than count.
    if (chunk.empty()) break;
    data += chunk;
  }
  return data;
}

std::string Client::receiveAll() {
  std::string data;
  for (auto chunk = receive(); !chunk.empty(); chunk = receive()) data += chunk;
  return data;
}

bool Client::closedByPeer() {
  char byte;
  // Any data still arriving is read and discarded one byte at a time until close, time-out or
  // error.
  for (;;) {
    const ssize_t received = ::recv(fd_, &byte, 1, 0);
    if (received == 0) return true;
    // A time-out or any error other than a reset counts as not closed.
    if (received < 0) return errno == ECONNRESET;
  }
}

void Client::shutdownSend() { ::shutdown(fd_, SHUT_WR); }

EchoServer::EchoServer() {
  threads_.emplace_back([this] {
    for (int fd; (fd = ::accept(listener_.fd(), nullptr, nullptr)) >= 0;) {
      // Each accepted socket is recorded under the lock before its thread starts, so the
      // destructor can shut it down.
      std::lock_guard lock(mutex_);
      connections_.push_back(fd);
      threads_.emplace_back([fd] {
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
          // A short or failed send ends the echo, and the write side is then shut so the peer sees
          // end of stream.
          if (::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::shutdown(fd, SHUT_WR);
      });
    }
  });
}

EchoServer::~EchoServer() {
  ::shutdown(listener_.fd(), SHUT_RDWR);  // ends accept()
  {
    std::lock_guard lock(mutex_);
    // Shutting every connection down unblocks the recv in each echo thread.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  }
  // The accept thread is joined first; after that threads_ no longer grows while the rest are
  // joined.
  threads_.front().join();
  std::lock_guard lock(mutex_);
  // Index 0 is the accept thread, which is already joined.
  for (std::size_t i = 1; i < threads_.size(); ++i) threads_[i].join();
  // Sockets are closed only after their threads have ended, so no thread uses a descriptor that
  // has been closed or reused.
  for (int fd : connections_) ::close(fd);
}

bool canConnect(std::uint16_t port) { return Client(port).connected(); }

bool waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (canConnect(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace ostrel::test
