// Blocking loopback sockets for tests: free ports, listeners, and a client with time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

// A port nothing listens on right now (bound, then released).
std::uint16_t freePort();

// Holds a listening socket, e.g. to make a port busy.
class Listener {
 public:
  explicit Listener(std::uint16_t port = 0);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class Client {
 public:
  // Connects to 127.0.0.1:port; check connected().
  explicit Client(std::uint16_t port, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(std::string_view bytes);
  // Up to `count` bytes; empty at end of stream, time-out or error.
  std::string receive(std::size_t count = 65536);
  // Exactly `count` bytes unless the stream ends first.
  std::string receiveExactly(std::size_t count);
  // Everything until the peer closes (or the time-out).
  std::string receiveAll();
  // True when the peer closed the connection (end of stream or reset) within the time-out.
  bool closedByPeer();
  void shutdownSend();

 private:
  int fd_ = -1;
};

// Echoes every byte back, on any number of connections, until destroyed.
class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  std::uint16_t port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::vector<std::thread> threads_;
  std::vector<int> connections_;
  std::mutex mutex_;
};

// Whether something accepts connections on 127.0.0.1:port.
bool canConnect(std::uint16_t port);
// Polls until the port accepts, for peers started as child processes.
bool waitUntilListening(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace ostrel::test
