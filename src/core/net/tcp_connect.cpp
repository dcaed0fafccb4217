/*
 * Opens a TCP connection to a Destination within one overall deadline: first a resolver lookup
 * raced against a timer, then asio's async_connect over the returned endpoints with a watchdog
 * that closes the socket when the remaining time runs out. The result holds either the connected
 * socket or the error, with a timeout in either phase reported as timed_out.
 */
#include "net/tcp_connect.h"

#include <asio/associated_executor.hpp>
#include <asio/steady_timer.hpp>

#include <asio/connect.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "net/resolver.h"
#include "net/watchdog.h"

namespace ostrel::core {

namespace {

// Adapts the resolver's callback to a coroutine, raced against a timer: a lookup cannot be cancelled
// once running, so past the deadline the resolver drops it and its late answer.
template <typename Token>
auto asyncResolve(Resolver& resolver, const Destination& destination, std::chrono::steady_clock::duration timeout,
                  Token&& token) {
  return asio::async_initiate<Token, void(std::error_code, Resolver::Endpoints)>(
      [&resolver, timeout](auto handler, const Destination& destination) {
        using Handler = decltype(handler);
        // Shared by the lookup callback and the timer, so whichever finishes first takes the
        // handler and the other finds it empty.
        struct Race {
          std::optional<Handler> handler;
          std::optional<asio::steady_timer> timer;
          Resolver::Id lookup = 0;
        };
        auto race = std::make_shared<Race>();
        race->timer.emplace(asio::get_associated_executor(handler), timeout);
        race->handler.emplace(std::move(handler));
        auto finish = [race](std::error_code error, Resolver::Endpoints endpoints) {
          if (!race->handler) return;
          Handler handler = std::move(*race->handler);
          race->handler.reset();
          // Cancelling the timer makes its wait complete with an error, which its callback
          // ignores.
          race->timer->cancel();
          std::move(handler)(error, std::move(endpoints));
        };
        race->timer->async_wait([&resolver, race, finish](std::error_code error) {
          if (error) return;
          // Dropping the lookup before answering keeps its late result from reaching finish.
          resolver.cancel(race->lookup);
          finish(asio::error::timed_out, {});
        });
        race->lookup = resolver.resolve(destination.host, destination.port, finish);
      },
      token, destination);
}

}  // namespace

asio::awaitable<TcpConnectResult> connectTcp(Resolver* resolver, Destination destination,
                                             std::chrono::steady_clock::duration timeout) {
  const auto executor = co_await asio::this_coro::executor;
  // One deadline covers both phases, so a slow lookup leaves less time for connecting.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::error_code error;
  auto endpoints =
      co_await asyncResolve(*resolver, destination, timeout, asio::redirect_error(asio::use_awaitable, error));
  if (error) co_return TcpConnectResult{error, std::nullopt};

  asio::ip::tcp::socket socket(executor);
  Watchdog watchdog(executor, deadline - std::chrono::steady_clock::now(), [&socket] {
    std::error_code ignored;
    socket.close(ignored);
  });
  co_await asio::async_connect(socket, endpoints, asio::redirect_error(asio::use_awaitable, error));
  // Closing the socket makes async_connect fail with its own error, replaced here by timed_out.
  if (watchdog.expired()) error = asio::error::timed_out;
  if (error) co_return TcpConnectResult{error, std::nullopt};
  co_return TcpConnectResult{{}, std::move(socket)};
}

}  // namespace ostrel::core
