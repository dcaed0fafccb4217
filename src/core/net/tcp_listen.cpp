/*
 * Sets up a listening TCP acceptor and then runs an accept loop on it; listenOn must succeed
 * before acceptConnections is called. The loop re-arms itself from inside each completion handler,
 * so at any moment there is either one pending accept or one retry wait. It ends when the acceptor
 * is closed or its operation is cancelled.
 */
#include "net/tcp_listen.h"

namespace ostrel::core {

namespace {
constexpr std::chrono::milliseconds kRetryDelay{100};
}  // namespace

std::error_code listenOn(asio::ip::tcp::acceptor& acceptor, const std::string& ip, std::uint16_t port) {
  std::error_code error;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(ip, error), port);
  if (error) return error;
  acceptor.open(endpoint.protocol(), error);
  // Lets a restart bind again while old connections linger in TIME_WAIT; a live listener still conflicts.
  if (!error) acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    std::error_code ignored;
    acceptor.close(ignored);
  }
  return error;
}

void acceptConnections(asio::ip::tcp::acceptor& acceptor, asio::steady_timer& retryTimer,
                       std::function<void(asio::ip::tcp::socket)> serve) {
  acceptor.async_accept([&acceptor, &retryTimer, serve = std::move(serve)](std::error_code error,
                                                                           asio::ip::tcp::socket socket) mutable {
    // An aborted operation or a closed acceptor means shutdown, so the handler returns without
    // queueing another accept.
    if (error == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (error) {
      // Any other failure waits kRetryDelay (100 ms) and only then queues the next accept.
      retryTimer.expires_after(kRetryDelay);
      retryTimer.async_wait([&acceptor, &retryTimer, serve = std::move(serve)](std::error_code error) mutable {
        if (!error && acceptor.is_open()) acceptConnections(acceptor, retryTimer, std::move(serve));
      });
      return;
    }
    serve(std::move(socket));
    // The same `serve` is moved into each new handler, so a single callback travels the whole
    // loop.
    acceptConnections(acceptor, retryTimer, std::move(serve));
  });
}

}  // namespace ostrel::core
