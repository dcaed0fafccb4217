// The HTTP controller: inspects outbounds, switches selectors, runs delay tests, streams traffic rates.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "option/options.h"

namespace ostrel::core {

class DelayProber;
class Outbound;
class TrafficCounters;
struct HttpRequest;
struct HttpResponse;

class Controller {
 public:
  struct Dependencies {
    const std::vector<std::unique_ptr<Outbound>>& outbounds;
    TrafficCounters& traffic;
    DelayProber& prober;
  };

  // A connection that takes longer than `requestTimeout` to send a request, or idles that long
  // between requests, is closed.
  Controller(asio::io_context& io, ControllerOptions options, Dependencies dependencies,
             std::chrono::steady_clock::duration requestTimeout);
  ~Controller();

  std::error_code listen();
  asio::ip::tcp::endpoint localEndpoint() const;
  void start();
  // Closes the listener and every open connection, streams included.
  void close();

 private:
  class Connections;

  asio::awaitable<void> serve(asio::ip::tcp::socket socket);
  asio::awaitable<HttpResponse> respond(HttpRequest request);
  asio::awaitable<void> streamTraffic(asio::ip::tcp::socket* stream);
  bool hostAllowed(const HttpRequest& request) const;
  bool authorized(const HttpRequest& request) const;
  Outbound* find(const std::string& tag) const;

  asio::io_context& io_;
  ControllerOptions options_;
  Dependencies dependencies_;
  std::chrono::steady_clock::duration requestTimeout_;
  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retryTimer_;
  std::shared_ptr<Connections> connections_;  // shared with connection coroutines
  bool closed_ = false;
};

}  // namespace ostrel::core
