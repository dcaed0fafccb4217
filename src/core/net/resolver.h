// Name lookups off the I/O thread. Each lookup runs on a detached thread and posts its answer back,
// so stopping the core never waits for a slow DNS server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace ostrel::core {

class Resolver {
 public:
  using Endpoints = std::vector<asio::ip::tcp::endpoint>;
  using Handler = std::function<void(std::error_code, Endpoints)>;

  explicit Resolver(asio::io_context& io);
  // Answers still in flight are dropped.
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The handler runs on the I/O thread. IP literals are answered without a lookup.
  void resolve(const std::string& host, std::uint16_t port, Handler handler);

 private:
  struct Gate {
    std::mutex mutex;
    asio::io_context* io = nullptr;
  };
  std::shared_ptr<Gate> gate_;
};

}  // namespace ostrel::core
