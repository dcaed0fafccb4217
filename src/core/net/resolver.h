// Name lookups off the I/O thread, on a small pool of threads shared by one core's lookups.
// getaddrinfo cannot be cancelled, so stopping never waits for it: a lookup still running then is
// left to finish, and its answer is dropped without touching the core.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace ostrel::core {

class Resolver {
 public:
  using Endpoints = std::vector<asio::ip::tcp::endpoint>;
  using Handler = std::function<void(std::error_code, Endpoints)>;
  // A blocking lookup, run on a pool thread.
  using Lookup = std::function<Endpoints(const std::string& host, std::uint16_t port, std::error_code& error)>;
  using Id = std::uint64_t;

  static constexpr std::size_t kThreads = 4;

  // The system's lookup (getaddrinfo).
  static Endpoints systemLookup(const std::string& host, std::uint16_t port, std::error_code& error);

  explicit Resolver(asio::io_context& io, Lookup lookup = systemLookup);
  // Call on the I/O thread, or once it stopped running the context. Lookups still queued are dropped,
  // and so are the handlers of those still running.
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // The handler runs on the I/O thread, never inside resolve(). IP literals are answered without a lookup.
  Id resolve(const std::string& host, std::uint16_t port, Handler handler);
  // Drops the lookup and its handler, unless the handler already ran; call on the I/O thread.
  void cancel(Id id);

 private:
  struct Pool;
  static void work(std::shared_ptr<Pool> pool);
  static void answer(const std::shared_ptr<Pool>& pool, asio::io_context& io, Id id, std::error_code error,
                     Endpoints endpoints);
  void complete(Id id, std::error_code error, Endpoints endpoints);

  asio::io_context& io_;
  std::shared_ptr<Pool> pool_;  // shared with the pool's threads and with answers on their way
  std::map<Id, Handler> handlers_;
  Id nextId_ = 1;
};

}  // namespace ostrel::core
